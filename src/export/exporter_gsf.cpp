#include "export/exporter_gsf.h"

#include <algorithm>
#include <exception>
#include <unordered_map>
#include <utility>
#include <vector>

#include "export/text_file_writer.h"

namespace ostra {
namespace {

constexpr int32_t kRowBlock = 1000;
constexpr int32_t kSpectrumNoColumn = 0;
constexpr int32_t kTimestampColumn = 1;
constexpr int32_t kFirstQuantityColumn = 2;

// What a data item's quantity contributes to a row.
constexpr int32_t kSpectrumItem = -1;
constexpr int32_t kIgnoredItem = -2;

}  // namespace

TExporterGSF::TExporterGSF(TVeltanProject& veltanProject) : TExporterGeneric(veltanProject) {}

TExporterGSF::~TExporterGSF() { stopThread(); }

void TExporterGSF::Execute() {
  switch (runResults().calibrationState()) {
    case TCalibrationState::csNone:
      reportError("No DCF data found, unable to export to GSF.", TErrorKind::ekRefusedRun);
      return;
    case TCalibrationState::csUnreadable:
      reportError("The imported DCF calibration data is invalid. Export to GSF has failed.",
                  TErrorKind::ekRefusedRun);
      return;
    case TCalibrationState::csReady:
      break;
  }
  try {
    buildAndSave(*runResults().calibration());
  } catch (const OstraError& error) {  // other failures (memory) reach the worker's own report
    reportExportFailure(error);
  }
}

void TExporterGSF::buildAndSave(const TGammaTools& calibration) {
  TGSF gsf;
  gsf.gammaTools().copyFrom(calibration);
  addHeaders(gsf);
  addRowColumns(gsf);
  // The rows' spectra and gains are the run's, re-stabilised once for every
  // output; without spectra as rows the file keeps the plain scale.
  TGSF* rows = rowsAreSpectra() ? runResults().restabilizedRowsToLend(resultHooks(0.0f, 2.0f / 3)) : nullptr;
  fillTable(gsf, rows == nullptr);
  if (!rowsAreSpectra()) {
    gsf.gammaTools().setStabPar(0, 0.0f);
    gsf.gammaTools().setStabPar(1, 1.0f);
    save(gsf);
    return;
  }
  if (rows == nullptr) {  // no rows
    gsf.StoreA1InMPA();
    save(gsf);
    return;
  }
  gsf.gammaTools().copyFrom(rows->gammaTools());  // as the re-stabilisation left it
  gsf.tags() = rows->tags();
  // The file holds the run's spectra while it is written, and gives them
  // back however the writing ends.
  struct Borrowed {
    TGSF& owner;
    TGSF& file;
    ~Borrowed() { file.swapSpectra(owner); }
  } borrowed{*rows, gsf};
  gsf.swapSpectra(*rows);
  if (gsf.getSpectra().count() != gsf.rows()) {
    throw OstraError("The run's re-stabilised rows differ in number from the GSF file's rows.",
                     TErrorKind::ekInternalFault);
  }
  gsf.StoreA1InMPA();
  save(gsf);
}

void TExporterGSF::save(TGSF& gsf) {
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

void TExporterGSF::fillTable(TGSF& gsf, bool makeSpectra) {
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
  TRowSpectra made;
  int32_t r = 0;
  const auto& measurements = veltanProject().measurements();
  const size_t n = measurements.size();
  // Counted first, so that each column takes its memory once: grown row by
  // row, it would be copied into fresh pages again and again.
  const auto rowCount = static_cast<size_t>(std::count_if(
      measurements.begin(), measurements.end(), [this](const auto& measurement) { return isExportable(*measurement); }));
  for (TMPA_Column& column : columns) column.assign(rowCount, 0.0);
  const float progressTo = makeSpectra ? 2.0f / 3 : 1.0f;
  for (size_t i = 0; i < n; ++i) {
    if (r % kRowBlock == 0) notifyProgress(2.0f / 3 + (progressTo - 2.0f / 3) * static_cast<float>(i) / n);
    const TRecordMeasurement& measurement = *measurements[i];
    if (!isExportable(measurement)) continue;
    measurement.forEachItem([&](const TRecordData& item) {
      const int32_t role = roleOf(item.quantity());
      if (role >= 0) columns[role][r] = item.value();
    });
    if (makeSpectra) {
      // Every row gets a spectrum, so the list stays in step with the rows
      // even when no spectrum is required; each stays in the container until
      // the file is written.
      spectra.push_back(made.make(measurement, rowSpectrum(measurement)));
    }
    columns[kSpectrumNoColumn][r] = r;
    columns[kTimestampColumn][r] = measurement.timestamp();
    ++r;
  }
  gsf.data() = std::move(columns);
  gsf.tags().resize(r);
  if (!spectra.empty()) gsf.setSpectra(std::move(spectra));
}

}  // namespace ostra
