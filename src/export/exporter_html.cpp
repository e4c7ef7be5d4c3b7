/*
 * Builds the data of the run's HTML report and hands it to THtmlReport, which writes the page
 * through a buffered writer. setImportLog must run before Execute: it fills the per-file list that
 * readProject later gives first and last times. Execute gets the fit results first when a
 * calibration is ready and the rows are spectra. It then reads the row counts into rows, walks the
 * project for file times and GPS coverage, and adds gains, element layers, resolution and the
 * model check. All of it accumulates in _report, and roleOf caches each quantity's role in
 * _itemRoles across the walks.
 */
#include "export/exporter_html.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "export/text_file_writer.h"
#include "gammatools/gamma_types.h"
#include "model/gps_fix.h"
#include "report/html_report.h"
#include "report/value_range.h"
#include "results/row_spectra.h"
#include "results/run_results.h"
#include "util/date_time.h"
#include "util/file_name.h"
#include "util/number_text.h"

namespace ostra {
namespace {

// NaN marks a value the report lacks; rows start with it for position, height, temperature, dead
// time, gain and count rate.
constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();
constexpr double kEarthRadiusMetres = 6371008.8;
// Radians per degree: 180 * kDegree is pi.
constexpr double kDegree = 3.14159265358979323846 / 180;

// The layers the map can show besides the count rate: fit-result headers and
// their units. Radon is there when the calibration has its standard spectrum.
constexpr std::pair<const char*, const char*> kLayers[] = {
    {"40-K", "Bq/kg"}, {"238-U", "Bq/kg"}, {"232-Th", "Bq/kg"}, {"222-Rn", "Bq/m³"}, {"dose_rate", "nGy/h"}};

// Great-circle distance of two positions in degrees, metres.
double distanceMetres(const TReportRow& a, const TReportRow& b) {
  // Haversine formula on the mean Earth radius: a one-degree step in latitude gives 2 * 6371008.8
  // * asin(sin(0.5°)), about 111195 m.
  const double dLat = (b.latitude - a.latitude) * kDegree;
  const double dLon = (b.longitude - a.longitude) * kDegree;
  const double h = std::sin(dLat / 2) * std::sin(dLat / 2) + std::cos(a.latitude * kDegree) *
                                                                 std::cos(b.latitude * kDegree) *
                                                                 std::sin(dLon / 2) * std::sin(dLon / 2);
  // The clamp keeps rounding from pushing h past 1, where asin would return NaN.
  return 2 * kEarthRadiusMetres * std::asin(std::sqrt(std::min(1.0, h)));
}

// A temperature sensor's quantity: its label names a temperature and its
// unit is one of degrees.
bool isTemperature(const TRecordQuantity& quantity) {
  // The label is matched case-insensitively but the unit is not: "Temperature" in "°C" qualifies,
  // "TEMP" in "K" does not.
  std::string label = quantity.qLabel();
  std::transform(label.begin(), label.end(), label.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return label.find("temp") != std::string::npos && quantity.qUnit() != nullptr &&
         quantity.qUnit()->uLabel().find("C") != std::string::npos;
}

// How the rows' concentrations were made, for the reader of the report.
std::string processingText(const TRowResults& results, const TProcessingProfile* profile) {
  // With a half window of 5 the text says "10 spectra".
  std::string text = "Concentrations of each spectrum: a linear fit weighted by the model of the " +
                     std::to_string(2 * results.halfWindow()) + " spectra around it; cosmic term ";
  // A profile that fits the cosmic term takes precedence; otherwise a finite cosmic factor means
  // some rows had counts above the last channel.
  if (profile != nullptr && profile->cosmic() == TCosmicSource::csFit) {
    text += "fitted with the rest.";
  } else if (std::isfinite(results.cosmicPerCountRate())) {
    text += "from the spectrometer's counts above its last channel (" +
            std::to_string(results.rowsWithCosmicCounts()) + " rows, k = " + formatFixed(results.cosmicPerCountRate(), 4) +
            " per count per second), elsewhere from the model of the spectra around.";
  } else {
    text += "from the model of the spectra around.";
  }
  // Without a profile the text ends here and no height-correction counts are given.
  if (profile == nullptr) return text + " The values are apparent: at the detector, with the aircraft's background.";
  // The total is the corrected plus uncorrected rows: with 900 corrected and 100 not, the text
  // reads "100 of 1000 rows".
  text += " Processing profile: aircraft background removed, K, U and Th corrected to " +
          formatFixed(profile->nominalHeight(), 0) + " m (effective height at standard temperature and pressure), in " +
          (profile->units() == TReportingUnits::ruPpm ? "% K, ppm eU and ppm eTh" : "Bq/kg") + "; " +
          std::to_string(results.rowsNotHeightCorrected()) + " of " +
          std::to_string(results.rowsHeightCorrected() + results.rowsNotHeightCorrected()) +
          " rows had no height or one outside " + formatFixed(profile->lowestHeight(), 0) + " to " +
          formatFixed(profile->highestHeight(), 0) + " m and got no corrected values.";
  return text;
}

}  // namespace

TExporterHTML::TExporterHTML(TVeltanProject& veltanProject) : TExporterGeneric(veltanProject) {}

TExporterHTML::~TExporterHTML() { stopThread(); }

// The two zeros are the file's first and last times, which readProject overwrites on its walk of
// the project.
void TExporterHTML::setImportLog(const TImportLog& log) {
  _report.files.clear();
  for (const TImportedFileLog& file : log.files) {
    _report.files.push_back(
        {file.name, file.lines, file.errors, 0, 0, file.aborted, file.incompleteLastLine});
  }
  _report.spectraPaused = log.spectraPaused;
  _report.pauses = log.pauses;
  _report.calibration = log.calibration;
}

void TExporterHTML::Execute() {
  TTextFileWriter file;
  // When the file cannot be opened nothing is built or written.
  if (!openOutputFile(file)) return;
  try {
    _report.title = fileNamePart(filename());
    _report.system = veltanProject().system().hostName();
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
    // Rows come before readProject and addResults: the first divides GPS readings by the row
    // count, the second sizes its layers by it.
    readRows(runResults().rowCounts(resultHooks(2.0f / 3, 5.0f / 6)));
    readProject();
    if (results != nullptr) {
      addResults(*results);
      addResolution(*runResults().resolution(resultHooks(0.0f, 2.0f / 3)));
      addModelCheck(*runResults().modelCheck(resultHooks(0.0f, 2.0f / 3)));
    }
    // The callback lets the writer flush whenever its buffer passes the limit, so the page is
    // never held whole in memory.
    THtmlReport::write(_report, file.buffer(), [&file] { file.flushIfFull(); });
    // Only close() reports a failed final write or close; the destructor drops unwritten data.
    file.close();
    notifyProgress(1.0f);
  } catch (const OstraError& error) {  // other failures (memory) reach the worker's own report
    reportExportFailure(error);
  }
}

void TExporterHTML::readRows(const TRowCounts& counts) {
  _report.rows.clear();
  _report.sumSpectrum = counts.sumSpectrum();
  const std::vector<double>& totals = counts.totals();
  _report.rows.reserve(totals.size());
  // The first lambda places this walk's progress at 5/6 of the export plus a sixth of the share
  // walked.
  forEachExportable([](size_t index, size_t count) { return 5.0f / 6 + shareWalked(index, count) / 6; },
                    [&](const TRecordMeasurement& measurement) {
                      // Rows are matched to totals by position, so more exportable rows than
                      // totals cannot be paired.
                      if (_report.rows.size() == totals.size()) {
                        throw OstraError("The run's row counts are fewer than the report's rows.",
                                         TErrorKind::ekInternalFault);
                      }
                      // The k-th row takes totals[k], since rows.size() is its index before the
                      // push.
                      addRow(measurement, totals[_report.rows.size()]);
                    });
  _report.spectraExported = static_cast<int64_t>(_report.rows.size());
  _report.distanceMetres = 0;
  const TReportRow* previous = nullptr;
  // Distance sums the legs between consecutive rows that have a position, skipping rows without
  // one; a single positioned row gives 0.
  for (const TReportRow& row : _report.rows) {
    if (!row.hasPosition()) continue;
    if (previous != nullptr) _report.distanceMetres += distanceMetres(*previous, row);
    previous = &row;
  }
}

void TExporterHTML::addRow(const TRecordMeasurement& measurement, double total) {
  TReportRow row;
  row.time = measurement.timestamp();
  // Longitude and latitude are both set or both NaN, from the one hasPosition test.
  const TGpsFix fix(measurement);
  row.longitude = fix.hasPosition() ? fix.longitude() : kNoValue;
  row.latitude = fix.hasPosition() ? fix.latitude() : kNoValue;
  row.height = fix.hasHeight() ? fix.height() : kNoValue;
  row.liveTime = TRowSpectra::liveTimeOf(measurement);
  double realTime = kNoValue;
  row.temperature = kNoValue;
  // When a measurement has several real-time or temperature items, the last one visited sets the
  // value.
  measurement.forEachItem([&](const TRecordData& item) {
    const ItemRole role = roleOf(item.quantity());
    if (role == ItemRole::kRealTime) realTime = item.value();
    if (role == ItemRole::kTemperature) {
      row.temperature = item.value();
      // qUnit() is not null here: roleOf gives kTemperature only after isTemperature saw a unit.
      if (_report.temperatureUnit.empty()) _report.temperatureUnit = item.quantity()->qUnit()->uLabel();
    }
  });
  // With 0.9 s live and 1.0 s real time the dead time is 0.1; a missing or zero real time leaves
  // NaN.
  row.deadTime = realTime > 0 ? 1 - row.liveTime / realTime : kNoValue;
  // The detector is named after the first row whose spectrum has a sensor; later rows do not
  // change it.
  if (_report.detector.empty()) {
    const TRecordDataArray* spectrum = rowSpectrum(measurement);
    if (spectrum != nullptr && spectrum->quantity()->sensor() != nullptr) {
      _report.detector = spectrum->quantity()->sensor()->eId();
    }
  }
  // Stays NaN unless addResults has a result for this row.
  row.gain = kNoValue;
  // 900 counts over 0.9 s live time give 1000 counts per second.
  row.countRate = row.liveTime > 0 ? total / row.liveTime : kNoValue;
  _report.rows.push_back(row);
}

void TExporterHTML::readProject() {
  // Files are reset to NaN so widenRange starts from no range; the same goes for the satellite and
  // hDOP ranges.
  for (TReportFile& file : _report.files) file.firstTime = file.lastTime = kNoValue;
  _report.spectraImported = 0;
  int64_t readings = 0;
  _report.satellitesMin = _report.satellitesMax = kNoValue;
  _report.gpsTimes.clear();
  _report.hdopMin = _report.hdopMax = kNoValue;
  for (const auto& measurement : veltanProject().measurements()) {
    // Measurements whose file number lies outside the import log's list add no times.
    const auto index = static_cast<size_t>(measurement->fileNr());
    if (index < _report.files.size()) {
      widenRange(measurement->timestamp(), _report.files[index].firstTime, _report.files[index].lastTime);
    }
    // Spectra carry the GPS readings resampled onto them; the GPS's own lines do not.
    if (measurement->anyItem(
            [this](const TRecordData& item) { return roleOf(item.quantity()) == ItemRole::kSpectrum; })) {
      ++_report.spectraImported;
    } else if (readGpsLine(*measurement)) {
      ++readings;
      _report.gpsTimes.push_back(measurement->timestamp());
    }
  }
  // Sorted ascending, since the walk follows the project's measurement order.
  std::sort(_report.gpsTimes.begin(), _report.gpsTimes.end());
  _report.gpsTimes.shrink_to_fit();  // held while the page is written
  // 3600 GPS lines for 1800 rows give 2 readings per spectrum; no readings or no rows leave NaN.
  _report.gpsReadingsPerSpectrum =
      readings > 0 && !_report.rows.empty() ? static_cast<double>(readings) / _report.rows.size() : kNoValue;
}

bool TExporterHTML::readGpsLine(const TRecordMeasurement& measurement) {
  bool gps = false;
  measurement.forEachItem([&](const TRecordData& item) {
    const ItemRole role = roleOf(item.quantity());
    // The line counts as GPS when any item is a GPS reading, a satellite count or an hDOP.
    if (role != ItemRole::kGps && role != ItemRole::kSatellites && role != ItemRole::kHdop) return;
    gps = true;
    if (role == ItemRole::kSatellites) widenRange(item.value(), _report.satellitesMin, _report.satellitesMax);
    if (role == ItemRole::kHdop) widenRange(item.value(), _report.hdopMin, _report.hdopMax);
  });
  return gps;
}

// Looked up once per quantity: a survey holds several GPS lines a spectrum.
TExporterHTML::ItemRole TExporterHTML::roleOf(const TRecordQuantity* quantity) {
  // Each distinct quantity pointer is classified once; later lookups return the cached role.
  const auto known = _itemRoles.find(quantity);
  if (known != _itemRoles.end()) return known->second;
  // kNone is stored first so a null or unmatched quantity is cached too and never classified
  // again.
  const auto found = _itemRoles.emplace(quantity, ItemRole::kNone).first;
  if (quantity == nullptr) return found->second;
  const std::string& label = quantity->qLabel();
  // Checks run in order: a raw spectrum wins over a GPS sensor, which wins over the "Realtime"
  // label and then the temperature test.
  if (quantity->isRawSpectrum()) {
    found->second = ItemRole::kSpectrum;
  } else if (quantity->sensor() != nullptr && quantity->sensor()->classID() == "GPS") {
    // On a GPS sensor only the exact labels "noSat" and "hDOP" are told apart; any other label is
    // a plain GPS reading.
    found->second = label == "noSat"  ? ItemRole::kSatellites
                    : label == "hDOP" ? ItemRole::kHdop
                                      : ItemRole::kGps;
  } else if (label == "Realtime") {
    found->second = ItemRole::kRealTime;
  } else if (isTemperature(*quantity)) {
    found->second = ItemRole::kTemperature;
  }
  return found->second;
}

void TExporterHTML::addResults(const TRowResults& results) {
  // The profile may be null, which processingText turns into the apparent-values text.
  _report.processing = processingText(results, runResults().profile());
  _report.blocksAccepted = results.blocksAccepted();
  _report.blocksRejected = results.blocksRejected();
  _report.gainSteps.clear();
  for (const TGainStep& step : results.gainSteps()) {
    _report.gainSteps.push_back({static_cast<size_t>(step.row), static_cast<size_t>(step.firstRow),
                                 static_cast<size_t>(step.endRow), step.gainBefore, step.gainAfter});
  }
  std::vector<size_t> columns;
  _report.layers.clear();
  std::vector<size_t> errorColumns;
  // Layer l of _report.layers always pairs with columns[l] and errorColumns[l], since all three
  // grow together.
  for (const auto& [name, unit] : kLayers) {
    const size_t column = results.columnOf(name);
    // A layer the fit does not produce is left out: with no "222-Rn" header the map has no radon
    // layer.
    if (column == results.headers().size()) continue;
    columns.push_back(column);
    // The error column of "40-K" is "S 40-K"; when absent the layer's errors stay NaN.
    errorColumns.push_back(results.columnOf(std::string("S ") + name));
    // Every layer starts with one NaN per report row, so rows beyond the fit's keep no value.
    const std::vector<double> none(_report.rows.size(), kNoValue);
    _report.layers.push_back(TReportLayer{name, unit, none, none});
  }
  // Only rows present in both lists are filled.
  const size_t rows = std::min(results.rows(), _report.rows.size());
  for (size_t r = 0; r < rows; ++r) {
    _report.rows[r].gain = results.gain(r);
    const double* values = results.results(r);
    for (size_t l = 0; l < columns.size(); ++l) {
      _report.layers[l].values[r] = values[columns[l]];
      if (errorColumns[l] < results.headers().size()) _report.layers[l].errors[r] = values[errorColumns[l]];
    }
  }
}

void TExporterHTML::addModelCheck(const TModelCheck& check) {
  _report.modelCheck.clear();
  for (const TModelCheckSample& group : check.groups()) {
    _report.modelCheck.push_back({group.from, group.to, group.deviancePerDof});
  }
}

void TExporterHTML::addResolution(const TResolutionTrack& track) {
  _report.resolution.clear();
  for (const TResolutionSample& group : track.groups()) {
    TReportResolution stretch;
    stretch.from = group.from;
    stretch.to = group.to;
    for (int peak = 0; peak < TResolutionSample::kPeaks; ++peak)
      stretch.fwhmPercent[peak] = group.fwhmPercent[peak];
    _report.resolution.push_back(stretch);
  }
  for (int peak = 0; peak < TResolutionSample::kPeaks; ++peak) {
    _report.referenceFwhmPercent[peak] = track.reference().fwhmPercent[peak];
  }
  // The scale's last bin gathers everything above it: not a bin to draw.
  const std::vector<double>& sum = track.energySum();
  // The guard keeps end() - 1 from running on an empty sum.
  _report.energySpectrum.assign(sum.begin(), sum.empty() ? sum.end() : sum.end() - 1);
  _report.energyOffsetKeV = 0;
  _report.energyBinKeV = kEnergyBinKeV;
}

}  // namespace ostra
