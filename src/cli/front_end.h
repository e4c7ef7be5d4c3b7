#ifndef OSTRA_CLI_FRONT_END_H_
#define OSTRA_CLI_FRONT_END_H_

// The program's entry: reads the command line left to right, collects the
// data files and the output files, settles the parsing template (given with
// -t, or derived from the first data file), and runs the stages in turn: the
// import, the synchronisation and one export per output file in order. The
// parser's state changes only print the stage lines.
//
// A processing profile (--profile) is read and checked as soon as the option
// is read: a profile that is refused, or the option without a file name,
// ends the run there with the reason, before anything is imported.
//
// run() answers the exit status: 0 when the run completed or only printed the
// usage or the version; 1 when the run was refused or a stage reported an
// error whose kind fails the run (an output file that was asked for could not
// be written, say), so that scripts can tell failure from success. Quiet mode
// (-q) drops the progress, and the errors of a run that succeeds; a run that
// fails still says why on the error stream.

#include <ostream>
#include <string>
#include <vector>

#include "cli/progress_printer.h"
#include "parser/ostra_parser.h"

namespace ostra {

class TFrontEnd {
 public:
  // The project's version, given by the build.
  static constexpr char kVersion[] = OSTRA_VERSION;

  // The console output goes to `out`; in quiet mode, why a run fails goes to
  // `err`.
  TFrontEnd(std::ostream& out, std::ostream& err) : _printer(out, err) {}
  // Everything on one stream.
  explicit TFrontEnd(std::ostream& out) : TFrontEnd(out, out) {}

  int run(const std::vector<std::string>& arguments);

 private:
  // kStop ends the run as a success (the usage or the version was asked
  // for), kFail as a failure.
  enum class CommandLine { kRun, kStop, kFail };

  CommandLine parseCommandLine(const std::vector<std::string>& arguments);
  // Takes the arguments from `start` on that carry an output extension;
  // returns how many it took.
  size_t collectOutputFiles(const std::vector<std::string>& arguments, size_t start);
  void addFilePattern(const std::string& pattern);
  bool loadTemplate(const std::string& filename);
  // Hands the profile read from `path` to the parser; false, after saying
  // why, when `path` is empty or the profile is refused.
  bool loadProfile(const std::string& path);
  bool checkOutputsAndFiles();
  bool checkTemplate();
  void printUsage();
  void printSensorList();
  // Warns of data files that hold the same stretch of time, such as a file
  // and its copy: the outputs hold their spectra twice.
  void warnOfOverlappingFiles();
  void handleStateChange(TParseState oldState, TParseState newState);

  TProgressPrinter _printer;
  TOstraParser _parser;
  std::vector<std::string> _outputFiles;
  std::string _exportName;  // the file-name part of the output being exported
  bool _listSensors = false;
};

}  // namespace ostra

#endif  // OSTRA_CLI_FRONT_END_H_
