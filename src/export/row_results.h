#ifndef OSTRA_EXPORT_ROW_RESULTS_H_
#define OSTRA_EXPORT_ROW_RESULTS_H_

// What the calibration makes of an export's rows: each row's gain from the
// GSF export's re-stabilisation, and the concentrations, count rate, fit
// quality and dose rate of its own spectrum fitted at that gain
// (TConcentrationFit). Rows are read one at a time, in any order; they stay
// packed in the container.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "gammatools/concentration_fit.h"
#include "gammatools/gamma_spectrum.h"
#include "gammatools/gamma_tools.h"
#include "gammatools/gsf.h"

namespace ostra {

class TRowResults {
 public:
  // `rows`: the re-stabilised rows (TRowSpectra::restabilized), not null.
  TRowResults(std::unique_ptr<TGSF> rows, const TGammaTools& calibration);

  size_t rows() const { return static_cast<size_t>(_rows->getSpectra().count()); }
  const std::vector<std::string>& headers() const { return _fit.headers(); }
  // The column of `header` in results(); headers().size() when there is none.
  size_t columnOf(const std::string& header) const;
  float gain(size_t row) const { return _rows->spectrum(static_cast<int32_t>(row)).a1(); }
  // Re-stabilisation blocks whose fit was accepted, and those it was not.
  int32_t blocksAccepted() const { return _rows->blocksAccepted(); }
  int32_t blocksRejected() const { return _rows->blocksRejected(); }
  // One value per header for row `row`, valid until the next call.
  const std::vector<double>& results(size_t row);

 private:
  std::unique_ptr<TGSF> _rows;
  TConcentrationFit _fit;
  TGammaSpectrum _spectrum;
  std::vector<double> _results;
};

}  // namespace ostra

#endif  // OSTRA_EXPORT_ROW_RESULTS_H_
