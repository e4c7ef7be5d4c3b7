#ifndef OSTRA_TESTS_CLI_CLI_TEST_SUPPORT_H_
#define OSTRA_TESTS_CLI_CLI_TEST_SUPPORT_H_

// Runs the front end as the program would, capturing its console output.

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/front_end.h"

namespace ostra::testing_support {

struct Outcome {
  std::string output;  // standard output; standard error too unless run apart
  int status;
  std::string errors;  // standard error of a run apart
};

// Standard output and standard error on one stream, as a terminal shows them.
inline Outcome runFrontEnd(const std::vector<std::string>& arguments) {
  std::ostringstream out;
  const int status = TFrontEnd(out).run(arguments);
  return {out.str(), status, {}};
}

inline Outcome runFrontEndApart(const std::vector<std::string>& arguments) {
  std::ostringstream out, err;
  const int status = TFrontEnd(out, err).run(arguments);
  return {out.str(), status, err.str()};
}

// A fresh, empty folder for the output files of one test; ends with '/'.
inline std::string freshOutputDir(const std::string& name) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / ("cli_" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string() + "/";
}

}  // namespace ostra::testing_support

#endif  // OSTRA_TESTS_CLI_CLI_TEST_SUPPORT_H_
