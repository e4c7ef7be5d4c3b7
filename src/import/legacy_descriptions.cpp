/*
 * Builds the compact JSON text of three sensor description lines: two fixed ones from constant
 * tables, and one derived from the members of a given "v" object. Each line is "[" plus one sensor
 * object plus "]". TJSONObjectWriter writes the objects, and nested writers are opened on
 * `member()` for sensorConfig and its parts. appendArray writes one measure object per table row
 * or "v" member. The code closes each nested writer before its parent writes its next member. The
 * two fixed lines are built on first call and kept in function-local statics; the external line is
 * built anew on each call.
 */
#include "import/legacy_descriptions.h"

#include <string_view>

#include "util/json_object_writer.h"

namespace ostra {
namespace {

// Appends a JSON array with one element per row, written by `appendRow`.
template <typename Rows, typename AppendRow>
void appendArray(std::string& out, const Rows& rows, AppendRow appendRow) {
  // The comma goes before every row but the first, so three rows give "[a,b,c]" and no rows give
  // "[]".
  out += '[';
  bool first = true;
  for (const auto& row : rows) {
    if (!first) out += ',';
    first = false;
    appendRow(out, row);
  }
  out += ']';
}

// ---- The STABSPECTRO description --------------------------------------------

enum class TRange { kNone, kFull, kLowOnly };

// One row of the STABSPECTRO measure table, written by appendStabQuantity in table order.
struct TStabQuantity {
  const char* label;
  const char* descriptor;
  const char* type;
  const char* unit;
  const char* unitEx;
  // kNone writes neither bound, kLowOnly writes only "measureLow":0, and kFull writes both
  // "measureLow" and "measureHigh".
  TRange range;
  const char* precision;  // measureResolution and measureAccuracy
  // Set on the eight nuclide concentration and uncertainty rows, which then carry
  // "synchronisation_method":0.
  bool hasSyncMethod;
};

// The nuclide labels here match the member names fixBoreholeMeasurement writes into "v" in place
// of AConc/SConc.
constexpr TStabQuantity kStabQuantities[] = {
    {"Depth", "Depthofmeasurement", "number", "s", "meter(m)", TRange::kFull, "0.01", false},
    {"Livetime", "Timethesensoractuallymeasured", "number", "s", "second(s)", TRange::kFull,
     "0.001", false},
    {"Realtime", "Timethemeasurementtook", "number", "s", "second(s)", TRange::kFull, "0.001",
     false},
    {"Total", "Totalcountsinsidethespectrum", "number", "cnts", "count(s)", TRange::kFull, "1",
     false},
    {"Cosmics", "Detectedcountsabovethelastchannel", "number", "cnts", "count(s)", TRange::kFull,
     "1", false},
    {"K40", "Activityconcentrationsforpotassium-40", "array", "Bq/kg", "Bequerelperkilogram",
     TRange::kNone, "0.001", true},
    {"sK40", "Uncertaintyofactivityconcentrationsforpotassium-40", "array", "Bq/kg",
     "Bequerelperkilogram", TRange::kNone, "0.001", true},
    {"U238", "Activityconcentrationsforuranium-238", "array", "Bq/kg", "Bequerelperkilogram",
     TRange::kNone, "0.001", true},
    {"sU238", "Uncertaintyofactivityconcentrationsforuranium-238", "array", "Bq/kg",
     "Bequerelperkilogram", TRange::kNone, "0.001", true},
    {"Th232", "Activityconcentrationsforthorium-232", "array", "Bq/kg", "Bequerelperkilogram",
     TRange::kNone, "0.001", true},
    {"sTh232", "Uncertaintyofactivityconcentrationsforthorium-232", "array", "Bq/kg",
     "Bequerelperkilogram", TRange::kNone, "0.001", true},
    {"Cs137", "Activityconcentrationsforcesium-137", "array", "Bq/kg", "Bequerelperkilogram",
     TRange::kNone, "0.001", true},
    {"sCs137", "Uncertaintyofactivityconcentrationsforcesium-137", "array", "Bq/kg",
     "Bequerelperkilogram", TRange::kNone, "0.001", true},
    {"A1", "A1stabilizationparameter", "number", "", "", TRange::kNone, "0.01", false},
    {"Q", "Qualityoffitindication", "number", "", "", TRange::kLowOnly, "0.001", false},
    {"StabSpectrum", "Astabilizedgamma-rayspectrum", "array", "cnts", "count(s)", TRange::kFull,
     "0.001", false},
};

// The two bounds of one nuclide, written as "LLD" and "ULD" under that nuclide's name in
// VeltanConfig's "Windows" object.
struct TWindow {
  const char* nuclide;
  int lld;
  int uld;
};

// The order of this table sets the member order of the "Windows" object.
constexpr TWindow kWindows[] = {
    {"K40", 1370, 1570}, {"U238", 1660, 1860}, {"Th232", 2410, 2810}, {"Cs137", 560, 760}};

// For example, the "Q" row (kLowOnly, "0.001", no sync) gives measureLow 0, no measureHigh,
// resolution and accuracy 0.001, and no synchronisation_method.
void appendStabQuantity(std::string& out, const TStabQuantity& q) {
  TJSONObjectWriter w(out);
  w.text("measureLabel", q.label);
  w.text("measureDescriptor", q.descriptor);
  w.text("measureType", q.type);
  w.text("measureUnit", q.unit);
  w.text("measureUnitEx", q.unitEx);
  if (q.range != TRange::kNone) w.integer("measureLow", 0);
  if (q.range == TRange::kFull) w.integer("measureHigh", 4294967295);
  // The precision is appended as raw text, so it lands as a JSON number, not a string. It must
  // therefore already be valid number text.
  w.member("measureResolution") += q.precision;
  w.member("measureAccuracy") += q.precision;
  if (q.hasSyncMethod) w.integer("synchronisation_method", 0);
  w.close();
}

// Also the "SpectrumParserconfig" object, which holds the same values.
void appendMcaConfig(std::string& out) {
  // Some values go out as strings ("18.02", "34.5000") and others as integers; that form is part
  // of the description text.
  TJSONObjectWriter w(out);
  w.integer("Serial", 2878);
  w.text("Firmware", "18.02");
  w.text("Hardware", "14.00");
  w.integer("Highvoltage", 0);
  w.integer("Channels", 512);
  w.text("Polarity", "poNegative");
  w.text("Gain", "34.5000");
  w.text("Shapingtime", "1.0");
  w.text("Flattoptime", "1.2");
  w.close();
}

void appendVeltanConfig(std::string& out) {
  TJSONObjectWriter w(out);
  w.flag("Showhints", false);
  w.flag("IncludeOriginalSpectrum", false);
  w.text("DCFfolder", "/config/DCF/");
  // Nothing reads the file name; the old software's files never named one.
  w.text("DCFfile", "Unknown.dcf");
  w.integer("Fitmode", 1);
  w.integer("Processingmode", 1);
  w.integer("Smartfit", 3);
  w.integer("Repeatedfit", 3);
  // Written as raw text, so the array appears as JSON and not as a quoted string.
  w.member("Conditionalfit") += "[0,0,0,0]";
  // A writer nested on the "Windows" member. Each nuclide gets its own writer, closed before the
  // next nuclide starts, and `windows` is closed before `w`.
  TJSONObjectWriter windows(w.member("Windows"));
  for (const TWindow& window : kWindows) {
    TJSONObjectWriter bounds(windows.member(window.nuclide));
    bounds.integer("LLD", window.lld);
    bounds.integer("ULD", window.uld);
    bounds.close();
  }
  windows.close();
  w.close();
}

// The order of the output is: the sensor's identity fields, then sensorConfig (MCA config, Veltan
// config, and the MCA config again as SpectrumParserconfig), then the measures. The outer brackets
// are added by hand around the single sensor object.
std::string buildStabSpectroSensorLine() {
  std::string out = "[";
  TJSONObjectWriter sensor(out);
  sensor.text("objectVersion", "1.0");
  sensor.text("eID", "STABSPECTRO");
  sensor.text("classID", "Veltan");
  TJSONObjectWriter config(sensor.member("sensorConfig"));
  appendMcaConfig(config.member("MCAconfig"));
  appendVeltanConfig(config.member("VeltanConfig"));
  appendMcaConfig(config.member("SpectrumParserconfig"));
  // Closed before the sensor writes "sensorMeasures", so sensorConfig's text is complete first.
  config.close();
  appendArray(sensor.member("sensorMeasures"), kStabQuantities, appendStabQuantity);
  sensor.close();
  out += ']';
  return out;
}

}  // namespace

// Built once on the first call; C++ makes this initialisation thread-safe. Every call returns the
// same string, which lives until program exit.
const std::string& stabSpectroSensorLine() {
  static const std::string line = buildStabSpectroSensorLine();
  return line;
}

namespace {

// ---- The GPS_external description -------------------------------------------

struct TGpsQuantity {
  const char* accuracy;  // also measureResolution; nullptr: both absent
  const char* descriptor;
  const char* label;
  const char* unit;
  const char* unitEx;  // nullptr: absent
};

// Date has no accuracy or resolution, and noSat and hDOP have no measureUnitEx.
constexpr TGpsQuantity kGpsQuantities[] = {
    {nullptr, "Date from the GPS", "Date", "UTM", "Milliseconds since 1970"},
    {"1e-7",
     "Latitude = Geographic coordinate that specifies the north-south position seen from the "
     "equator",
     "Lat", "degree", "degree as seen from the equator"},
    {"1e-7",
     "Longitude = Geographic coordinate that specifies the east-west position seen from the "
     "Royal Observatory, Greenwich, England",
     "Lon", "degree", "degree as seen from Greenwich"},
    {"0.001", "Altitude above the ground", "Height", "meter", "Meter above the ground"},
    {"0.001", "Height above mean sea level", "HeightMSL", "meter", "Meter above mean sea level"},
    {"1", "Number of sats used in fix", "noSat", "", nullptr},
    {"0.01", "horizontal dillution of precision", "hDOP", "", nullptr},
};

// For example, the hDOP row gives accuracy 0.01, descriptor, label, resolution 0.01, type
// "number", unit "", and no measureUnitEx.
void appendGpsQuantity(std::string& out, const TGpsQuantity& q) {
  TJSONObjectWriter w(out);
  if (q.accuracy != nullptr) w.member("measureAccuracy") += q.accuracy;
  w.text("measureDescriptor", q.descriptor);
  w.text("measureLabel", q.label);
  if (q.accuracy != nullptr) w.member("measureResolution") += q.accuracy;
  w.text("measureType", "number");
  w.text("measureUnit", q.unit);
  if (q.unitEx != nullptr) w.text("measureUnitEx", q.unitEx);
  w.close();
}

std::string buildGpsSensorLine() {
  std::string out = "[";
  TJSONObjectWriter sensor(out);
  sensor.text("classID", "GPS");
  sensor.text("eID", "GPS_external");
  // An integer here, while the STABSPECTRO line writes objectVersion as the text "1.0".
  sensor.integer("objectVersion", 1);
  TJSONObjectWriter config(sensor.member("sensorConfig"));
  config.flag("Enabled", true);
  config.text("ID", "GPS");
  config.text("eID", "GPS_external");
  config.integer("interval", 200);
  config.text("port", "External-serial");
  config.text("type", "External-Serial");
  config.close();
  appendArray(sensor.member("sensorMeasures"), kGpsQuantities, appendGpsQuantity);
  sensor.close();
  out += ']';
  return out;
}

}  // namespace

// Cached like stabSpectroSensorLine: built on the first call, then the same string is returned.
const std::string& gpsSensorLine() {
  static const std::string line = buildGpsSensorLine();
  return line;
}

namespace {

// ---- The external-data description ------------------------------------------

// One quantity per value member, named after it. The name is escaped, which the
// old software did not do: a name holding a quote must not cost the whole sensor.
void appendExternalQuantity(std::string& out, const json::Value::Member& member) {
  // Every measure gets the same fixed descriptor, type, units and accuracy; only the label varies.
  TJSONObjectWriter w(out);
  w.text("measureDescriptor", "External");
  // The name is taken with its stored length, so the whole name is used even if it holds a NUL
  // character.
  w.text("measureLabel", std::string_view(member.name.GetString(), member.name.GetStringLength()));
  w.text("measureType", "number");
  w.text("measureUnit", "unknown");
  w.text("measureUnitEx", "unknown");
  w.member("measureAccuracy") += "1e-07";
  w.close();
}

}  // namespace

// Not cached, since it depends on `v`, which must be an object; fixExternalData checks this before
// calling. Measures follow the member order of `v`, duplicates included. An empty object gives
// "sensorMeasures":[].
std::string externalSensorLine(const json::Value& v) {
  std::string out = "[";
  TJSONObjectWriter sensor(out);
  sensor.text("classID", "External");
  sensor.text("eID", "JSON_external");
  sensor.integer("objectVersion", 1);
  TJSONObjectWriter config(sensor.member("sensorConfig"));
  config.text("Generator", "Ostra parser");
  config.close();
  appendArray(sensor.member("sensorMeasures"), v.GetObject(), appendExternalQuantity);
  sensor.close();
  out += ']';
  return out;
}

}  // namespace ostra
