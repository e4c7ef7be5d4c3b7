#include "results/row_results.h"

#include <algorithm>

#include "gammatools/concentration_fit.h"
#include "gammatools/gamma_spectrum.h"
#include "results/row_spectra.h"

namespace ostra {

TRowResults::TRowResults(const TGSF& rows, const TGammaTools& calibration,
                         const std::function<void(float)>& progress)
    : _blocksAccepted(rows.blocksAccepted()), _blocksRejected(rows.blocksRejected()) {
  constexpr size_t kProgressStep = 1000;
  TConcentrationFit fit(calibration);
  _headers = fit.headers();
  const auto count = static_cast<size_t>(rows.getSpectra().count());
  _gains.resize(count);
  _values.resize(count * _headers.size());
  TGammaSpectrum spectrum(TRowSpectra::kChannels);
  std::vector<double> values;
  for (size_t row = 0; row < count; ++row) {
    if (progress && row % kProgressStep == 0) progress(static_cast<float>(static_cast<double>(row) / count));
    const TGammaSpectrum& stored = rows.spectrum(static_cast<int32_t>(row));
    spectrum.copyChannelsOf(stored);  // the container's rows stay packed
    spectrum.setLiveTime(stored.liveTime());
    fit.evaluate(spectrum, stored.a1(), values);
    _gains[row] = stored.a1();
    std::copy(values.begin(), values.end(), _values.begin() + static_cast<std::ptrdiff_t>(row * _headers.size()));
  }
}

size_t TRowResults::columnOf(const std::string& header) const {
  return static_cast<size_t>(std::find(_headers.begin(), _headers.end(), header) - _headers.begin());
}

}  // namespace ostra
