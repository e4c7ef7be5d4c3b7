#ifndef OSTRA_IMPORT_IMPORT_LOG_H_
#define OSTRA_IMPORT_IMPORT_LOG_H_

// What an import saw of a run's data files that the project does not keep:
// per file its lines and its line errors by message, the spectra left out
// while the recording was paused, and the name the files give their
// calibration. The parser keeps it as the files are read; the report shows it.

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "util/overlapping_spans.h"

namespace ostra {

struct TImportedFileLog {
  std::string name;  // the file name without its folder
  int64_t lines = 0;
  // Line errors by message ("Invalid data"), in the order first met, with
  // how many lines each.
  std::vector<std::pair<std::string, int64_t>> errors;
  bool aborted = false;  // its reading stopped after too many line errors
  // Its last line was cut off: no line end, and no line to read.
  bool incompleteLastLine = false;
  // The first and last time of its measurements (days since 1899-12-30);
  // NaN when it gave none.
  TTimeSpan span{NAN, NAN};
};

struct TImportLog {
  std::vector<TImportedFileLog> files;
  int64_t spectraPaused = 0;
  // Times (days since 1899-12-30) of the paused spectra left out.
  std::vector<double> pauses;
  // The name of the first calibration the files carry ("SPECTRO_2716.dcf");
  // empty without one.
  std::string calibration;
};

}  // namespace ostra

#endif  // OSTRA_IMPORT_IMPORT_LOG_H_
