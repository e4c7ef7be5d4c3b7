/*
 * Turns measurements into packed gamma spectra, one per row, and hands them to a TGSF that
 * re-stabilises their gain. The first restabilized call takes the rows over and empties the list,
 * so any later call returns null until rows are added again.
 */
#include "export/row_spectra.h"

#include <utility>

#include "model/record_data_array.h"

namespace ostra {
namespace {

constexpr int32_t kStabCounts = 10000;
constexpr int32_t kStabLLD = 50;
constexpr float kStabChi2 = 3.0f;
constexpr float kMinElapsedLifetime = 60.0f;
constexpr bool kFullUpdate = false;

constexpr char kLivetimeLabel[] = "Livetime";

// The channel contents of a spectrum item as floats, decoded into `buffer`
// from the record's compact store.
TChannelSpan storedChannels(const TRecordDataArray& item, std::vector<float>& buffer) {
  // The buffer is the member _channels, reused from row to row.
  buffer.resize(item.arrayLength());
  item.values().copyTo(buffer.data());
  return {buffer.data(), buffer.size()};
}

}  // namespace

std::unique_ptr<TGammaSpectrum> TRowSpectra::make(const TRecordMeasurement& measurement) {
  float liveTime = 0;
  const TRecordDataArray* channels = nullptr;
  // Array items are objects of the measurement's list: their address lasts.
  measurement.forEachItem([&](const TRecordData& item) {
    const TRecordQuantity* quantity = item.quantity();
    if (quantity == nullptr) return;
    // A later "Livetime" item overrides an earlier one; without one the live time stays 0.
    if (quantity->qLabel() == kLivetimeLabel) liveTime = static_cast<float>(item.value());
    if (quantity->isSpectrum()) {
      // Only array items are taken, and the last one visited is kept.
      if (const auto* array = dynamic_cast<const TRecordDataArray*>(&item)) channels = array;
    }
  });
  auto spectrum = std::make_unique<TGammaSpectrum>(kChannels);
  spectrum->setLiveTime(liveTime);
  spectrum->setTimeStamp(measurement.timestamp());
  // A measurement without a spectrum gets an empty span.
  spectrum->rebinFrom(channels != nullptr ? storedChannels(*channels, _channels) : TChannelSpan{});
  return spectrum;
}

void TRowSpectra::add(const TRecordMeasurement& measurement) {
  _rows.push_back(make(measurement));
  _rows.back()->pack();  // held until every row is re-stabilised and used
}

std::unique_ptr<TGSF> TRowSpectra::restabilized(const TGammaTools& calibration, TGSF_ProgressNotifier progress,
                                                TGSF_FitFailureNotifier failures) {
  // Null when no row was added.
  if (_rows.empty()) return nullptr;
  const auto rows = static_cast<int32_t>(_rows.size());
  auto gsf = std::make_unique<TGSF>();
  gsf->gammaTools().copyFrom(calibration);
  gsf->setProgress(std::move(progress));
  gsf->setFitFailureNotifier(std::move(failures));
  // The re-stabilisation reads the spectra alone; one column gives the rows.
  gsf->data()[gsf->addCol("Spectrum No")].resize(rows);
  gsf->tags().resize(rows);
  // Leaves _rows empty, so the spectra move into the container.
  gsf->setSpectra(std::exchange(_rows, TSpectra()));
  restabilize(*gsf);
  return gsf;
}

void TRowSpectra::restabilize(TGSF& gsf) {
  // Uses the file's fixed thresholds for every run.
  gsf.RedoStabilization(kStabCounts, kStabLLD, kStabChi2, kMinElapsedLifetime, kFullUpdate);
}

std::string TRowSpectra::fitFailureMessage(int32_t firstRow, int32_t lastRow, const std::string& reason) {
  // (3, 3, "x") gives "Re-stabilisation failed for spectrum 3; it keeps the previous gain and is
  // tagged. x".
  const std::string rows =
      firstRow == lastRow
          ? "spectrum " + std::to_string(firstRow) + "; it keeps the previous gain and is tagged."
          : "spectra " + std::to_string(firstRow) + " to " + std::to_string(lastRow) +
                "; they keep the previous gain and are tagged.";
  return "Re-stabilisation failed for " + rows + " " + reason;
}

}  // namespace ostra
