#include "results/row_results.h"

#include <algorithm>
#include <exception>
#include <thread>

#include "gammatools/gamma_spectrum.h"
#include "results/row_spectra.h"
#include "util/parallel_parts.h"
#include "util/ready_range.h"

namespace ostra {
namespace {

// Rows a thread takes at a time: a few milliseconds of fits, against a lock.
constexpr size_t kRowsPerPiece = 64;
// Too few rows are not worth a thread.
constexpr size_t kLeastRowsPerThread = 64;

}  // namespace

TRowResults::TRowResults(const TGSF& rows, const TGammaTools& calibration,
                         const std::function<void(float)>& progress, int32_t threads) {
  fitAll(rows, calibration, nullptr, progress, threads);
}

TRowResults::TRowResults(const TGSF& rows, const TGammaTools& calibration, const Restabilize& restabilize,
                         const std::function<void(float)>& progress, int32_t threads) {
  fitAll(rows, calibration, &restabilize, progress, threads);
}

void TRowResults::fitAll(const TGSF& rows, const TGammaTools& calibration, const Restabilize* restabilize,
                         const std::function<void(float)>& progress, int32_t threads) {
  _headers = TConcentrationFit(calibration).headers();
  const auto count = static_cast<size_t>(rows.getSpectra().count());
  _gains.resize(count);
  _values.resize(count * _headers.size());
  TReadyRange range(count, kRowsPerPiece);
  TGainSteps gains(rows, calibration);
  // Slot 0 is the calling thread's; an error ends the handing out of rows.
  const size_t threadCount = partsFor(count, threads, kLeastRowsPerThread);
  std::vector<std::exception_ptr> errors(threadCount);
  auto fitPieces = [&](size_t slot, const std::function<void(float)>& told) {
    try {
      TConcentrationFit fit(calibration);
      for (;;) {
        // Told before each piece is taken: the other threads may take them all.
        if (told && count > 0) {
          told(static_cast<float>(static_cast<double>(range.handedOut()) / static_cast<double>(count)));
        }
        const TReadyRange::Piece piece = range.take();
        if (piece.empty()) break;
        fitRows(rows, gains, fit, piece.first, piece.end);
      }
    } catch (...) {
      errors[slot] = std::current_exception();
      range.abandon();
    }
  };
  std::vector<std::thread> helpers;
  helpers.reserve(threadCount - 1);
  try {
    for (size_t slot = 1; slot < threadCount; ++slot) helpers.emplace_back(fitPieces, slot, nullptr);
    // A block's rows are fitted once the block after it has settled too; rows
    // re-stabilised before come in the blocks they were settled in.
    if (restabilize != nullptr) {
      (*restabilize)([&](int32_t settled) { range.release(gains.settle(static_cast<size_t>(settled))); });
    } else {
      for (const int32_t end : rows.blockEnds()) range.release(gains.settle(static_cast<size_t>(end)));
    }
    range.release(gains.finish());
  } catch (...) {
    errors[0] = std::current_exception();
    range.abandon();
  }
  if (!errors[0]) fitPieces(0, progress);
  for (std::thread& helper : helpers) helper.join();
  for (const std::exception_ptr& error : errors) {
    if (error) std::rethrow_exception(error);
  }
  _gainSteps = gains.steps();
  _blocksAccepted = rows.blocksAccepted();
  _blocksRejected = rows.blocksRejected();
}

void TRowResults::fitRows(const TGSF& rows, const TGainSteps& gains, TConcentrationFit& fit, size_t from,
                          size_t to) {
  TGammaSpectrum spectrum(TRowSpectra::kChannels);
  std::vector<double> values;
  const size_t width = _headers.size();
  for (size_t row = from; row < to; ++row) {
    const TGammaSpectrum& stored = rows.spectrum(static_cast<int32_t>(row));
    spectrum.copyChannelsOf(stored);  // the container's rows stay packed
    spectrum.setLiveTime(stored.liveTime());
    _gains[row] = gains.gain(row);
    fit.evaluate(spectrum, _gains[row], values);
    std::copy(values.begin(), values.end(), _values.begin() + static_cast<std::ptrdiff_t>(row * width));
  }
}

size_t TRowResults::columnOf(const std::string& header) const {
  return static_cast<size_t>(std::find(_headers.begin(), _headers.end(), header) - _headers.begin());
}

}  // namespace ostra
