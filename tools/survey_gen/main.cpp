// ostra_survey_gen: writes synthetic survey data files for tests, benchmarks and examples.

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "survey_gen/survey_generator.h"
#include "survey_gen/survey_options.h"

// Exits with 0 after help or a finished run, with 2 for a bad command line, and with 1 when the
// run throws.
int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const ostra::ParsedCommandLine parsed = ostra::parseSurveyCommandLine(args);
  if (parsed.help) {
    std::fputs(ostra::surveyUsage().c_str(), stdout);
    return 0;
  }
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "ostra_survey_gen: %s\nTry ostra_survey_gen --help.\n", parsed.error.c_str());
    return 2;
  }
  try {
    // Help and command-line errors are handled above, so the generator only sees options that were
    // parsed.
    ostra::SurveyGenerator(parsed.options).run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ostra_survey_gen: %s\n", e.what());
    return 1;
  }
  return 0;
}
