/*
 * Turns the command line into settings on a TOstraParser and its printer, then drives one run:
 * parseCommandLine fills the parser, output list and flags; checkOutputsAndFiles and checkTemplate
 * must pass before any stage starts; run then hooks the parser's callbacks and calls import,
 * synchronize and one export per output file in that order. _exportName is set before each export
 * so that the state-change messages name the file being written. A failed check or stage makes run
 * return 1.
 */
#include "cli/front_end.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>

#include "analysis/processing_profile.h"
#include "parser/output_format.h"
#include "util/date_time.h"
#include "util/error.h"
#include "util/file_name.h"

namespace ostra {
namespace {

namespace fs = std::filesystem;

// '*' matches any run of characters, '?' any one character; case-sensitive.
bool matchesWildcard(std::string_view name, std::string_view pattern) {
  // Greedy match with one backtrack point: starP is the last '*' seen and starN the name position
  // it began at. On a mismatch the '*' takes one more character and matching resumes after it. For
  // "a.json" against "*.json": '*' is taken at n=0, '.' fails on 'a', so the star absorbs "a" and
  // ".json" then matches.
  size_t n = 0, p = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++n, ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++, starN = n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1, n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// A decimal number with '.' as decimal point, surrounding blanks allowed.
bool parseSeconds(std::string text, double& seconds) {
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), blank));
  text.erase(std::find_if_not(text.rbegin(), text.rend(), blank).base(), text.end());
  // std::from_chars refuses a leading '+', so it is dropped here.
  if (!text.empty() && text.front() == '+') text.erase(0, 1);
  // The filter refuses "1,5", "inf" and "nan" before from_chars sees them.
  if (text.empty() || text.find_first_not_of("0123456789.-eE+") != std::string::npos) return false;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // The whole text must be read: "1.2.3" parses 1.2 and stops early, so it is refused.
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

}  // namespace

int TFrontEnd::run(const std::vector<std::string>& arguments) {
  const CommandLine commandLine = parseCommandLine(arguments);
  // kStop (help, version) ends with 0, kFail with 1.
  if (commandLine != CommandLine::kRun) return commandLine == CommandLine::kFail ? 1 : 0;
  if (!checkOutputsAndFiles() || !checkTemplate()) return 1;
  _parser.setOnProgress([this](TOstraParser&, float progress) { _printer.printProgress(progress); });
  _parser.setOnStateChange([this](TOstraParser&, TParseState oldState, TParseState newState) {
    handleStateChange(oldState, newState);
  });
  _parser.setOnError([this](TOstraParser&, const std::string& msg, TErrorKind kind) {
    _printer.printError(msg, failsRun(kind));
  });
  _parser.setWaitForThreads(true);
  // Each stage call returns once its worker has ended and been freed: the
  // stages run one after another from here, whatever each of them reported.
  _parser.importFiles();
  warnOfOverlappingFiles();
  if (_listSensors) printSensorList();
  _parser.synchronize();
  // _exportName is read by handleStateChange while this export reports its states.
  for (const std::string& output : _outputFiles) {
    _exportName = fileNamePart(output);
    _parser.exportToFile(output);
  }
  return _parser.runFailed() ? 1 : 0;
}

TFrontEnd::CommandLine TFrontEnd::parseCommandLine(const std::vector<std::string>& arguments) {
  if (arguments.empty()) {
    printUsage();
    return CommandLine::kStop;
  }
  for (size_t i = 0; i < arguments.size(); ++i) {
    // Options match case-insensitively; file patterns keep their case because arguments[i] is
    // passed, not option.
    const std::string option = asciiLowerCase(arguments[i]);
    // Empty when the option is last; the ++i below then moves past the end and the loop ends.
    const std::string next = i + 1 < arguments.size() ? arguments[i + 1] : std::string();
    if (option == "-h" || option == "--help") {
      printUsage();
      return CommandLine::kStop;
    } else if (option == "-v" || option == "--version") {
      _printer.printLine(kVersion);
      return CommandLine::kStop;
    } else if (option == "-s" || option == "--max-time-diff") {
      double seconds;
      // A missing or unreadable value falls back to 30 seconds without a message; the limit is
      // passed to the parser in days.
      if (!parseSeconds(next, seconds)) seconds = 30;
      _parser.setMaxSyncTimeDiff(static_cast<float>(seconds / kSecondsPerDay));
      ++i;
    } else if (option == "-t" || option == "--template") {
      // A failed load only prints: loadTemplate has cleared the template, so checkTemplate later
      // derives a default one.
      if (!loadTemplate(next)) _printer.printLine("Unable to load the template.");
      ++i;
    } else if (option == "--profile") {
      // Unlike the template, a bad profile ends the run, with the profile's own message already
      // printed.
      if (!loadProfile(next)) return CommandLine::kFail;
      ++i;
    } else if (option == "-o" || option == "--output-file") {
      // collectOutputFiles returns how many names it took, so those are skipped here.
      i += collectOutputFiles(arguments, i + 1);
    } else if (option == "-p" || option == "--include-paused") {
      _parser.setSkipPaused(false);
    } else if (option == "-e" || option == "--ignore-errors") {
      _parser.setIgnoreErrors(true);
    } else if (option == "-q" || option == "--quiet") {
      _printer.setQuietMode(true);
    } else if (option == "-l" || option == "--list-sensors") {
      _listSensors = true;
    } else {
      addFilePattern(arguments[i]);
    }
  }
  return CommandLine::kRun;
}

// Takes arguments in a row while their extension names a known output format; the first that does
// not is left for the loop, where it becomes a file pattern. The message is printed only when no
// output at all has been collected, so an empty -o after an earlier one is silent.
size_t TFrontEnd::collectOutputFiles(const std::vector<std::string>& arguments, size_t start) {
  size_t taken = 0;
  for (size_t i = start; i < arguments.size(); ++i) {
    if (findOutputFormat(extensionOf(arguments[i])) == nullptr) break;
    _outputFiles.push_back(arguments[i]);
    ++taken;
  }
  if (_outputFiles.empty()) {
    _printer.printLine("Invalid output format. " +
                       listOutputFormats(TFormatListing::kInvalidFormatMessage, ", ", " and ") +
                       " are allowed.");
  }
  return taken;
}

void TFrontEnd::addFilePattern(const std::string& pattern) {
  // Only the name part holds wildcards; the directory is used as given and its listing's entries
  // are prefixed with it. A listing error ends the walk quietly, and a pattern matching nothing
  // adds no file, which checkOutputsAndFiles then reports.
  const std::string directory = directoryPart(pattern);
  const std::string namePattern = fileNamePart(pattern);
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(directory.empty() ? "." : directory, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (matchesWildcard(name, namePattern)) names.push_back(name);
  }
  // Name order keeps runs repeatable whatever order the file system lists.
  std::sort(names.begin(), names.end());
  for (const auto& name : names) _parser.addFile(directory + name);
}

bool TFrontEnd::loadTemplate(const std::string& filename) {
  // Cleared before reading, so a failed load leaves no template rather than an earlier one.
  _parser.setTemplate(nullptr);
  auto loaded = std::make_unique<TImportTemplate>();
  if (!loaded->readFromFile(filename)) return false;
  _parser.setTemplate(std::move(loaded));
  return true;
}

bool TFrontEnd::loadProfile(const std::string& path) {
  if (path.empty()) {
    _printer.printFailure("The option --profile needs the name of a processing profile.");
    return false;
  }
  try {
    _parser.setProcessingProfile(TProcessingProfile::fromFile(path));
  } catch (const OstraError& error) {
    _printer.printFailure(error.what());
    return false;
  }
  return true;
}

bool TFrontEnd::checkOutputsAndFiles() {
  // With no -o given, the run writes project.csv in the working directory.
  if (_outputFiles.empty()) _outputFiles.push_back("project.csv");
  for (const auto& output : _outputFiles) {
    const std::string directory = directoryPart(output);
    std::error_code error;
    // Only the directory's existence is checked; the error_code form keeps is_directory from
    // throwing.
    if (!directory.empty() && !fs::is_directory(directory, error)) {
      _printer.printFailure("Output directory does not exist.");
      return false;
    }
  }
  if (_parser.fileCount() == 0) {
    _printer.printFailure("No files to process.");
    return false;
  }
  return true;
}

bool TFrontEnd::checkTemplate() {
  // With no template, the first file is imported on its own parser, paused records included, and
  // its default template is taken.
  if (_parser.importTemplate() == nullptr) {
    _printer.printLine(
        "No parsing template provided. Determining default configuration from the first file...\r\n");
    TOstraParser first;
    first.addFile(_parser.getFile(0));
    first.setSkipPaused(false);
    first.setWaitForThreads(true);
    first.importFiles();
    _parser.setTemplate(first.createDefaultTemplate());
    // A default template cannot describe several spectrometers, so the run stops and asks for
    // --template.
    if (first.getSpectrometerCount() > 1) {
      _printer.printFailure("Multi sensor system detected, unable to generate a default template.");
      _printer.printFailure("Please provide a template using the --template parameter.");
      return false;
    }
    // The run takes up what this import read instead of reading the file again.
    _parser.setImportedFile(first.takeImportedFile());
  }
  const TImportTemplate& chosen = *_parser.importTemplate();
  // A template, loaded or derived, needs a synchronizer, sensors and quantities to be usable.
  if (chosen.synchronizer().empty() || chosen.sensors().empty() || chosen.quantities().empty()) {
    _printer.printFailure("Invalid template.");
    return false;
  }
  return true;
}

void TFrontEnd::printUsage() {
  // Each nullptr entry is a gap filled, in order, from gaps below: first the version line, then
  // the output-format line built at run time.
  static const char* const kUsage[] = {
      "Imports Ostra data, synchronizes the data and exports to various output formats.",
      nullptr,  // the version line
      "",
      "Usage: ostra_parser <file(s)> [-q] [-v] [-t <file>] [-l] [-s <time>] [-p] [-o <file(s)>]",
      "",
      "<file(s)>             JSON file(s) to be process, *.json is allowed.",
      "-q, --quiet           Quiet mode.",
      "-v, --version         Prints the program's version.",
      "-t, --template        Selects a parsing template. When omitted, default settings are used.",
      "-l, --list-sensors    List the sensors found on import.",
      "-s, --max-time-diff   Maximum time difference for synchronizing in seconds. Defaults to 30.",
      "-p, --include-paused  Include paused records. Paused records are skipped by default.",
      "-e, --ignore-errors   Ignore errors when possible. By default, errors are printed and",
      "                      importing a file is aborted after 10 errors.",
      "--profile             Processing profile (JSON) for the airborne chain: background,",
      "                      height correction, units.",
      nullptr,  // the output formats
      "                      determines the format.",
      "                      Defaults to project.csv when omitted.",
      "",
      "Examples: ostra_parser *.json -t template.parser -o my_project.csv",
  };
  const std::string version = std::string("Version ") + kVersion;
  const std::string formats = "-o, --output-file     Output file(s). Extension (" +
                              listOutputFormats(TFormatListing::kUsageText, ", ", ", ") + ")";
  const std::string* gaps[] = {&version, &formats};
  size_t gap = 0;
  // gap advances once per nullptr, so the two gaps and the two strings must stay equal in number.
  for (const char* line : kUsage) _printer.printLine(line ? std::string(line) : *gaps[gap++]);
}

void TFrontEnd::warnOfOverlappingFiles() {
  // Each overlapping pair is only warned of; the run goes on.
  for (const auto& [first, second] : _parser.overlappingFiles()) {
    _printer.printWarning(
        "The files " + first + " and " + second +
        " hold the same stretch of time: if one is a copy of the other, every spectrum of it "
        "is exported twice.");
  }
}

void TFrontEnd::printSensorList() {
  // Quiet mode suppresses the list, though -l was given.
  if (_printer.quietMode()) return;
  _printer.printLine("Sensors found on import:");
  for (const auto& sensor : _parser.veltanProject().sensors()) _printer.printLine(" - " + sensor->eId());
  _printer.printLine("");
}

void TFrontEnd::handleStateChange(TParseState oldState, TParseState newState) {
  _printer.printStateChange(oldState, newState, _parser.fileCount(), _exportName);
}

}  // namespace ostra
