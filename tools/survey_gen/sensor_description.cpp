/*
 * Builds the sensors of a synthetic survey (spectrometer, GPS, depth probe) and writes each one in
 * two compact JSON forms. The first is the bracketed data-file line, and the second is the
 * "name={...}" line of a parsing template. Both forms are assembled by appending members to one
 * growing string. Each form inserts the sensor's config text verbatim and differs only in which
 * quantity serialiser it hands to quantityArray. In the template form, serialPattern also turns a
 * four-digit serial ending the identifier into a regular expression.
 */
#include "survey_gen/sensor_description.h"

#include <cfloat>

#include "util/json.h"
#include "util/number_text.h"

namespace ostra {
namespace {

// The largest 32-bit unsigned value, used as the upper limit of every count and time quantity of
// the spectrometer.
constexpr double kCountMax = 4294967295.0;

// Precondition: `out` must not be empty. A comma is added unless the string still ends in '{', so
// the first member after an opening brace gets none. The key is written unescaped, so it must not
// contain quotes or backslashes.
void appendMember(std::string& out, std::string_view key) {
  if (out.back() != '{') out += ',';
  out += '"';
  out += key;
  out += "\":";
}

// Only the value passes through the JSON escaper; keys here are fixed literals.
void appendTextMember(std::string& out, std::string_view key, std::string_view text) {
  appendMember(out, key);
  out += '"';
  json::appendEscapedText(out, text);
  out += '"';
}

// The number is written unquoted, in whatever form appendShortest produces.
void appendNumberMember(std::string& out, std::string_view key, double value) {
  appendMember(out, key);
  appendShortest(out, value);
}

// Members in the acquisition system's order, absent ones skipped.
std::string dataQuantityJson(const QuantityDescription& q) {
  std::string out = "{";
  // Keys come out in alphabetical order, and any optional member that is empty is left out
  // entirely rather than written as null.
  if (q.accuracy) appendNumberMember(out, "measureAccuracy", *q.accuracy);
  appendTextMember(out, "measureDescriptor", q.descriptor);
  if (q.high) appendNumberMember(out, "measureHigh", *q.high);
  appendTextMember(out, "measureLabel", q.label);
  if (q.low) appendNumberMember(out, "measureLow", *q.low);
  // The single accuracy value is written a second time as the resolution, so the two can never
  // differ in a data line.
  if (q.accuracy) appendNumberMember(out, "measureResolution", *q.accuracy);
  appendTextMember(out, "measureType", q.type);
  appendTextMember(out, "measureUnit", q.unit);
  if (q.unitEx) appendTextMember(out, "measureUnitEx", *q.unitEx);
  return out + '}';
}

// The quantity record text followed by the unit labels and displayData, with
// the readers' defaults filled in and numbers as 32-bit values.
std::string templateQuantityJson(const QuantityDescription& q) {
  // Numbers are narrowed to float before formatting, so they appear with single precision. For
  // example, the 1e-7 of Lat is printed as the float nearest to 1e-7.
  auto general = [](double value) { return formatGeneral(static_cast<float>(value)); };
  std::string out = "{";
  appendTextMember(out, "measureLabel", q.label);
  appendTextMember(out, "measureDescriptor", q.descriptor);
  appendTextMember(out, "measureType", q.type);
  appendMember(out, "measureLow");
  // Absent limits become the full float range, and an absent accuracy gives different defaults for
  // the two members. For example, GPS Date writes resolution 1e-7 but accuracy 0.01, while Lat
  // writes 1e-7 for both.
  out += general(q.low.value_or(-FLT_MAX));
  appendMember(out, "measureHigh");
  out += general(q.high.value_or(FLT_MAX));
  appendMember(out, "measureResolution");
  out += general(q.accuracy.value_or(1e-7));
  appendMember(out, "measureAccuracy");
  out += general(q.accuracy.value_or(0.01));
  appendMember(out, "synchronisation_method");
  out += '0';
  appendTextMember(out, "measureUnit", q.unit);
  // An absent unitEx is written as an empty string rather than omitted, unlike the data line.
  appendTextMember(out, "measureUnitEx", q.unitEx.value_or(""));
  appendMember(out, "displayData");
  out += "true";
  return out + '}';
}

// The serialiser is passed in, so both line forms share the array framing. A comma precedes every
// element after the first, because only then has something been appended after "[".
std::string quantityArray(const SensorDescription& sensor,
                          std::string (*quantityJson)(const QuantityDescription&)) {
  std::string out = "[";
  for (const QuantityDescription& q : sensor.quantities) {
    if (out.size() > 1) out += ',';
    out += quantityJson(q);
  }
  return out + ']';
}

std::string serialText(int serial) {
  std::string text = std::to_string(serial);
  // Pads with leading zeros to four characters and never truncates: 815 gives "0815", 2716 stays
  // "2716", and 12345 stays "12345".
  return std::string(text.size() < 4 ? 4 - text.size() : 0, '0') + text;
}

}  // namespace

SensorDescription spectrometerSensor(int serial, int channels, bool cosmicCount) {
  SensorDescription s;
  s.name = "Spectrometer";
  s.classId = "Spectrometer";
  s.eId = "SPECTRO_" + serialText(serial);
  s.objectVersion = "1.0";
  // The serial and channel count are spliced into otherwise fixed config text, so two
  // spectrometers differing in either get different config objects.
  s.config = "{\"MCAconfig\":{\"Serial\":" + std::to_string(serial) +
             ",\"Firmware\":\"19.04\",\"Hardware\":\"15.00\",\"Highvoltage\":780,\"Channels\":" +
             std::to_string(channels) +
             ",\"Polarity\":\"poNegative\",\"Gain\":\"34.5000\",\"Shapingtime\":\"1.0\","
             "\"Flattoptime\":\"1.2\"},\"interval\":1000}";
  s.quantities = {
      {"Spectrum", "Gamma-ray spectrum", "array", "cnts", "count(s)", 1.0, 0.0, kCountMax},
      {"Livetime", "Time the sensor actually measured", "number", "s", "second(s)", 0.001, 0.0,
       kCountMax},
      {"Realtime", "Time the measurement took", "number", "s", "second(s)", 0.001, 0.0, kCountMax}};
  // The Cosmics quantity is appended last, so the first three quantities keep their positions
  // whether or not it is present.
  if (cosmicCount) {
    s.quantities.push_back(
        {"Cosmics", "Detectedcountsabovethelastchannel", "number", "cnts", "count(s)", 1.0, 0.0, kCountMax});
  }
  return s;
}

SensorDescription gpsSensor() {
  SensorDescription s;
  s.name = "GPS";
  s.classId = "GPS";
  s.eId = "GPS_external";
  s.objectVersion = "1";
  s.objectVersionIsNumber = true;
  s.config =
      "{\"Enabled\":true,\"ID\":\"GPS\",\"eID\":\"GPS_external\",\"interval\":200,"
      "\"port\":\"External-serial\",\"type\":\"External-Serial\"}";
  // Date has no accuracy or limits, so its data-line record carries only descriptor, label, type
  // and units.
  const std::nullopt_t none = std::nullopt;
  s.quantities = {
      {"Date", "Date from the GPS", "number", "UTM", "Milliseconds since 1970", none, none, none},
      {"Lat",
       "Latitude = Geographic coordinate that specifies the north-south position seen from the "
       "equator",
       "number", "degree", "degree as seen from the equator", 1e-7, none, none},
      {"Lon",
       "Longitude = Geographic coordinate that specifies the east-west position seen from the "
       "Royal Observatory, Greenwich, England",
       "number", "degree", "degree as seen from Greenwich", 1e-7, none, none},
      {"Height", "Altitude above the ground", "number", "meter", "Meter above the ground", 0.001,
       none, none},
      {"HeightMSL", "Height above mean sea level", "number", "meter", "Meter above mean sea level",
       0.001, none, none},
      {"noSat", "Number of sats used in fix", "number", "", none, 1.0, none, none},
      {"hDOP", "horizontal dillution of precision", "number", "", none, 0.01, none, none}};
  return s;
}

SensorDescription depthSensor(int serial) {
  SensorDescription s;
  s.name = "Depth";
  s.classId = "Depth";
  s.eId = "DEPTH_" + serialText(serial);
  s.objectVersion = "1.0";
  s.config = "{\"interval\":1000,\"port\":\"RS485\",\"type\":\"Pressure\"}";
  s.quantities = {{"Depth", "Depth of the probe below the water surface", "number", "m",
                   "meter(m)", 0.01, 0.0, 1000.0}};
  return s;
}

std::string sensorLine(const SensorDescription& sensor) {
  // The data-file line is a JSON array holding the single sensor object.
  std::string out = "[{";
  appendTextMember(out, "classID", sensor.classId);
  appendTextMember(out, "eID", sensor.eId);
  // With objectVersionIsNumber set (GPS "1"), the version is written bare, so it must be valid
  // JSON number text; otherwise it is quoted.
  if (sensor.objectVersionIsNumber) {
    appendMember(out, "objectVersion");
    out += sensor.objectVersion;
  } else {
    appendTextMember(out, "objectVersion", sensor.objectVersion);
  }
  appendMember(out, "sensorConfig");
  // The config is inserted raw and must already be a valid JSON object.
  out += sensor.config;
  appendMember(out, "sensorMeasures");
  out += quantityArray(sensor, dataQuantityJson);
  return out + "}]";
}

std::string templateSensorLine(const SensorDescription& sensor) {
  // No comma follows "name={", since appendMember sees the '{'. Here the version is always quoted,
  // even for GPS.
  std::string out = sensor.name + "={";
  appendTextMember(out, "classID", sensor.classId);
  // "SPECTRO_2716" is written as "^SPECTRO_[0-9]{4}$", while "GPS_external" passes unchanged.
  appendTextMember(out, "eID", serialPattern(sensor.eId));
  appendTextMember(out, "objectVersion", sensor.objectVersion);
  appendMember(out, "sensorConfig");
  out += sensor.config;
  appendMember(out, "sensorMeasures");
  out += quantityArray(sensor, templateQuantityJson);
  return out + '}';
}

std::string serialPattern(std::string_view eId) {
  constexpr size_t kDigits = 4;
  // Requires more than four characters with '_' just before the last four. "GPS_external" has 'e'
  // there, so it returns unchanged.
  if (eId.size() <= kDigits || eId[eId.size() - kDigits - 1] != '_') return std::string(eId);
  for (size_t i = 0; i < eId.size(); ++i) {
    const char c = eId[i];
    const bool digitPart = i >= eId.size() - kDigits;
    // The prefix may contain only ASCII letters and underscores, so it needs no regex escaping.
    // Likewise, the tail must be exactly four digits.
    const bool ok = digitPart ? (c >= '0' && c <= '9')
                              : ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_');
    if (!ok) return std::string(eId);
  }
  // The underscore stays in the prefix: "DEPTH_0815" gives "^DEPTH_[0-9]{4}$", and "_1234" gives
  // "^_[0-9]{4}$".
  return "^" + std::string(eId.substr(0, eId.size() - kDigits)) + "[0-9]{4}$";
}

}  // namespace ostra
