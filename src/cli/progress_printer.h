#ifndef OSTRA_CLI_PROGRESS_PRINTER_H_
#define OSTRA_CLI_PROGRESS_PRINTER_H_

// The console face of a run: a percentage rewritten in place on one line,
// error messages, and a header when each stage starts. Quiet mode prints no
// progress but keeps the last progress text up to date, and writes the errors
// that fail the run, and only those, to the error stream: a script that runs
// the tool quietly still learns why a run failed, and hears nothing of the
// data files' faults that a run survives.
//
// Progress and errors arrive on worker threads while the main thread waits
// for them; only one worker runs at a time, so no lock is needed.

#include <ostream>
#include <string>

#include "parser/ostra_parser.h"

namespace ostra {

class TProgressPrinter {
 public:
  // Everything goes to `out`, except that quiet mode writes what fails a run
  // to `err`.
  TProgressPrinter(std::ostream& out, std::ostream& err) : _out(out), _err(err) {}

  bool quietMode() const { return _quietMode; }
  void setQuietMode(bool value) { _quietMode = value; }

  // Writes "\r" and the percentage ("45.7%") when its text changed.
  void printProgress(float progress);
  // Prints "\rError: " and the message; in quiet mode writes "Error: " and
  // the message on a line of the error stream when it fails the run, and
  // nothing otherwise.
  void printError(const std::string& msg, bool failsRun);
  // Prints "Warning: " and the message on a line of its own, unless quiet: a
  // warning never fails the run.
  void printWarning(const std::string& msg);
  // Closes the ending stage's progress line with "\r100.0%" and announces the
  // next stage; `exportName` names the file of an export.
  void printStateChange(TParseState oldState, TParseState newState, int32_t fileCount,
                        const std::string& exportName);
  // Prints a line of the front end's own, whatever quiet mode says.
  void printLine(const std::string& text);
  // Prints a line of the front end's own that says why the run fails: in
  // quiet mode on the error stream.
  void printFailure(const std::string& text);

 private:
  void write(const std::string& text);
  void writeErrorLine(const std::string& text);

  std::ostream& _out;
  std::ostream& _err;
  bool _quietMode = false;
  std::string _lastProgressText;
};

}  // namespace ostra

#endif  // OSTRA_CLI_PROGRESS_PRINTER_H_
