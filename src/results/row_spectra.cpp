/*
 * Builds the gamma spectra of an output's rows and hands them to a GSF container for
 * re-stabilisation. addRows spreads makeRows over threads, and make rebins each row's stored
 * channels and sets its live time and timestamp. container then moves the spectra into a new GSF
 * holding a copy of the calibration, and restabilize runs the re-stabilisation on it with fixed
 * settings.
 */
#include "results/row_spectra.h"

#include <cmath>
#include <limits>
#include <utility>

#include "util/parallel_parts.h"

namespace ostra {
namespace {

// Passed in this order to RedoStabilization by restabilize.
constexpr int32_t kStabCounts = 10000;
constexpr int32_t kStabLLD = 50;
constexpr float kStabChi2 = 3.0f;
constexpr float kMinElapsedLifetime = 60.0f;
constexpr bool kFullUpdate = false;

constexpr char kLivetimeLabel[] = "Livetime";

}  // namespace

// The returned span points into buffer, so it lasts only until buffer is next resized.
TChannelSpan storedChannels(const TRecordDataArray& item, std::vector<float>& buffer) {
  buffer.resize(item.arrayLength());
  item.values().copyTo(buffer.data());
  return {buffer.data(), buffer.size()};
}

// With several items labelled Livetime, the last one visited wins; with none, the result is NaN.
double TRowSpectra::liveTimeOf(const TRecordMeasurement& measurement) {
  double liveTime = std::numeric_limits<double>::quiet_NaN();
  measurement.forEachItem([&liveTime](const TRecordData& item) {
    if (item.quantity() != nullptr && item.quantity()->qLabel() == kLivetimeLabel) liveTime = item.value();
  });
  return liveTime;
}

std::unique_ptr<TGammaSpectrum> TRowSpectra::make(const TRecordMeasurement& measurement,
                                                  const TRecordDataArray* channels) {
  const double liveTime = liveTimeOf(measurement);
  // The channels stay in the project's store: the row reads them from there,
  // rebinned, whenever it is used. No channels at all rebin to zeros.
  static const TCompactValues kNoChannels;
  std::unique_ptr<TGammaSpectrum> spectrum =
      TGammaSpectrum::rebinnedFrom(channels != nullptr ? channels->values() : kNoChannels, kChannels);
  // A row without a live time gets zero.
  spectrum->setLiveTime(std::isnan(liveTime) ? 0.0f : static_cast<float>(liveTime));
  spectrum->setTimeStamp(measurement.timestamp());
  return spectrum;
}

void TRowSpectra::addRows(const std::vector<const TRecordMeasurement*>& rows, const TRowSelection& selection,
                          int32_t threads, const std::function<void(float)>& progress) {
  // Fewer rows are not worth a thread.
  constexpr size_t kLeastRowsPerThread = 256;
  // Rows already held keep their places, and the new ones go after them.
  const size_t first = _rows.size();
  _rows.resize(first + rows.size());
  // Each part fills a TRowSpectra of its own and moves its rows into slots first + from onward,
  // which no other part writes. The order therefore matches rows for any thread count, and only
  // part 0 tells progress.
  runInParts(rows.size(), threads, kLeastRowsPerThread, [&](size_t part, size_t from, size_t to) {
    TRowSpectra maker;
    maker.makeRows(rows, selection, from, to, part == 0 ? progress : nullptr);
    std::move(maker._rows.begin(), maker._rows.end(), _rows.begin() + static_cast<std::ptrdiff_t>(first + from));
  });
}

void TRowSpectra::makeRows(const std::vector<const TRecordMeasurement*>& rows, const TRowSelection& selection,
                           size_t from, size_t to, const std::function<void(float)>& progress) {
  constexpr size_t kProgressStep = 1000;
  _rows.reserve(to - from);
  for (size_t row = from; row < to; ++row) {
    // Progress is this part's share done, told every 1000th row: a part of 2500 rows tells 0, 0.4
    // and 0.8.
    if (progress && (row - from) % kProgressStep == 0) {
      progress(static_cast<float>(static_cast<double>(row - from) / static_cast<double>(to - from)));
    }
    _rows.push_back(make(*rows[row], selection.spectrumOf(*rows[row])));
  }
}

std::unique_ptr<TGSF> TRowSpectra::container(const TGammaTools& calibration) {
  if (_rows.empty()) return nullptr;
  const auto rows = static_cast<int32_t>(_rows.size());
  auto gsf = std::make_unique<TGSF>();
  gsf->gammaTools().copyFrom(calibration);
  // The re-stabilisation reads the spectra alone; one column gives the rows.
  gsf->data()[gsf->addCol("Spectrum No")].resize(rows);
  gsf->tags().resize(rows);
  // std::exchange leaves this list empty, so a second call returns nullptr until rows are added
  // again.
  gsf->setSpectra(std::exchange(_rows, TSpectra()));
  return gsf;
}

void TRowSpectra::restabilize(TGSF& gsf) {
  gsf.RedoStabilization(kStabCounts, kStabLLD, kStabChi2, kMinElapsedLifetime, kFullUpdate);
}

std::string TRowSpectra::fitFailureMessage(int32_t firstRow, int32_t lastRow, const std::string& reason) {
  // For firstRow = lastRow = 3, the message reads "spectrum 3; it keeps the previous gain and is
  // tagged." followed by the reason.
  const std::string rows =
      firstRow == lastRow
          ? "spectrum " + std::to_string(firstRow) + "; it keeps the previous gain and is tagged."
          : "spectra " + std::to_string(firstRow) + " to " + std::to_string(lastRow) +
                "; they keep the previous gain and are tagged.";
  return "Re-stabilisation failed for " + rows + " " + reason;
}

}  // namespace ostra
