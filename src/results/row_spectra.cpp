#include "results/row_spectra.h"

#include <cmath>
#include <limits>
#include <utility>

namespace ostra {
namespace {

constexpr int32_t kStabCounts = 10000;
constexpr int32_t kStabLLD = 50;
constexpr float kStabChi2 = 3.0f;
constexpr float kMinElapsedLifetime = 60.0f;
constexpr bool kFullUpdate = false;

constexpr char kLivetimeLabel[] = "Livetime";

}  // namespace

TChannelSpan storedChannels(const TRecordDataArray& item, std::vector<float>& buffer) {
  buffer.resize(item.arrayLength());
  item.values().copyTo(buffer.data());
  return {buffer.data(), buffer.size()};
}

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
  auto spectrum = std::make_unique<TGammaSpectrum>(kChannels);
  spectrum->setLiveTime(std::isnan(liveTime) ? 0.0f : static_cast<float>(liveTime));
  spectrum->setTimeStamp(measurement.timestamp());
  spectrum->rebinFrom(channels != nullptr ? storedChannels(*channels, _channels) : TChannelSpan{});
  return spectrum;
}

TChannelSpan TRowSpectra::add(const TRecordMeasurement& measurement, const TRecordDataArray* channels) {
  _rows.push_back(make(measurement, channels));
  _rows.back()->pack();  // held until every row is re-stabilised and used
  return channels != nullptr ? TChannelSpan{_channels.data(), _channels.size()} : TChannelSpan{};
}

std::unique_ptr<TGSF> TRowSpectra::container(const TGammaTools& calibration) {
  if (_rows.empty()) return nullptr;
  const auto rows = static_cast<int32_t>(_rows.size());
  auto gsf = std::make_unique<TGSF>();
  gsf->gammaTools().copyFrom(calibration);
  // The re-stabilisation reads the spectra alone; one column gives the rows.
  gsf->data()[gsf->addCol("Spectrum No")].resize(rows);
  gsf->tags().resize(rows);
  gsf->setSpectra(std::exchange(_rows, TSpectra()));
  return gsf;
}

void TRowSpectra::restabilize(TGSF& gsf) {
  gsf.RedoStabilization(kStabCounts, kStabLLD, kStabChi2, kMinElapsedLifetime, kFullUpdate);
}

std::string TRowSpectra::fitFailureMessage(int32_t firstRow, int32_t lastRow, const std::string& reason) {
  const std::string rows =
      firstRow == lastRow
          ? "spectrum " + std::to_string(firstRow) + "; it keeps the previous gain and is tagged."
          : "spectra " + std::to_string(firstRow) + " to " + std::to_string(lastRow) +
                "; they keep the previous gain and are tagged.";
  return "Re-stabilisation failed for " + rows + " " + reason;
}

}  // namespace ostra
