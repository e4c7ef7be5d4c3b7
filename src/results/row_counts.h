#ifndef OSTRA_RESULTS_ROW_COUNTS_H_
#define OSTRA_RESULTS_ROW_COUNTS_H_

// The raw counts of a run's rows, as their spectrum items hold them before any
// rebinning: each row's total over its channels, and the sum of every row's
// spectrum channel by channel (as long as the longest). Read once per run with
// the row spectra, for the outputs that show count rates and a sum spectrum.

#include <vector>

#include "gammatools/gamma_types.h"
#include "model/record_data_array.h"

namespace ostra {

class TRowCounts {
 public:
  // Adds the next row, whose spectrum item `item` (nullptr: none, an empty
  // span) reads as `channels`.
  void add(const TRecordDataArray* item, TChannelSpan channels);
  // Takes the rows of `later`, counted on their own, as the rows after
  // these. The sums are those of adding its rows here only while both hold
  // whole counts: sums of whole numbers are exact in any order.
  void append(const TRowCounts& later);
  // Whether every channel added held a whole count, as the item's compact
  // store tells.
  bool wholeCounts() const { return _wholeCounts; }

  // One total per row added, in order.
  const std::vector<double>& totals() const { return _totals; }
  const std::vector<double>& sumSpectrum() const { return _sumSpectrum; }

 private:
  std::vector<double> _totals;
  std::vector<double> _sumSpectrum;
  bool _wholeCounts = true;
};

}  // namespace ostra

#endif  // OSTRA_RESULTS_ROW_COUNTS_H_
