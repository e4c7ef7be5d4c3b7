#ifndef OSTRA_RESULTS_ROW_RESULTS_H_
#define OSTRA_RESULTS_ROW_RESULTS_H_

// What the calibration makes of a run's rows: each row's gain from the
// re-stabilisation (the GSF file's "Stab", but on each side of a sudden step
// of the gain inside a block the gain of that side: TGainSteps), and the
// concentrations, count rate, fit quality and dose rate of its own spectrum
// fitted at that gain (TConcentrationFit). Every row is fitted once, when the
// table is made; every output that shows a row's results reads them from
// here.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "analysis/concentration_fit.h"
#include "gammatools/gamma_tools.h"
#include "gammatools/gsf.h"
#include "results/gain_steps.h"

namespace ostra {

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
              int32_t threads = 1);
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
              const std::function<void(float)>& progress, int32_t threads);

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

 private:
  // Fits the rows of `rows` as `restabilize` (when set) settles them, as
  // the constructors state.
  void fitAll(const TGSF& rows, const TGammaTools& calibration, const Restabilize* restabilize,
              const std::function<void(float)>& progress, int32_t threads);
  // Fits rows `from` to `to` - 1 into the table with `fit`, each at its gain
  // in `gains`.
  void fitRows(const TGSF& rows, const TGainSteps& gains, TConcentrationFit& fit, size_t from, size_t to);

  int32_t _blocksAccepted = 0;
  int32_t _blocksRejected = 0;
  std::vector<std::string> _headers;
  std::vector<float> _gains;
  std::vector<TGainStep> _gainSteps;
  std::vector<double> _values;  // row after row
};

}  // namespace ostra

#endif  // OSTRA_RESULTS_ROW_RESULTS_H_
