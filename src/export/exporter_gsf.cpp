#include "export/exporter_gsf.h"

#include <exception>
#include <unordered_map>
#include <utility>
#include <vector>

#include "export/text_file_writer.h"
#include "gammatools/text_cipher.h"
#include "model/record_data_array.h"
#include "util/codepage.h"
#include "util/json.h"

namespace ostra {
namespace {

// The re-stabilisation of every GSF export: blocks of at least 10000 counts
// from channel 50 up and a minute of live time, accepted below a fit
// quality of 3, the first block searched around the calibration's gain.
constexpr int32_t kStabCounts = 10000;
constexpr int32_t kStabLLD = 50;
constexpr float kStabChi2 = 3.0f;
constexpr float kMinElapsedLifetime = 60.0f;
constexpr bool kFullUpdate = false;

constexpr int32_t kRowBlock = 1000;
constexpr int32_t kSpectrumNoColumn = 0;
constexpr int32_t kTimestampColumn = 1;
constexpr int32_t kFirstQuantityColumn = 2;
constexpr char kLivetimeLabel[] = "Livetime";

// What a data item's quantity contributes to a row.
constexpr int32_t kSpectrumItem = -1;
constexpr int32_t kIgnoredItem = -2;

// A calibration from a text that is JSON; none when it is not, or when the
// JSON holds no valid calibration object.
std::unique_ptr<TGammaTools> calibrationFromJson(const std::string& text) {
  json::Document doc;
  if (!json::parse(text, doc)) return nullptr;
  try {
    return TGammaTools::readDcfJson(utf8ToWindows1252(text));
  } catch (const OstraError&) {
    return nullptr;
  }
}

// The channel contents of a spectrum item as floats, decoded into `buffer`
// from the record's compact store.
TChannelSpan storedChannels(const TRecordDataArray& item, std::vector<float>& buffer) {
  buffer.resize(item.arrayLength());
  item.values().copyTo(buffer.data());
  return {buffer.data(), buffer.size()};
}

// The report of a block of rows whose re-stabilisation fit failed; the
// export goes on.
std::string fitFailureMessage(int32_t firstRow, int32_t lastRow, const std::string& reason) {
  const std::string rows =
      firstRow == lastRow
          ? "spectrum " + std::to_string(firstRow) + "; it keeps the previous gain and is tagged."
          : "spectra " + std::to_string(firstRow) + " to " + std::to_string(lastRow) +
                "; they keep the previous gain and are tagged.";
  return "Re-stabilisation failed for " + rows + " " + reason;
}

}  // namespace

TExporterGSF::TExporterGSF(TVeltanProject& veltanProject) : TExporterGeneric(veltanProject) {}

TExporterGSF::~TExporterGSF() { stopThread(); }

std::unique_ptr<TGammaTools> TExporterGSF::calibrationFromText(const std::string& text) {
  if (std::unique_ptr<TGammaTools> plain = calibrationFromJson(text)) return plain;
  return calibrationFromJson(windows1252ToUtf8(decryptText(utf8ToWindows1252(text), kStartKey)));
}

void TExporterGSF::Execute() {
  const std::vector<std::string>& dcfStrings = veltanProject().DCFStrings();
  if (dcfStrings.empty()) {
    reportError("No DCF data found, unable to export to GSF.", TErrorKind::ekRefusedRun);
    return;
  }
  const std::unique_ptr<TGammaTools> calibration = calibrationFromText(dcfStrings.front());
  if (!calibration) {
    reportError("The imported DCF calibration data is invalid. Export to GSF has failed.", TErrorKind::ekRefusedRun);
    return;
  }
  try {
    buildAndSave(*calibration);
  } catch (const OstraError& error) {  // other failures (memory) reach the worker's own report
    reportError(TTextFileWriter::failureMessage(filename()) + " " + error.what());
  }
}

void TExporterGSF::buildAndSave(const TGammaTools& calibration) {
  TGSF gsf;
  gsf.gammaTools().copyFrom(calibration);
  gsf.setProgress([this](int32_t percentage, const std::string& note) { gsfProgress(percentage, note); });
  gsf.setFitFailureNotifier([this](int32_t firstRow, int32_t lastRow, const std::string& reason) {
    reportError(fitFailureMessage(firstRow, lastRow, reason), TErrorKind::ekBadInput);
  });
  addHeaders(gsf);
  addRowColumns(gsf);
  fillTable(gsf);
  if (restabilize()) {
    gsf.RedoStabilization(kStabCounts, kStabLLD, kStabChi2, kMinElapsedLifetime, kFullUpdate);
  } else {
    gsf.gammaTools().setStabPar(0, 0.0f);
    gsf.gammaTools().setStabPar(1, 1.0f);
  }
  gsf.InitializeOutputGrid();
  gsf.SaveAs(filename());
}

void TExporterGSF::addHeaders(TGSF& gsf) const {
  for (const TRecordQuantity* quantity : exportedQuantities()) gsf.getHeaders().push_back(quantity->qLabel());
}

// The row's index and time stamp lead the columns. They are inserted into
// the empty table, so that a label that collides with them fails before the
// table is built and re-stabilised; fillTable fills them.
void TExporterGSF::addRowColumns(TGSF& gsf) {
  gsf.InsertCol(kSpectrumNoColumn, "Spectrum No");
  gsf.InsertCol(kTimestampColumn, "Timestamp");
}

bool TExporterGSF::restabilize() const {
  return !requiredQuantities().empty() && requiredQuantities().front()->isSpectrum();
}

void TExporterGSF::fillTable(TGSF& gsf) {
  // Each quantity's role, looked up once: its column (the first position in
  // exportedQuantities), a spectrum, or neither.
  std::unordered_map<const TRecordQuantity*, int32_t> roles;
  auto roleOf = [this, &roles](const TRecordQuantity* quantity) {
    const auto [found, isNew] = roles.emplace(quantity, kIgnoredItem);
    if (isNew && quantity != nullptr) {
      if (quantity->isSpectrum()) {
        found->second = kSpectrumItem;
      } else {
        const auto& exported = exportedQuantities();
        for (size_t c = 0; c < exported.size(); ++c) {
          if (exported[c] == quantity) {
            found->second = kFirstQuantityColumn + static_cast<int32_t>(c);
            break;
          }
        }
      }
    }
    return found->second;
  };

  TMPA_Grid columns(gsf.getHeaders().size());
  TSpectra spectra;
  int32_t r = 0;
  const auto& measurements = veltanProject().measurements();
  const size_t n = measurements.size();
  for (size_t i = 0; i < n; ++i) {
    if (r % kRowBlock == 0) notifyProgress(static_cast<float>(static_cast<double>(i) / n / 3));
    const TRecordMeasurement& measurement = *measurements[i];
    if (!isExportable(measurement)) continue;
    if (static_cast<size_t>(r) == spectra.size()) {
      // Grown in blocks; the vectors' own growth keeps this linear.
      const size_t capacity = spectra.size() + kRowBlock;
      for (TMPA_Column& column : columns) column.resize(capacity, 0.0);
      spectra.resize(capacity);
    }
    measurement.forEachItem([&](const TRecordData& item) {
      const int32_t role = roleOf(item.quantity());
      if (role >= 0) columns[role][r] = item.value();
    });
    // Every row gets a spectrum, so the list stays in step with the rows
    // even when no spectrum is required.
    spectra[r] = makeSpectrum(measurement);
    columns[kSpectrumNoColumn][r] = r;
    columns[kTimestampColumn][r] = measurement.timestamp();
    ++r;
  }
  for (TMPA_Column& column : columns) {
    column.resize(r);
    column.shrink_to_fit();
  }
  spectra.resize(r);
  gsf.data() = std::move(columns);
  gsf.tags().resize(r);
  if (r > 0) gsf.setSpectra(std::move(spectra));
}

std::unique_ptr<TGammaSpectrum> TExporterGSF::makeSpectrum(const TRecordMeasurement& measurement) {
  float liveTime = 0;
  const TRecordDataArray* channels = nullptr;
  // Array items are objects of the measurement's list: their address lasts.
  measurement.forEachItem([&](const TRecordData& item) {
    const TRecordQuantity* quantity = item.quantity();
    if (quantity == nullptr) return;
    if (quantity->qLabel() == kLivetimeLabel) liveTime = static_cast<float>(item.value());
    if (quantity->isSpectrum()) {
      if (const auto* array = dynamic_cast<const TRecordDataArray*>(&item)) channels = array;
    }
  });
  auto spectrum = std::make_unique<TGammaSpectrum>(kChannels);
  spectrum->setLiveTime(liveTime);
  spectrum->setTimeStamp(measurement.timestamp());
  spectrum->rebinFrom(channels != nullptr ? storedChannels(*channels, _channels) : TChannelSpan{});
  // Every row's spectrum stays in the container until the file is written.
  spectrum->pack();
  return spectrum;
}

void TExporterGSF::gsfProgress(int32_t percentage, const std::string& /*note*/) {
  notifyProgress(1.0f / 3 + static_cast<float>(percentage) / 300);
}

}  // namespace ostra
