#ifndef OSTRA_RESULTS_ROW_COUNTS_H_
#define OSTRA_RESULTS_ROW_COUNTS_H_

// The raw counts of a run's rows, as their spectrum items hold them before any
// rebinning: each row's total over its channels, and the sum of every row's
// spectrum channel by channel (as long as the longest). Read once per run with
// the row spectra, for the outputs that show count rates and a sum spectrum.

#include <vector>

#include "gammatools/gamma_types.h"

namespace ostra {

class TRowCounts {
 public:
  // Adds the next row, whose spectrum item has `channels`; a row without one
  // (an empty span) counts 0.
  void add(TChannelSpan channels);

  // One total per row added, in order.
  const std::vector<double>& totals() const { return _totals; }
  const std::vector<double>& sumSpectrum() const { return _sumSpectrum; }

 private:
  std::vector<double> _totals;
  std::vector<double> _sumSpectrum;
};

}  // namespace ostra

#endif  // OSTRA_RESULTS_ROW_COUNTS_H_
