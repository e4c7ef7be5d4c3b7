#include "results/row_results.h"

#include <algorithm>
#include <exception>
#include <thread>

#include "gammatools/concentration_fit.h"
#include "gammatools/gamma_spectrum.h"
#include "results/row_spectra.h"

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
  const size_t parts = std::max<size_t>(
      1, std::min<size_t>(static_cast<size_t>(std::max(threads, 1)), count / kLeastRowsPerThread));
  const auto boundary = [count, parts](size_t part) { return count * part / parts; };
  std::vector<std::thread> helpers;
  std::vector<std::exception_ptr> errors(parts);
  for (size_t part = 1; part < parts; ++part) {
    helpers.emplace_back([&, part] {
      try {
        fitRows(rows, calibration, boundary(part), boundary(part + 1), nullptr);
      } catch (...) {
        errors[part] = std::current_exception();
      }
    });
  }
  try {
    fitRows(rows, calibration, 0, boundary(1), progress);
  } catch (...) {
    errors[0] = std::current_exception();
  }
  for (std::thread& helper : helpers) helper.join();
  for (const std::exception_ptr& error : errors) {
    if (error) std::rethrow_exception(error);
  }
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
