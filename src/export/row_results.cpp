/*
 * Fits the re-stabilised rows one at a time, reusing one spectrum and one result vector.
 */
#include "export/row_results.h"

#include <algorithm>
#include <utility>

#include "export/row_spectra.h"

namespace ostra {

TRowResults::TRowResults(std::unique_ptr<TGSF> rows, const TGammaTools& calibration)
    : _rows(std::move(rows)), _fit(calibration), _spectrum(TRowSpectra::kChannels) {}

size_t TRowResults::columnOf(const std::string& header) const {
  const auto& all = headers();
  // When the header is missing, find returns end, so the result equals headers().size().
  return static_cast<size_t>(std::find(all.begin(), all.end(), header) - all.begin());
}

const std::vector<double>& TRowResults::results(size_t row) {
  const TGammaSpectrum& spectrum = _rows->spectrum(static_cast<int32_t>(row));
  // Works on a copy, so the container's row stays packed.
  _spectrum.copyChannelsOf(spectrum);  // the container's rows stay packed
  _spectrum.setLiveTime(spectrum.liveTime());
  // The row's own gain (a1) drives the fit.
  _fit.evaluate(_spectrum, spectrum.a1(), _results);
  return _results;
}

}  // namespace ostra
