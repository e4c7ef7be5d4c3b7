#include "results/row_results.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <thread>

#include "analysis/field_chain.h"
#include "analysis/poisson_fit.h"
#include "gammatools/gamma_spectrum.h"
#include "gammatools/nuclide_codes.h"
#include "results/row_spectra.h"
#include "util/parallel_parts.h"
#include "util/ready_range.h"

namespace ostra {
namespace {

// Rows a thread takes at a time: a few milliseconds of fits, against a lock,
// and few next to the neighbours mapped on each side of them.
constexpr size_t kRowsPerPiece = 256;
// Each row's neighbours are modelled starting from the model of the row
// before, except at every multiple of this: a chain of similar sums costs a
// few Newton steps less each.
constexpr size_t kRowsPerChain = 16;
// Too few rows are not worth a thread.
constexpr size_t kLeastRowsPerThread = 64;
// Seconds of rows on each side of a row whose model weights its fit: enough
// counts for a smooth model, short enough to follow the ground and height.
constexpr double kHalfWindowSeconds = 30.0;
constexpr size_t kMostHalfWindow = 300;
// Spectra are summed in fixed point, 2^20 steps per count: integer sums are
// exact in any order, so a row's neighbours sum to the same bits whichever
// thread sums them from wherever it starts.
constexpr double kFixedScale = 1048576.0;

// Rounded half away from zero (std::llround, without its library call).
int64_t toFixed(float counts) {
  const double scaled = static_cast<double>(counts) * kFixedScale;
  return static_cast<int64_t>(scaled + (scaled < 0 ? -0.5 : 0.5));
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

// One thread's fits: the rows of a piece and the neighbours around it, mapped
// at their gains and summed in fixed point.
class TRowResults::Piece {
 public:
  Piece(TRowResults& table, const TGSF& rows, const TGainSteps& gains, const TGammaTools& calibration)
      : _table(table), _rows(rows), _gains(gains), _fit(calibration, table._processing.profile) {
    _sums.assign(kEnergyBins, 0);
  }

  // Fits rows `from` to `to` - 1 into the table.
  void fit(size_t from, size_t to);
  // The summed spectrum of the rows with cosmic counts fitted by this thread.
  const std::vector<int64_t>& sums() const { return _sums; }

 private:
  // Maps rows `_first` to `_end` - 1 into _fixed at their gains.
  void mapRows();
  // Models the neighbours of `row` (its spectrum `own`) from the window.
  void modelAround(size_t row, const int64_t* own, double liveTime);
  const int64_t* fixedOf(size_t row) const { return &_fixed[(row - _first) * kEnergyBins]; }

  TRowResults& _table;
  const TGSF& _rows;
  const TGainSteps& _gains;
  TConcentrationFit _fit;
  size_t _first = 0;
  size_t _end = 0;
  std::vector<int64_t> _fixed;
  std::vector<double> _liveTimes;
  std::vector<int64_t> _window;
  std::vector<int64_t> _sums;
  TEnergySpectrum _row{};
  TEnergySpectrum _around{};
};

void TRowResults::Piece::mapRows() {
  const size_t count = _end - _first;
  _fixed.resize(count * kEnergyBins);
  _liveTimes.resize(count);
  TGammaSpectrum spectrum(TRowSpectra::kChannels);
  TEnergySpectrum energy{};
  for (size_t row = _first; row < _end; ++row) {
    const TGammaSpectrum& stored = _rows.spectrum(static_cast<int32_t>(row));
    spectrum.copyChannelsOf(stored);  // the container's rows stay packed
    _fit.map(spectrum, _gains.gain(row), energy);
    int64_t* fixed = &_fixed[(row - _first) * kEnergyBins];
    for (int b = 0; b < kEnergyBins; ++b) fixed[b] = toFixed(energy[b]);
    _liveTimes[row - _first] = stored.liveTime();
  }
}

void TRowResults::Piece::fit(size_t from, size_t to) {
  const size_t half = _table._halfWindow;
  const size_t count = _table._gains.size();
  // The chain of models that ends in `from` starts at a row that depends on
  // the row alone, so that every model is the same whichever piece holds it.
  const size_t lead = from - from % kRowsPerChain;
  _first = lead >= half ? lead - half : 0;
  _end = std::min(count, to + half);
  mapRows();
  const TRowConditions& conditions = _table.conditions();
  const size_t width = _table._headers.size();
  std::vector<double> responses(width);
  _window.assign(kEnergyBins, 0);
  for (size_t q = _first; q < std::min(_end, lead + half + 1); ++q) {
    for (int b = 0; b < kEnergyBins; ++b) _window[b] += fixedOf(q)[b];
  }
  for (size_t row = lead; row < to; ++row) {
    if (row > lead) {
      if (row + half < _end) {
        for (int b = 0; b < kEnergyBins; ++b) _window[b] += fixedOf(row + half)[b];
      }
      if (row >= _first + half + 1) {
        for (int b = 0; b < kEnergyBins; ++b) _window[b] -= fixedOf(row - half - 1)[b];
      }
    }
    const double liveTime = _liveTimes[row - _first];
    const int64_t* own = fixedOf(row);
    modelAround(row, own, liveTime);
    if (row < from) continue;
    for (int b = 0; b < kEnergyBins; ++b) _row[b] = static_cast<float>(static_cast<double>(own[b]) / kFixedScale);
    const double heightEff = TFieldChain::effectiveHeight(conditions.height(row), conditions.temperature(row),
                                                          conditions.pressure(row));
    _table._gains[row] = _gains.gain(row);
    double* values = &_table._values[row * width];
    _fit.evaluate(_row, liveTime, heightEff, values, responses.data());
    if (_fit.holdsCosmic()) {
      std::copy(responses.begin(), responses.end(), _table._responses.begin() + static_cast<std::ptrdiff_t>(row * width));
      _table._aroundCosmic[row] = _fit.aroundCosmic();
      _table._aroundCosmicVariance[row] = _fit.aroundCosmicVariance();
      if (std::isfinite(conditions.cosmics(row)) && liveTime > 0) {
        for (int b = 0; b < kEnergyBins; ++b) _sums[b] += own[b];
      }
    }
  }
}

void TRowResults::Piece::modelAround(size_t row, const int64_t* own, double liveTime) {
  const size_t half = _table._halfWindow;
  const size_t low = row >= half ? row - half : 0;
  const size_t high = std::min(_table._gains.size(), row + half + 1);
  double aroundLiveTime = 0;
  for (size_t q = low; q < high; ++q) aroundLiveTime += q == row ? 0.0 : _liveTimes[q - _first];
  // A row without neighbours is its own model.
  const bool alone = !(aroundLiveTime > 0);
  for (int b = 0; b < kEnergyBins; ++b) {
    _around[b] = static_cast<float>(static_cast<double>(_window[b] - (alone ? 0 : own[b])) / kFixedScale);
  }
  _fit.model(_around, alone ? liveTime : aroundLiveTime, row % kRowsPerChain != 0);
}

TRowResults::TRowResults(const TGSF& rows, const TGammaTools& calibration,
                         const std::function<void(float)>& progress, int32_t threads, TRowProcessing processing)
    : _processing(processing) {
  fitAll(rows, calibration, nullptr, progress, threads);
}

TRowResults::TRowResults(const TGSF& rows, const TGammaTools& calibration, const Restabilize& restabilize,
                         const std::function<void(float)>& progress, int32_t threads, TRowProcessing processing)
    : _processing(processing) {
  fitAll(rows, calibration, &restabilize, progress, threads);
}

size_t TRowResults::halfWindowOf(const TGSF& rows) {
  std::vector<float> liveTimes;
  const int32_t count = rows.getSpectra().count();
  for (int32_t row = 0; row < count; ++row) {
    const float liveTime = rows.spectrum(row).liveTime();
    if (liveTime > 0) liveTimes.push_back(liveTime);
  }
  if (liveTimes.empty()) return 1;
  const auto middle = liveTimes.begin() + static_cast<std::ptrdiff_t>(liveTimes.size() / 2);
  std::nth_element(liveTimes.begin(), middle, liveTimes.end());
  const double rowsPerSide = std::round(kHalfWindowSeconds / static_cast<double>(*middle));
  return static_cast<size_t>(std::clamp(rowsPerSide, 1.0, static_cast<double>(kMostHalfWindow)));
}

void TRowResults::fitAll(const TGSF& rows, const TGammaTools& calibration, const Restabilize* restabilize,
                         const std::function<void(float)>& progress, int32_t threads) {
  const TConcentrationFit columns(calibration, _processing.profile);
  const bool holds = columns.holdsCosmic();
  _headers = columns.headers();
  const auto count = static_cast<size_t>(rows.getSpectra().count());
  _halfWindow = halfWindowOf(rows);
  _gains.resize(count);
  _values.resize(count * _headers.size());
  if (holds) {
    _responses.resize(count * _headers.size());
    _aroundCosmic.resize(count);
    _aroundCosmicVariance.resize(count);
  }
  TReadyRange range(count, kRowsPerPiece);
  TGainSteps gains(rows, calibration);
  // A row is fitted once its neighbours' gains are final too.
  auto release = [&](size_t final) { range.release(final >= count ? count : final - std::min(final, _halfWindow)); };
  // Slot 0 is the calling thread's; an error ends the handing out of rows.
  const size_t threadCount = partsFor(count, threads, kLeastRowsPerThread);
  std::vector<std::exception_ptr> errors(threadCount);
  std::vector<std::vector<int64_t>> sums(threadCount);
  auto fitPieces = [&](size_t slot, const std::function<void(float)>& told) {
    try {
      Piece piece(*this, rows, gains, calibration);
      for (;;) {
        // Told before each piece is taken: the other threads may take them all.
        if (told && count > 0) {
          told(static_cast<float>(static_cast<double>(range.handedOut()) / static_cast<double>(count)));
        }
        const TReadyRange::Piece taken = range.take();
        if (taken.empty()) break;
        piece.fit(taken.first, taken.end);
      }
      sums[slot] = piece.sums();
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
      (*restabilize)([&](int32_t settled) { release(gains.settle(static_cast<size_t>(settled))); });
    } else {
      for (const int32_t end : rows.blockEnds()) release(gains.settle(static_cast<size_t>(end)));
    }
    release(gains.finish());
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
  std::vector<int64_t> total(kEnergyBins, 0);
  for (const std::vector<int64_t>& part : sums) {
    for (size_t b = 0; b < part.size(); ++b) total[b] += part[b];
  }
  _cosmicPerCountRate = kNaN;
  if (holds) giveCosmicTerms(rows, calibration, columns, total);
  if (_processing.profile != nullptr) countHeightCorrected();
}

void TRowResults::countHeightCorrected() {
  const size_t fitted = columnOf("Countrate");
  size_t corrected = _headers.size();
  for (const char* header : {"dose_nGyh", "K_pct", "K_Bqkg", "eU_ppm", "U_Bqkg", "eTh_ppm", "Th_Bqkg"}) {
    corrected = std::min(corrected, columnOf(header));
  }
  if (corrected == _headers.size()) return;
  for (size_t row = 0; row < _gains.size(); ++row) {
    if (!std::isfinite(results(row)[fitted])) continue;
    ++(std::isfinite(results(row)[corrected]) ? _rowsHeightCorrected : _rowsNotHeightCorrected);
  }
}

void TRowResults::giveCosmicTerms(const TGSF& rows, const TGammaTools& calibration, const TConcentrationFit& fit,
                                  const std::vector<int64_t>& sums) {
  const TRowConditions& conditions = this->conditions();
  const bool fromCounts =
      _processing.profile == nullptr || _processing.profile->cosmic() == TCosmicSource::csCounts;
  const size_t count = _gains.size();
  // Per row, the cosmic counts and live time of the rows up to it that have
  // counts.
  std::vector<double> counts(count + 1, 0.0);
  std::vector<double> liveTimes(count + 1, 0.0);
  for (size_t row = 0; row < count; ++row) {
    const double cosmics = conditions.cosmics(row);
    const double liveTime = rows.spectrum(static_cast<int32_t>(row)).liveTime();
    const bool counted = std::isfinite(cosmics) && liveTime > 0;
    counts[row + 1] = counts[row] + (counted ? cosmics : 0.0);
    liveTimes[row + 1] = liveTimes[row] + (counted ? liveTime : 0.0);
  }
  if (fromCounts && liveTimes[count] > 0 && counts[count] > 0) {
    TEnergySpectrum total{};
    for (int b = 0; b < kEnergyBins; ++b) total[b] = static_cast<float>(static_cast<double>(sums[b]) / kFixedScale);
    TPoissonFit survey(calibration.nuclideSpectra(), calibration.analysisWindow());
    survey.fit(total);
    const TIntArray& codes = calibration.nuclideCodes();
    const size_t cosmic = static_cast<size_t>(std::find(codes.begin(), codes.end(), kCosmics) - codes.begin());
    const double surveyCosmic = survey.coefficient(cosmic) * calibration.scalingFactors()[cosmic] / liveTimes[count];
    _cosmicPerCountRate = surveyCosmic / (counts[count] / liveTimes[count]);
  }
  const size_t width = _headers.size();
  for (size_t row = 0; row < count; ++row) {
    const size_t low = row >= _halfWindow ? row - _halfWindow : 0;
    const size_t high = std::min(count, row + _halfWindow + 1);
    const double windowCounts = counts[high] - counts[low];
    const double windowLiveTime = liveTimes[high] - liveTimes[low];
    double cosmic = _aroundCosmic[row];
    double variance = _aroundCosmicVariance[row];
    if (std::isfinite(_cosmicPerCountRate) && windowLiveTime > 0) {
      const double k = _cosmicPerCountRate;
      cosmic = k * windowCounts / windowLiveTime;
      variance = k * k * windowCounts / (windowLiveTime * windowLiveTime);
      ++_rowsWithCosmicCounts;
    }
    fit.applyCosmic(&_values[row * width], &_responses[row * width], cosmic, variance);
  }
}

size_t TRowResults::columnOf(const std::string& header) const {
  return static_cast<size_t>(std::find(_headers.begin(), _headers.end(), header) - _headers.begin());
}

}  // namespace ostra
