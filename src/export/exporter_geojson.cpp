/*
 * Writes the exportable measurements as a GeoJSON FeatureCollection. Execute opens the file and
 * asks readsCalibration whether rows get fit results. nameProperties then builds every property
 * name once, the header (with "processing" when there are results) is written, and writeFeatures
 * appends one feature per exportable measurement to the writer's buffer. appendFeature and
 * appendResults take names from _names with one running index, so the order in which
 * nameProperties builds the names must match the order in which properties are written. Result
 * rows are looked up by the count of features written so far.
 */
#include "export/exporter_geojson.h"

#include <cmath>
#include <functional>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "gammatools/nuclide_codes.h"
#include "model/gps_fix.h"
#include "util/date_time.h"
#include "util/json.h"
#include "util/number_text.h"

namespace ostra {
namespace {

constexpr char kType[] = "{\"type\":\"FeatureCollection\",";
constexpr char kFeatures[] = "\"features\":[\n";
constexpr char kFooter[] = "\n]}\n";
constexpr char kFeatureSeparator[] = ",\n";
// Written as null.
constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

// JSON has no literal for NaN or infinity, so they become null; kNoValue relies on this path to
// write null.
void appendNumber(std::string& out, double value) {
  if (std::isfinite(value)) {
    appendShortest(out, value);
  } else {
    out += "null";
  }
}

// A row without a position gets "geometry": null rather than being left out, so each exportable
// row stays one feature.
void appendGeometry(std::string& out, const TGpsFix& fix) {
  if (!fix.hasPosition()) {
    out += "null";
    return;
  }
  out += "{\"type\":\"Point\",\"coordinates\":[";
  appendShortest(out, fix.longitude());
  out += ',';
  appendShortest(out, fix.latitude());
  // RFC 7946's third position is an altitude: the receiver's height above
  // mean sea level, not the height above ground, which stays a property.
  if (fix.hasHeightMSL()) {
    out += ',';
    appendShortest(out, fix.heightMSL());
  }
  out += "]}";
}

// "40-K":v,"238-U":v,"232-Th":v and, with `radon`, "222-Rn":v.
void appendElements(std::string& out, const std::function<double(int32_t)>& valueOf, bool radon) {
  // The order is fixed (K, U, Th, then Rn when asked), so the same keys appear in the same order
  // in every object.
  std::vector<int32_t> codes = {kPotassium40, kUranium238, kThorium232};
  if (radon) codes.push_back(kRadon222);
  for (size_t i = 0; i < codes.size(); ++i) {
    if (i > 0) out += ',';
    out += '"';
    out += nuclideCodeToName(codes[i]);
    out += "\":";
    appendShortest(out, valueOf(codes[i]));
  }
}

}  // namespace

TExporterGeoJSON::TExporterGeoJSON(TVeltanProject& veltanProject) : TExporterGeneric(veltanProject) {}

TExporterGeoJSON::~TExporterGeoJSON() { stopThread(); }

void TExporterGeoJSON::Execute() {
  TTextFileWriter file;
  if (!openOutputFile(file)) return;
  try {
    // With results, their work takes progress from 0 to 2/3 and the features start at 2/3;
    // without, the features take the whole 0 to 1.
    float progressFrom = 0;
    if (readsCalibration()) {
      _results = runResults().rowResults(resultHooks(0.0f, 2.0f / 3));
      progressFrom = 2.0f / 3;
    }
    // This must follow the results step, because the result headers and "Stab" are named only when
    // _results is set.
    nameProperties();
    file.append(kType);
    // appendProcessing ends with "}," so kFeatures can follow it directly.
    if (_results) appendProcessing(file.buffer());
    file.append(kFeatures);
    writeFeatures(file, progressFrom);
    file.append(kFooter);
    file.close();
  } catch (const OstraError& error) {  // other failures (memory) reach the worker's own report
    reportExportFailure(error);
  }
}

bool TExporterGeoJSON::readsCalibration() {
  // Checked first, so rows that are not spectra never ask runResults for a calibration state.
  if (!rowsAreSpectra()) return false;
  switch (runResults().calibrationState()) {
    case TCalibrationState::csNone:
      return false;
    case TCalibrationState::csUnreadable:
      // An unreadable calibration is reported but does not end the export: the file is still
      // written with the quantities alone.
      reportError("The imported DCF calibration data is invalid; the GeoJSON file holds no concentrations.",
                  TErrorKind::ekBadInput);
      return false;
    case TCalibrationState::csReady:
      break;
  }
  return true;
}

void TExporterGeoJSON::appendProcessing(std::string& out) {
  const TProcessingProfile* profile = runResults().profile();
  out += "\"processing\":{\"concentrations\":\"";
  // The values count as "corrected" only when the run has a processing profile.
  out += profile != nullptr ? "corrected" : "apparent";
  out += "\",\"estimator\":\"weighted least squares, weights from the model of the neighbouring spectra\","
         "\"neighbours_per_side\":";
  appendShortest(out, static_cast<double>(_results->halfWindow()));
  out += ",\"cosmic\":\"";
  const bool counts = std::isfinite(_results->cosmicPerCountRate());
  // Source of the cosmic term: "fit" when the profile fits it, else "counts" when a finite
  // count-rate factor exists, else "running".
  out += profile != nullptr && profile->cosmic() == TCosmicSource::csFit ? "fit" : counts ? "counts" : "running";
  out += "\",\"cosmic_per_count_rate\":";
  // The factor may be NaN, which appendNumber writes as null.
  appendNumber(out, _results->cosmicPerCountRate());
  out += ",\"rows_cosmic_from_counts\":";
  appendShortest(out, static_cast<double>(_results->rowsWithCosmicCounts()));
  // Height, attenuation, background, units and the height-correction counts exist only with a
  // profile.
  if (profile != nullptr) {
    out += ",\"nominal_height_m\":";
    appendShortest(out, profile->nominalHeight());
    out += ",\"height_range_m\":[";
    appendShortest(out, profile->lowestHeight());
    out += ',';
    appendShortest(out, profile->highestHeight());
    out += "],\"attenuation_per_m\":{";
    appendElements(out, [profile](int32_t code) { return profile->attenuation(code); }, false);
    out += "},\"aircraft_background\":{";
    appendElements(out, [profile](int32_t code) { return profile->aircraftBackground(code); }, true);
    out += "},\"units\":\"";
    out += profile->units() == TReportingUnits::ruPpm ? "ppm" : "Bq/kg";
    out += "\",\"rows_height_corrected\":";
    appendShortest(out, static_cast<double>(_results->rowsHeightCorrected()));
    out += ",\"rows_not_height_corrected\":";
    appendShortest(out, static_cast<double>(_results->rowsNotHeightCorrected()));
  }
  out += "},";
}

void TExporterGeoJSON::nameProperties() {
  // Cleared and rebuilt on each run, so a second start does not stack names from the first.
  _scalarQuantities.clear();
  for (TRecordQuantity* quantity : exportedQuantities()) {
    // Spectra get no property of their own; a row's spectrum only feeds total_counts.
    if (!quantity->isSpectrum()) _scalarQuantities.push_back(quantity);
  }
  // The cells are built from _scalarQuantities, so cell column k belongs to _scalarQuantities[k]
  // and to its name.
  _cells = std::make_unique<TRowCells>(_scalarQuantities, exportedSets());

  // The names of the tool's own properties come first, so that a quantity
  // never takes one of them.
  std::vector<std::string> own = {"time", "timestamp", "total_counts"};
  if (_results) {
    own.push_back("Stab");
    own.insert(own.end(), _results->headers().begin(), _results->headers().end());
  }
  // Per name, the suffix to try next: every smaller one is taken already, so
  // a thousand quantities of one name cost a thousand tries, not a million.
  std::unordered_set<std::string> taken;
  std::unordered_map<std::string, int> nextSuffix;
  std::vector<std::string> unique;
  auto take = [&taken, &nextSuffix](const std::string& name) {
    // Example: "a" three times gives "a", "a 2", "a 3"; if a heading "a 2" was taken earlier, the
    // loop skips to "a 3".
    if (taken.insert(name).second) return name;
    int& n = nextSuffix.try_emplace(name, 2).first->second;
    std::string text = name + " " + std::to_string(n);
    while (!taken.insert(text).second) text = name + " " + std::to_string(++n);
    // Stepped past the suffix just used, so the next duplicate of this name starts at the first
    // untried one.
    ++n;
    return text;
  };
  // Own names are taken first and so keep their plain text; a quantity that collides with one gets
  // the suffix.
  for (const std::string& name : own) unique.push_back(take(name));
  std::vector<std::string> headings;
  for (const TRecordQuantity* quantity : _scalarQuantities) headings.push_back(take(columnHeading(*quantity)));
  // Property order: time, timestamp, the quantities, then the rest.
  unique.insert(unique.begin() + 2, headings.begin(), headings.end());
  _names.clear();
  for (const std::string& name : unique) _names.push_back("\"" + json::escapeText(name) + "\":");
}

void TExporterGeoJSON::writeFeatures(TTextFileWriter& file, float progressFrom) {
  size_t row = 0;
  forEachExportable(
      [progressFrom](size_t index, size_t count) { return progressFrom + (1 - progressFrom) * shareWalked(index, count); },
      [&](const TRecordMeasurement& measurement) {
        // The separator goes before every feature but the first, so features are comma-joined with
        // one per line.
        if (row > 0) file.append(kFeatureSeparator);
        // row is both the feature's index and its row in _results; it counts only exportable
        // measurements.
        appendFeature(file.buffer(), measurement, row++);
        file.flushIfFull();
      });
  // Sent at the end because forEachExportable reports only before each thousandth measurement,
  // never the final 1.
  notifyProgress(1.0f);
}

void TExporterGeoJSON::appendFeature(std::string& out, const TRecordMeasurement& measurement, size_t row) {
  out += "{\"type\":\"Feature\",\"geometry\":";
  appendGeometry(out, TGpsFix(measurement));
  out += ",\"properties\":{";
  size_t name = 0;
  out += _names[name++];
  // A time stamp outside the calendar's years gets null instead of an ISO text.
  if (isCalendarDate(measurement.timestamp())) {
    out += '"';
    appendIsoDateTime(out, measurement.timestamp(), true);
    out += "\",";
  } else {
    out += "null,";  // an ISO 8601 text has a four-digit year
  }
  out += _names[name++];
  appendNumber(out, measurement.timestamp());
  // Reads this measurement's cells, which the loop below turns into properties in column order.
  _cells->read(measurement);
  for (size_t column = 0; column < _scalarQuantities.size(); ++column) {
    const TRowCells::Cell& cell = (*_cells)[column];
    out += ',';
    out += _names[name++];
    // A cell is written only when it is filled with a single value; an empty cell or one holding
    // an array is null.
    appendNumber(out, cell.filled && cell.array == nullptr ? cell.value : kNoValue);
  }
  out += ',';
  out += _names[name++];
  const TRecordDataArray* spectrum = rowSpectrum(measurement);
  // A row without a spectrum gets total_counts null.
  appendNumber(out, spectrum != nullptr ? totalCounts(*spectrum) : kNoValue);
  if (_results) appendResults(out, row, name);
  out += "}}";
}

double TExporterGeoJSON::totalCounts(const TRecordDataArray& spectrum) {
  const TChannelSpan channels = storedChannels(spectrum, _channels);
  double total = 0;
  // Summed in double whatever the stored channel type.
  for (size_t k = 0; k < channels.count; ++k) total += channels.values[k];
  return total;
}

void TExporterGeoJSON::appendResults(std::string& out, size_t row, size_t& name) {
  // The rows of the container are the exportable measurements, in order.
  out += ',';
  out += _names[name++];
  // The gain is written first, matching "Stab" being named before the result headers.
  appendNumber(out, _results->gain(row));
  const double* values = _results->results(row);
  // One value is read per result header, in header order.
  for (size_t column = 0; column < _results->headers().size(); ++column) {
    out += ',';
    out += _names[name++];
    appendNumber(out, values[column]);
  }
}

}  // namespace ostra
