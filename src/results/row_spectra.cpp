#include "results/row_spectra.h"

#include <cmath>
#include <limits>
#include <utility>

#include "util/parallel_parts.h"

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
                                                  const TRecordDataArray* channels, TChunkArena& memory) {
  const double liveTime = liveTimeOf(measurement);
  // The channels stay in the project's store: the row reads them from there,
  // rebinned, whenever it is used.
  std::unique_ptr<TGammaSpectrum> spectrum;
  if (channels != nullptr && channels->arrayLength() > 0) {
    spectrum = TGammaSpectrum::rebinnedFrom(channels->values(), kChannels);
  } else {
    _rebinned.assign(kChannels, 0.0f);
    spectrum = TGammaSpectrum::packed({_rebinned.data(), _rebinned.size()}, &memory);
  }
  spectrum->setLiveTime(std::isnan(liveTime) ? 0.0f : static_cast<float>(liveTime));
  spectrum->setTimeStamp(measurement.timestamp());
  return spectrum;
}

void TRowSpectra::addRows(const std::vector<const TRecordMeasurement*>& rows, const TRowSelection& selection,
                          int32_t threads, TRowCounts* counts, const std::function<void(float)>& progress) {
  // Fewer rows are not worth a thread.
  constexpr size_t kLeastRowsPerThread = 256;
  const size_t first = _rows.size();
  _rows.resize(first + rows.size());
  const size_t parts = partsFor(rows.size(), threads, kLeastRowsPerThread);
  std::vector<TRowCounts> partCounts(parts);
  std::vector<TChunkArena> partMemory(parts);  // an arena takes one thread at a time
  runInParts(rows.size(), threads, kLeastRowsPerThread, [&](size_t part, size_t from, size_t to) {
    TRowSpectra maker;
    maker.makeRows(rows, selection, from, to, partMemory[part], counts != nullptr ? &partCounts[part] : nullptr,
                   part == 0 ? progress : nullptr);
    std::move(maker._rows.begin(), maker._rows.end(), _rows.begin() + static_cast<std::ptrdiff_t>(first + from));
  });
  for (TChunkArena& memory : partMemory) _channelMemory.absorb(memory);
  if (counts == nullptr) return;
  for (const TRowCounts& part : partCounts) counts->append(part);
}

void TRowSpectra::makeRows(const std::vector<const TRecordMeasurement*>& rows, const TRowSelection& selection,
                           size_t from, size_t to, TChunkArena& memory, TRowCounts* counts,
                           const std::function<void(float)>& progress) {
  constexpr size_t kProgressStep = 1000;
  _rows.reserve(to - from);
  for (size_t row = from; row < to; ++row) {
    if (progress && (row - from) % kProgressStep == 0) {
      progress(static_cast<float>(static_cast<double>(row - from) / static_cast<double>(to - from)));
    }
    const TRecordDataArray* channels = selection.spectrumOf(*rows[row]);
    // Held until every row is re-stabilised and used; the arena's huge pages
    // spare a page fault per few rows.
    _rows.push_back(make(*rows[row], channels, memory));
    if (counts != nullptr) counts->add(channels, channels != nullptr ? storedChannels(*channels, _channels) : TChannelSpan{});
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
  gsf->setSpectra(std::exchange(_rows, TSpectra()), &_channelMemory);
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
