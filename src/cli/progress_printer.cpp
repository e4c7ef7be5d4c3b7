#include "cli/progress_printer.h"

#include "util/number_text.h"

namespace ostra {

void TProgressPrinter::write(const std::string& text) {
  out_ << text;
  out_.flush();
}

void TProgressPrinter::printLine(const std::string& text) { write(text + "\n"); }

void TProgressPrinter::printQuietableLine(const std::string& text) {
  if (!quietMode_) printLine(text);
}

void TProgressPrinter::printProgress(float progress) {
  std::string text = formatFixed(static_cast<double>(progress) * 100, 1) + "%";
  if (text == lastProgressText_) return;
  lastProgressText_ = std::move(text);
  if (!quietMode_) write("\r" + lastProgressText_);
}

void TProgressPrinter::printError(const std::string& msg) { printQuietableLine("\rError: " + msg); }

void TProgressPrinter::printStateChange(TParseState oldState, TParseState newState, int32_t fileCount,
                                        const std::string& exportName) {
  if (quietMode_) return;
  if (oldState != TParseState::psIdle) write("\r100.0%");
  switch (newState) {
    case TParseState::psIdle:
      printLine("\r\n");
      break;
    case TParseState::psImporting:
      write("Importing " + std::to_string(fileCount) + " file(s)...\r\n0.0%");
      break;
    case TParseState::psSynchronising:
      write("Synchronizing...\r\n0.0%");
      break;
    case TParseState::psExporting:
      write("Exporting to " + exportName + "...\r\n0.0%");
      break;
  }
}

}  // namespace ostra
