#ifndef OSTRA_CLI_PROGRESS_PRINTER_H_
#define OSTRA_CLI_PROGRESS_PRINTER_H_

// The console face of a run: a percentage rewritten in place on one line,
// error messages, and a header when each stage starts. Quiet mode prints
// nothing but keeps the last progress text up to date.
//
// Progress and errors arrive on worker threads while the main thread waits
// for them; only one worker runs at a time, so no lock is needed.

#include <ostream>
#include <string>

#include "parser/ostra_parser.h"

namespace ostra {

class TProgressPrinter {
 public:
  explicit TProgressPrinter(std::ostream& out) : _out(out) {}

  bool quietMode() const { return _quietMode; }
  void setQuietMode(bool value) { _quietMode = value; }

  // Writes "\r" and the percentage ("45.7%") when its text changed.
  void printProgress(float progress);
  // Prints "\rError: " and the message.
  void printError(const std::string& msg);
  // Closes the ending stage's progress line with "\r100.0%" and announces the
  // next stage; `exportName` names the file of an export.
  void printStateChange(TParseState oldState, TParseState newState, int32_t fileCount,
                        const std::string& exportName);
  // Prints a line of the front end's own, whatever quiet mode says.
  void printLine(const std::string& text);
  // Prints a line unless in quiet mode.
  void printQuietableLine(const std::string& text);

 private:
  void write(const std::string& text);

  std::ostream& _out;
  bool _quietMode = false;
  std::string _lastProgressText;
};

}  // namespace ostra

#endif  // OSTRA_CLI_PROGRESS_PRINTER_H_
