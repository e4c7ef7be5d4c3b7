/*
 * Turns the parser's progress, errors and stage changes into console text. Each write is flushed
 * at once, so a partial line shows up right away. Per call, quiet mode sends the text to the
 * output stream, to the error stream or nowhere.
 */
#include "cli/progress_printer.h"

#include "util/number_text.h"

namespace ostra {

void TProgressPrinter::write(const std::string& text) {
  _out << text;
  _out.flush();
}

void TProgressPrinter::printLine(const std::string& text) { write(text + "\n"); }

void TProgressPrinter::writeErrorLine(const std::string& text) {
  _err << text << '\n';
  _err.flush();
}

void TProgressPrinter::printFailure(const std::string& text) {
  if (_quietMode) {
    writeErrorLine(text);
  } else {
    printLine(text);
  }
}

// Progress is deduplicated by its formatted text: 0.4571 and then 0.4573 both give "45.7%", so the
// second call writes nothing. Quiet mode still records the text.
void TProgressPrinter::printProgress(float progress) {
  std::string text = formatFixed(static_cast<double>(progress) * 100, 1) + "%";
  if (text == _lastProgressText) return;
  _lastProgressText = std::move(text);
  if (!_quietMode) write("\r" + _lastProgressText);
}

void TProgressPrinter::printError(const std::string& msg, bool failsRun) {
  if (!_quietMode) {
    // The leading "\r" returns to the start of the line, so the error overwrites the percentage
    // shown there.
    printLine("\rError: " + msg);
  } else if (failsRun) {
    writeErrorLine("Error: " + msg);
  }
}

void TProgressPrinter::printWarning(const std::string& msg) {
  if (!_quietMode) printLine("Warning: " + msg);
}

void TProgressPrinter::printStateChange(TParseState oldState, TParseState newState, int32_t fileCount,
                                        const std::string& exportName) {
  if (_quietMode) return;
  // A stage that ends is closed at "100.0%". Leaving idle has no progress line to close.
  if (oldState != TParseState::psIdle) write("\r100.0%");
  switch (newState) {
    case TParseState::psIdle:
      printLine("\r\n");
      break;
    case TParseState::psImporting:
      // The trailing "\r\n0.0%" opens the new stage's progress line at zero.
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
