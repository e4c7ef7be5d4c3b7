#ifndef OSTRA_RESULTS_ROW_RESULTS_H_
#define OSTRA_RESULTS_ROW_RESULTS_H_

// What the calibration makes of a run's rows: each row's gain from the
// re-stabilisation (the GSF file's "Stab", but on each side of a sudden step
// of the gain inside a block the gain of that side: TGainSteps), and the
// concentrations, count rate, fit quality and dose rate of its own spectrum
// fitted at that gain (TConcentrationFit), with the values of a processing
// profile's field chain when one is given. Every row is fitted once, when the
// table is made; every output that shows a row's results reads them from
// here.
//
// A row's fit is weighted by the model of its neighbours: the rows within
// about 30 s before and after it (by the rows' median live time), itself
// left out. Its cosmic term, held out of the fit, is then given as:
//   counts   k times the spectrometer's counts above its last channel per
//            second of live time over those neighbours and the row, where
//            the survey tells k: the cosmic term of the fit of the summed
//            spectrum of the rows with such counts, per count per second;
//   running  for rows without such counts around them, or when the profile
//            says so: the cosmic term of the model of the neighbours.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "analysis/concentration_fit.h"
#include "analysis/processing_profile.h"
#include "gammatools/gamma_tools.h"
#include "gammatools/gsf.h"
#include "results/gain_steps.h"
#include "results/row_conditions.h"

namespace ostra {

// What the row fits use besides the rows and the calibration: the rows'
// conditions (none: no cosmic counts, no heights) and the processing profile
// (nullptr: apparent values only). Both must outlive the fits' table.
struct TRowProcessing {
  const TRowConditions* conditions = nullptr;
  const TProcessingProfile* profile = nullptr;
};

class TRowResults {
 public:
  // Fits every row of `rows` (re-stabilised, TRowSpectra::restabilize, in
  // the blocks of TGSF::blockEnds) with `calibration`, on `threads` threads
  // (the calling one among them), each thread taking pieces of consecutive
  // rows in turn with a fit of its own: every value is the same for any
  // number of threads. `progress`, when set, hears on the calling thread the
  // share of rows handed out. An error of any thread passes on once all have
  // ended.
  TRowResults(const TGSF& rows, const TGammaTools& calibration, const std::function<void(float)>& progress,
              int32_t threads = 1, TRowProcessing processing = {});
  // Settles the rows' gains and fits them at once: `restabilize`, called on
  // the calling thread, re-stabilises `rows` and tells the notifier it is
  // given of the rows it has settled (TGSF::setRowsSettledNotifier); the
  // other threads fit those meanwhile (a block's once the block after it has
  // settled too: a step inside a block is sought between the blocks around
  // it), and the calling thread joins them once it returns. The values are
  // those of the constructor above once `restabilize` has run; its error
  // passes on like a fit's.
  using Restabilize = std::function<void(const TGSF_RowsSettledNotifier& settled)>;
  TRowResults(const TGSF& rows, const TGammaTools& calibration, const Restabilize& restabilize,
              const std::function<void(float)>& progress, int32_t threads, TRowProcessing processing = {});

  size_t rows() const { return _gains.size(); }
  const std::vector<std::string>& headers() const { return _headers; }
  // The column of `header` in results(); headers().size() when there is none.
  size_t columnOf(const std::string& header) const;
  // The gain row `row` is fitted at.
  float gain(size_t row) const { return _gains[row]; }
  // The sudden steps of the gain found inside re-stabilisation blocks.
  const std::vector<TGainStep>& gainSteps() const { return _gainSteps; }
  // Re-stabilisation blocks whose fit was accepted, and those it was not.
  int32_t blocksAccepted() const { return _blocksAccepted; }
  int32_t blocksRejected() const { return _blocksRejected; }
  // One value per header for row `row`.
  const double* results(size_t row) const { return &_values[row * _headers.size()]; }
  // The rows fitted on each side: before and after it.
  size_t halfWindow() const { return _halfWindow; }
  // Rows whose cosmic term came from the counts above the last channel, and
  // k (cosmic units per count per second; NaN when none did).
  size_t rowsWithCosmicCounts() const { return _rowsWithCosmicCounts; }
  double cosmicPerCountRate() const { return _cosmicPerCountRate; }
  // With a profile: the fitted rows that got height-corrected values, and
  // those that did not (no height, or one outside the profile's range).
  size_t rowsHeightCorrected() const { return _rowsHeightCorrected; }
  size_t rowsNotHeightCorrected() const { return _rowsNotHeightCorrected; }

 private:
  class Piece;

  // Fits the rows of `rows` as `restabilize` (when set) settles them, as
  // the constructors state.
  void fitAll(const TGSF& rows, const TGammaTools& calibration, const Restabilize* restabilize,
              const std::function<void(float)>& progress, int32_t threads);
  // Rows on each side of a row that weight its fit: about 30 s of the rows'
  // median live time.
  static size_t halfWindowOf(const TGSF& rows);
  // Gives every row its cosmic term, once all are fitted; `sums` holds the
  // summed spectrum of the rows with cosmic counts, `fit` knows which values
  // move with the term.
  void giveCosmicTerms(const TGSF& rows, const TGammaTools& calibration, const TConcentrationFit& fit,
                       const std::vector<int64_t>& sums);
  // The rows' conditions, or none.
  const TRowConditions& conditions() const {
    return _processing.conditions != nullptr ? *_processing.conditions : _noConditions;
  }
  // Counts the fitted rows with and without height-corrected values.
  void countHeightCorrected();

  TRowProcessing _processing;
  TRowConditions _noConditions;
  int32_t _blocksAccepted = 0;
  int32_t _blocksRejected = 0;
  size_t _halfWindow = 1;
  std::vector<std::string> _headers;
  std::vector<float> _gains;
  std::vector<TGainStep> _gainSteps;
  std::vector<double> _values;  // row after row
  // With the cosmic term held: each value's response to it, and the cosmic
  // term of each row's neighbours with its variance.
  std::vector<double> _responses;
  std::vector<double> _aroundCosmic;
  std::vector<double> _aroundCosmicVariance;
  size_t _rowsWithCosmicCounts = 0;
  size_t _rowsHeightCorrected = 0;
  size_t _rowsNotHeightCorrected = 0;
  double _cosmicPerCountRate = std::numeric_limits<double>::quiet_NaN();
};

}  // namespace ostra

#endif  // OSTRA_RESULTS_ROW_RESULTS_H_
