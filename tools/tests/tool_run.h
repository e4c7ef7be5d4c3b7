#ifndef OSTRA_TOOLS_TESTS_TOOL_RUN_H_
#define OSTRA_TOOLS_TESTS_TOOL_RUN_H_

// A generated survey imported and synchronised as the front end runs one
// without a template: the template derived from the first file, which is
// then taken up rather than read again, and the rows those of its
// synchronising spectrometer.

#include <string>
#include <vector>

#include "parser/ostra_parser.h"
#include "results/row_selection.h"

namespace ostra {
namespace testing {

inline void runAsTheTool(TOstraParser& parser, const std::vector<std::string>& files) {
  TOstraParser first;
  first.addFile(files.front());
  first.setSkipPaused(false);
  first.setWaitForThreads(true);
  first.importFiles();
  parser.setWaitForThreads(true);
  parser.setTemplate(first.createDefaultTemplate());
  parser.setImportedFile(first.takeImportedFile());
  for (const std::string& file : files) parser.addFile(file);
  parser.importFiles();
  parser.synchronize();
}

// The rows of the synchronising spectrometer's spectra.
inline TRowSelection spectrometerRows(TOstraParser& parser) {
  TRowSelection rows;
  for (TRecordQuantity* quantity : parser.veltanProject().getSpectrumQuantities()) {
    if (parser.importTemplate()->isSynchronizer(quantity->sensor()->eId())) {
      rows.requiredQuantities().push_back(quantity);
    }
  }
  return rows;
}

}  // namespace testing
}  // namespace ostra

#endif  // OSTRA_TOOLS_TESTS_TOOL_RUN_H_
