#include "export/exporter_html.h"

#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "export/gps_fix.h"
#include "export/text_file_writer.h"
#include "report/html_report.h"
#include "results/row_spectra.h"
#include "results/run_results.h"
#include "util/date_time.h"
#include "util/file_name.h"

namespace ostra {
namespace {

constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();
constexpr double kSecondsPerDay = 86400;
constexpr double kEarthRadiusMetres = 6371008.8;
constexpr double kDegree = 3.14159265358979323846 / 180;

// The layers the map can show besides the count rate: fit-result headers and
// their units.
constexpr std::pair<const char*, const char*> kLayers[] = {
    {"40-K", "Bq/kg"}, {"238-U", "Bq/kg"}, {"232-Th", "Bq/kg"}, {"dose_rate", "nGy/h"}};

// Great-circle distance of two positions in degrees, metres.
double distanceMetres(const TReportRow& a, const TReportRow& b) {
  const double dLat = (b.latitude - a.latitude) * kDegree;
  const double dLon = (b.longitude - a.longitude) * kDegree;
  const double h = std::sin(dLat / 2) * std::sin(dLat / 2) + std::cos(a.latitude * kDegree) *
                                                                 std::cos(b.latitude * kDegree) *
                                                                 std::sin(dLon / 2) * std::sin(dLon / 2);
  return 2 * kEarthRadiusMetres * std::asin(std::sqrt(std::min(1.0, h)));
}

void widen(double value, double& low, double& high) {
  if (!std::isfinite(value)) return;
  low = std::isnan(low) ? value : std::min(low, value);
  high = std::isnan(high) ? value : std::max(high, value);
}

}  // namespace

TExporterHTML::TExporterHTML(TVeltanProject& veltanProject) : TExporterGeneric(veltanProject) {}

TExporterHTML::~TExporterHTML() { stopThread(); }

void TExporterHTML::setImportLog(const TImportLog& log) {
  _report.files.clear();
  for (const TImportedFileLog& file : log.files)
    _report.files.push_back({file.name, file.lines, file.errors, 0, 0});
  _report.spectraPaused = log.spectraPaused;
  _report.pauses = log.pauses;
  _report.calibration = log.calibration;
}

void TExporterHTML::Execute() {
  TTextFileWriter file;
  if (!openOutputFile(file)) return;
  try {
    _report.title = fileNamePart(filename());
    const TCalibrationState calibration = runResults().calibrationState();
    // Named as the data files name it, else by its detector.
    if (_report.calibration.empty() && calibration == TCalibrationState::csReady) {
      _report.calibration = runResults().calibration()->detectorID();
    }
    if (calibration == TCalibrationState::csUnreadable) _report.calibration += " (unreadable)";
    // Fitted first: the rows' counts are read with their spectra then.
    const TRowResults* results = calibration == TCalibrationState::csReady && rowsAreSpectra()
                                     ? runResults().rowResults(resultHooks(0.0f, 2.0f / 3))
                                     : nullptr;
    readRows(runResults().rowCounts(resultHooks(2.0f / 3, 5.0f / 6)));
    readProject();
    findGaps();
    if (results != nullptr) addResults(*results);
    THtmlReport::write(_report, file.buffer(), [&file] { file.flushIfFull(); });
    file.close();
    notifyProgress(1.0f);
  } catch (const OstraError& error) {  // other failures (memory) reach the worker's own report
    reportError(TTextFileWriter::failureMessage(filename()) + " " + error.what());
  }
}

void TExporterHTML::readRows(const TRowCounts& counts) {
  _report.rows.clear();
  _report.sumSpectrum = counts.sumSpectrum();
  const std::vector<double>& totals = counts.totals();
  forEachExportable([](size_t index, size_t count) { return 5.0f / 6 + shareWalked(index, count) / 6; },
                    [&](const TRecordMeasurement& measurement) {
                      if (_report.rows.size() == totals.size()) {
                        throw OstraError("The run's row counts are fewer than the report's rows.",
                                         TErrorKind::ekInternalFault);
                      }
                      addRow(measurement, totals[_report.rows.size()]);
                    });
  _report.spectraExported = static_cast<int64_t>(_report.rows.size());
  _report.distanceMetres = 0;
  const TReportRow* previous = nullptr;
  for (const TReportRow& row : _report.rows) {
    if (!row.hasPosition()) continue;
    if (previous != nullptr) _report.distanceMetres += distanceMetres(*previous, row);
    previous = &row;
  }
}

void TExporterHTML::addRow(const TRecordMeasurement& measurement, double total) {
  TReportRow row;
  row.time = measurement.timestamp();
  const TGpsFix fix(measurement);
  row.longitude = fix.hasPosition() ? fix.longitude() : kNoValue;
  row.latitude = fix.hasPosition() ? fix.latitude() : kNoValue;
  row.height = fix.hasHeight() ? fix.height() : kNoValue;
  row.liveTime = TRowSpectra::liveTimeOf(measurement);
  row.gain = kNoValue;
  row.countRate = row.liveTime > 0 ? total / row.liveTime : kNoValue;
  _report.rows.push_back(row);
}

void TExporterHTML::readProject() {
  for (TReportFile& file : _report.files) file.firstTime = file.lastTime = kNoValue;
  _report.spectraImported = 0;
  int64_t readings = 0;
  _report.satellitesMin = _report.satellitesMax = kNoValue;
  _report.hdopMin = _report.hdopMax = kNoValue;
  for (const auto& measurement : veltanProject().measurements()) {
    const auto index = static_cast<size_t>(measurement->fileNr());
    if (index < _report.files.size()) {
      widen(measurement->timestamp(), _report.files[index].firstTime, _report.files[index].lastTime);
    }
    // Spectra carry the GPS readings resampled onto them; the GPS's own lines do not.
    if (measurement->anyItem(
            [this](const TRecordData& item) { return roleOf(item.quantity()) == ItemRole::kSpectrum; })) {
      ++_report.spectraImported;
    } else if (readGpsLine(*measurement)) {
      ++readings;
    }
  }
  _report.gpsReadingsPerSpectrum =
      readings > 0 && !_report.rows.empty() ? static_cast<double>(readings) / _report.rows.size() : kNoValue;
}

bool TExporterHTML::readGpsLine(const TRecordMeasurement& measurement) {
  bool gps = false;
  measurement.forEachItem([&](const TRecordData& item) {
    const ItemRole role = roleOf(item.quantity());
    if (role == ItemRole::kNone || role == ItemRole::kSpectrum) return;
    gps = true;
    if (role == ItemRole::kSatellites) widen(item.value(), _report.satellitesMin, _report.satellitesMax);
    if (role == ItemRole::kHdop) widen(item.value(), _report.hdopMin, _report.hdopMax);
  });
  return gps;
}

// Looked up once per quantity: a survey holds several GPS lines a spectrum.
TExporterHTML::ItemRole TExporterHTML::roleOf(const TRecordQuantity* quantity) {
  const auto [found, isNew] = _itemRoles.emplace(quantity, ItemRole::kNone);
  if (!isNew || quantity == nullptr) return found->second;
  if (quantity->isRawSpectrum()) {
    found->second = ItemRole::kSpectrum;
  } else if (quantity->sensor() != nullptr && quantity->sensor()->classID() == "GPS") {
    const std::string& label = quantity->qLabel();
    found->second = label == "noSat"  ? ItemRole::kSatellites
                    : label == "hDOP" ? ItemRole::kHdop
                                      : ItemRole::kGps;
  }
  return found->second;
}

void TExporterHTML::findGaps() {
  _report.gaps.clear();
  for (size_t r = 1; r < _report.rows.size(); ++r) {
    const TReportRow& before = _report.rows[r - 1];
    const TReportRow& after = _report.rows[r];
    if ((after.time - before.time) * kSecondsPerDay > _report.maxGapSeconds) {
      _report.gaps.push_back(TReportGap{before.time, after.time});
    }
  }
}

void TExporterHTML::addResults(const TRowResults& results) {
  _report.blocksAccepted = results.blocksAccepted();
  _report.blocksRejected = results.blocksRejected();
  std::vector<size_t> columns;
  _report.layers.clear();
  for (const auto& [name, unit] : kLayers) {
    const size_t column = results.columnOf(name);
    if (column == results.headers().size()) continue;
    columns.push_back(column);
    _report.layers.push_back(TReportLayer{name, unit, std::vector<double>(_report.rows.size(), kNoValue)});
  }
  const size_t rows = std::min(results.rows(), _report.rows.size());
  for (size_t r = 0; r < rows; ++r) {
    _report.rows[r].gain = results.gain(r);
    const double* values = results.results(r);
    for (size_t l = 0; l < columns.size(); ++l) _report.layers[l].values[r] = values[columns[l]];
  }
}

}  // namespace ostra
