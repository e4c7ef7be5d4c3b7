#include "cli/front_end.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>

#include "parser/output_format.h"
#include "util/file_name.h"

namespace ostra {
namespace {

namespace fs = std::filesystem;

// '*' matches any run of characters, '?' any one character; case-sensitive.
bool matchesWildcard(std::string_view name, std::string_view pattern) {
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
  if (!text.empty() && text.front() == '+') text.erase(0, 1);
  if (text.empty() || text.find_first_not_of("0123456789.-eE+") != std::string::npos) return false;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), seconds);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

}  // namespace

int TFrontEnd::run(const std::vector<std::string>& arguments) {
  if (parseCommandLine(arguments) == CommandLine::kStop) return 0;
  if (!checkOutputsAndFiles() || !checkTemplate()) return 1;
  parser_.setOnProgress([this](TOstraParser&, float progress) { printer_.printProgress(progress); });
  parser_.setOnStateChange(
      [this](TOstraParser&, TParseState oldState, TParseState newState) { handleStateChange(oldState, newState); });
  parser_.setOnError([this](TOstraParser&, const std::string& msg) { printer_.printError(msg); });
  parser_.setWaitForThreads(true);
  // Each stage call returns once its worker has ended and been freed: the
  // stages run one after another from here, whatever each of them reported.
  parser_.importFiles();
  if (listSensors_) printSensorList();
  parser_.synchronize();
  for (const std::string& output : outputFiles_) {
    exportName_ = fileNamePart(output);
    parser_.exportToFile(output);
  }
  return parser_.runFailed() ? 1 : 0;
}

TFrontEnd::CommandLine TFrontEnd::parseCommandLine(const std::vector<std::string>& arguments) {
  if (arguments.empty()) {
    printUsage();
    return CommandLine::kStop;
  }
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string option = asciiLowerCase(arguments[i]);
    const std::string next = i + 1 < arguments.size() ? arguments[i + 1] : std::string();
    if (option == "-h" || option == "--help") {
      printUsage();
      return CommandLine::kStop;
    } else if (option == "-v" || option == "--version") {
      printer_.printLine(kVersion);
      return CommandLine::kStop;
    } else if (option == "-s" || option == "--max-time-diff") {
      double seconds;
      if (!parseSeconds(next, seconds)) seconds = 30;
      parser_.setMaxSyncTimeDiff(static_cast<float>(seconds / 86400));
      ++i;
    } else if (option == "-t" || option == "--template") {
      if (!loadTemplate(next)) printer_.printLine("Unable to load the template.");
      ++i;
    } else if (option == "-o" || option == "--output-file") {
      i += collectOutputFiles(arguments, i + 1);
    } else if (option == "-p" || option == "--include-paused") {
      parser_.setSkipPaused(false);
    } else if (option == "-e" || option == "--ignore-errors") {
      parser_.setIgnoreErrors(true);
    } else if (option == "-q" || option == "--quiet") {
      printer_.setQuietMode(true);
    } else if (option == "-l" || option == "--list-sensors") {
      listSensors_ = true;
    } else {
      addFilePattern(arguments[i]);
    }
  }
  return CommandLine::kRun;
}

size_t TFrontEnd::collectOutputFiles(const std::vector<std::string>& arguments, size_t start) {
  size_t taken = 0;
  for (size_t i = start; i < arguments.size(); ++i) {
    if (findOutputFormat(extensionOf(arguments[i])) == nullptr) break;
    outputFiles_.push_back(arguments[i]);
    ++taken;
  }
  if (outputFiles_.empty()) {
    printer_.printLine("Invalid output format. " + listOutputFormats(", ", " and ") + " are allowed.");
  }
  return taken;
}

void TFrontEnd::addFilePattern(const std::string& pattern) {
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
  for (const auto& name : names) parser_.addFile(directory + name);
}

bool TFrontEnd::loadTemplate(const std::string& filename) {
  parser_.setTemplate(nullptr);
  auto loaded = std::make_unique<TImportTemplate>();
  if (!loaded->readFromFile(filename)) return false;
  parser_.setTemplate(std::move(loaded));
  return true;
}

bool TFrontEnd::checkOutputsAndFiles() {
  if (outputFiles_.empty()) outputFiles_.push_back("project.csv");
  for (const auto& output : outputFiles_) {
    const std::string directory = directoryPart(output);
    std::error_code error;
    if (!directory.empty() && !fs::is_directory(directory, error)) {
      printer_.printLine("Output directory does not exist.");
      return false;
    }
  }
  if (parser_.fileCount() == 0) {
    printer_.printLine("No files to process.");
    return false;
  }
  return true;
}

bool TFrontEnd::checkTemplate() {
  if (parser_.importTemplate() == nullptr) {
    printer_.printLine("No parsing template provided. Determining default configuration from the first file...\r\n");
    TOstraParser first;
    first.addFile(parser_.getFile(0));
    first.setSkipPaused(false);
    first.setWaitForThreads(true);
    first.importFiles();
    parser_.setTemplate(first.createDefaultTemplate());
    if (first.getSpectrometerCount() > 1) {
      printer_.printLine("Multi sensor system detected, unable to generate a default template.");
      printer_.printLine("Please provide a template using the --template parameter.");
      return false;
    }
    // The run takes up what this import read instead of reading the file again.
    parser_.setImportedFile(first.takeImportedFile());
  }
  const TImportTemplate& chosen = *parser_.importTemplate();
  if (chosen.synchronizer().empty() || chosen.sensors().empty() || chosen.quantities().empty()) {
    printer_.printLine("Invalid template.");
    return false;
  }
  return true;
}

void TFrontEnd::printUsage() {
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
      nullptr,  // the output formats
      "                      determines the format.",
      "                      Defaults to project.csv when omitted.",
      "",
      "Examples: ostra_parser *.json -t template.parser -o my_project.csv",
  };
  const std::string version = std::string("Version ") + kVersion;
  const std::string formats = "-o, --output-file     Output file(s). Extension (" + listOutputFormats(", ", ", ") + ")";
  const std::string* gaps[] = {&version, &formats};
  size_t gap = 0;
  for (const char* line : kUsage) printer_.printLine(line ? std::string(line) : *gaps[gap++]);
}

void TFrontEnd::printSensorList() {
  if (printer_.quietMode()) return;
  printer_.printLine("Sensors found on import:");
  for (const auto& sensor : parser_.veltanProject().sensors()) printer_.printLine(" - " + sensor->eId());
  printer_.printLine("");
}

void TFrontEnd::handleStateChange(TParseState oldState, TParseState newState) {
  printer_.printStateChange(oldState, newState, parser_.fileCount(), exportName_);
}

}  // namespace ostra
