#include "results/row_results.h"

#include <algorithm>

#include "gammatools/concentration_fit.h"
#include "gammatools/gamma_spectrum.h"
#include "results/row_spectra.h"
#include "util/parallel_parts.h"

namespace ostra {

TRowResults::TRowResults(const TGSF& rows, const TGammaTools& calibration,
                         const std::function<void(float)>& progress, int32_t threads)
    : _blocksAccepted(rows.blocksAccepted()), _blocksRejected(rows.blocksRejected()) {
  // Too few rows are not worth a thread.
  constexpr size_t kLeastRowsPerThread = 64;
  _headers = TConcentrationFit(calibration).headers();
  const auto count = static_cast<size_t>(rows.getSpectra().count());
  _gains.resize(count);
  _values.resize(count * _headers.size());
  runInParts(count, threads, kLeastRowsPerThread, [&](size_t part, size_t from, size_t to) {
    fitRows(rows, calibration, from, to, part == 0 ? progress : nullptr);
  });
}

void TRowResults::fitRows(const TGSF& rows, const TGammaTools& calibration, size_t from, size_t to,
                          const std::function<void(float)>& progress) {
  constexpr size_t kProgressStep = 1000;
  TConcentrationFit fit(calibration);
  TGammaSpectrum spectrum(TRowSpectra::kChannels);
  std::vector<double> values;
  const size_t width = _headers.size();
  for (size_t row = from; row < to; ++row) {
    if (progress && (row - from) % kProgressStep == 0) {
      progress(static_cast<float>(static_cast<double>(row - from) / static_cast<double>(to - from)));
    }
    const TGammaSpectrum& stored = rows.spectrum(static_cast<int32_t>(row));
    spectrum.copyChannelsOf(stored);  // the container's rows stay packed
    spectrum.setLiveTime(stored.liveTime());
    fit.evaluate(spectrum, stored.a1(), values);
    _gains[row] = stored.a1();
    std::copy(values.begin(), values.end(), _values.begin() + static_cast<std::ptrdiff_t>(row * width));
  }
}

size_t TRowResults::columnOf(const std::string& header) const {
  return static_cast<size_t>(std::find(_headers.begin(), _headers.end(), header) - _headers.begin());
}

}  // namespace ostra
