#include "import/legacy_fixer.h"

#include <cstddef>
#include <string_view>
#include <utility>

#include "import/enciphered_line.h"
#include "model/json_object_writer.h"
#include "model/veltan_project.h"
#include "util/error.h"

namespace ostra {
namespace {

// Files of the old borehole-measurement software carry this message GUID.
constexpr std::string_view kOldBoreholeSoftwareGuid = "A3B10F94-9390-420C-8273-0500E07F1E2C";

std::string_view textOf(const json::Value* member) {
  if (member == nullptr || !member->IsString()) return {};
  return {member->GetString(), member->GetStringLength()};
}

// json::find for a value of a document being repaired.
json::Value* findMember(json::Value& object, std::string_view key) {
  return const_cast<json::Value*>(json::find(object, key));
}

// Appends a JSON array with one element per row, written by `appendRow`.
template <typename Rows, typename AppendRow>
void appendArray(std::string& out, const Rows& rows, AppendRow appendRow) {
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

struct TStabQuantity {
  const char* label;
  const char* descriptor;
  const char* type;
  const char* unit;
  const char* unitEx;
  TRange range;
  const char* precision;  // measureResolution and measureAccuracy
  bool hasSyncMethod;
};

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

struct TWindow {
  const char* nuclide;
  int lld;
  int uld;
};

constexpr TWindow kWindows[] = {
    {"K40", 1370, 1570}, {"U238", 1660, 1860}, {"Th232", 2410, 2810}, {"Cs137", 560, 760}};

void appendStabQuantity(std::string& out, const TStabQuantity& q) {
  TJSONObjectWriter w(out);
  w.text("measureLabel", q.label);
  w.text("measureDescriptor", q.descriptor);
  w.text("measureType", q.type);
  w.text("measureUnit", q.unit);
  w.text("measureUnitEx", q.unitEx);
  if (q.range != TRange::kNone) w.integer("measureLow", 0);
  if (q.range == TRange::kFull) w.integer("measureHigh", 4294967295);
  w.member("measureResolution") += q.precision;
  w.member("measureAccuracy") += q.precision;
  if (q.hasSyncMethod) w.integer("synchronisation_method", 0);
  w.close();
}

// Also the "SpectrumParserconfig" object, which holds the same values.
void appendMcaConfig(std::string& out) {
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
  w.member("Conditionalfit") += "[0,0,0,0]";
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
  config.close();
  appendArray(sensor.member("sensorMeasures"), kStabQuantities, appendStabQuantity);
  sensor.close();
  out += ']';
  return out;
}

const std::string& stabSpectroSensorLine() {
  static const std::string line = buildStabSpectroSensorLine();
  return line;
}

// ---- The GPS_external description -------------------------------------------

struct TGpsQuantity {
  const char* accuracy;  // also measureResolution; nullptr: both absent
  const char* descriptor;
  const char* label;
  const char* unit;
  const char* unitEx;  // nullptr: absent
};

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

const std::string& gpsSensorLine() {
  static const std::string line = buildGpsSensorLine();
  return line;
}

// ---- The external-data description ------------------------------------------

// One quantity per value member, named after it. The name is escaped, which the
// old software did not do: a name holding a quote must not cost the whole sensor.
void appendExternalQuantity(std::string& out, const json::Value::Member& member) {
  TJSONObjectWriter w(out);
  w.text("measureDescriptor", "External");
  w.text("measureLabel", std::string_view(member.name.GetString(), member.name.GetStringLength()));
  w.text("measureType", "number");
  w.text("measureUnit", "unknown");
  w.text("measureUnitEx", "unknown");
  w.member("measureAccuracy") += "1e-07";
  w.close();
}

// ---- Line helpers -----------------------------------------------------------

// Empties `doc` for the next parse. A document's memory pool only ever grows
// (RapidJSON frees nothing but the whole pool), so a document reused line after
// line is cleared each time; this also keeps its one chunk hot in the cache,
// which measured faster than letting the pool grow and clearing it rarely.
void resetDocument(json::Document& doc) {
  doc.SetNull();
  doc.GetAllocator().Clear();
}

// A deciphered first line is a calibration block: an array of one object
// that has "FToolDiameter".
bool isCalibrationBlock(const json::Document& doc) {
  return doc.IsArray() && doc.Size() == 1 && doc[0].IsObject() &&
         json::find(doc[0], "FToolDiameter") != nullptr;
}

// A repaired line holds only its item: the array in `parsed` is cut down to
// that element and `line` becomes its compact text, so both still agree.
void replaceLine(json::Document& parsed, std::string& line) {
  parsed.Erase(parsed.Begin() + 1, parsed.End());
  line = json::writeCompact(parsed);
}

// The value of a concentration array element, as the 32-bit float the
// borehole software measured.
float concentration(const json::Value& array, size_t index) {
  if (index >= array.Size()) {
    throw OstraError("Borehole measurement without enough concentration values.");
  }
  return json::toFloat(array[static_cast<rapidjson::SizeType>(index)]);
}

const json::Value& concentrationArray(const json::Value& v, std::string_view key) {
  const json::Value& array = json::require(v, key);
  if (!array.IsArray() || array.Size() < 3) {
    throw OstraError("Borehole measurement without concentration array " + std::string(key) +
                     " of at least three values.");
  }
  return array;
}

}  // namespace

TLegacyFixer::TLegacyFixer(TParserFunction parserFunction)
    : _parserFunction(std::move(parserFunction)) {}

bool TLegacyFixer::parseLine(std::string& line, uint32_t lineNr, json::Document& parsed) {
  resetDocument(parsed);
  if (!json::parse(line, parsed)) {
    // Only the first line of a file can be a bare calibration block.
    if (lineNr != 0 || !fixEncryptedCalibration(line)) return false;
    resetDocument(parsed);
    return json::parse(line, parsed);
  }
  if (!parsed.IsArray() || parsed.Empty() || !parsed[0].IsObject()) return true;

  const json::Value& item = parsed[0];
  if (textOf(json::find(item, "MSGUID")) == kOldBoreholeSoftwareGuid) {
    handOver(stabSpectroSensorLine());
  }
  const std::string_view eId = textOf(json::find(item, "eID"));
  if (eId == "BoreHoleMeasurement") {
    fixBoreholeMeasurement(parsed, line);
  } else if (eId == "JSON_external") {
    fixExternalData(parsed, line);
  } else if (eId == "GPS_external") {
    addMissingGpsSensor(item);
  }
  return true;
}

bool TLegacyFixer::fixEncryptedCalibration(std::string& line) const {
  if (!isEncipheredLine(line, isCalibrationBlock)) return false;
  // An enciphered text holds only characters that need no escape; the escape
  // keeps the line JSON should a stray one slip through.
  line = "[{\"dcf_name\":\"Unknown\",\"encrypted_dcf_string\":\"" + json::escapeText(line) + "\"}]";
  return true;
}

void TLegacyFixer::fixBoreholeMeasurement(json::Document& parsed, std::string& line) {
  static constexpr const char* kNames[] = {"K40",   "sK40",   "U238",  "sU238",
                                           "Th232", "sTh232", "Cs137", "sCs137"};
  json::Value& item = parsed[0];
  json::Value* v = findMember(item, "v");
  if (v == nullptr || !v->IsObject()) {
    throw OstraError("Borehole measurement without a \"v\" object.");
  }
  // Every value is read before anything changes: a line that cannot be
  // repaired raises with the document as parsed.
  const json::Value& aConc = concentrationArray(*v, "AConc");
  const json::Value& sConc = concentrationArray(*v, "SConc");
  const size_t nuclides = aConc.Size() > 3 ? 4 : 3;
  float values[8];
  for (size_t i = 0; i < nuclides; ++i) {
    values[2 * i] = concentration(aConc, i);
    values[2 * i + 1] = concentration(sConc, i);
  }

  auto& allocator = parsed.GetAllocator();
  for (size_t i = 0; i < 2 * nuclides; ++i) {
    v->AddMember(rapidjson::StringRef(kNames[i]), json::Value(static_cast<double>(values[i])),
                 allocator);
  }
  v->EraseMember("AConc");
  v->EraseMember("SConc");
  // Last, since growing the item moves its members, "v" among them.
  item.EraseMember("eID");
  item.AddMember("eID", "STABSPECTRO", allocator);
  replaceLine(parsed, line);
}

void TLegacyFixer::fixExternalData(json::Document& parsed, std::string& line) {
  json::Value* v = findMember(parsed[0], "v");
  if (v == nullptr) return;
  if (!v->IsObject()) throw OstraError("External data whose \"v\" is not an object.");

  json::Value* dataMember = findMember(*v, "data");
  if (dataMember != nullptr && dataMember->IsObject()) {
    // Taken out of "v" first: appending to "v" moves its members.
    json::Value data;
    data.Swap(*dataMember);
    v->EraseMember("data");
    for (auto& member : data.GetObject()) {
      v->AddMember(member.name, member.value, parsed.GetAllocator());
    }
  }
  const bool describe = !_externalDataMetaAdded;
  std::string description = describe ? buildExternalSensorLine(*v) : std::string();
  replaceLine(parsed, line);
  if (describe) {
    _externalDataMetaAdded = true;
    handOver(description);
  }
}

void TLegacyFixer::addMissingGpsSensor(const json::Value& item) {
  if (json::find(item, "classID") != nullptr) return;
  if (!gpsLatitudeKnown()) handOver(gpsSensorLine());
}

std::string TLegacyFixer::buildExternalSensorLine(const json::Value& v) {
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

// What getQuantity("GPS_external", "Lat", false) would answer: a "Lat" of a
// sensor identical to the last sensor with that eID.
bool TLegacyFixer::gpsLatitudeKnown() {
  if (_gpsLatitudeKnown || FVeltanProject == nullptr) return _gpsLatitudeKnown;
  const auto& sensors = FVeltanProject->sensors();
  for (; _sensorsSeen < sensors.size(); ++_sensorsSeen) {
    if (sensors[_sensorsSeen]->eId() == "GPS_external") {
      _gpsSensor = sensors[_sensorsSeen].get();
      _quantitiesSeen = 0;  // a new last sensor: every quantity may be its
    }
  }
  if (_gpsSensor == nullptr) return false;
  const auto& quantities = FVeltanProject->quantities();
  for (; _quantitiesSeen < quantities.size() && !_gpsLatitudeKnown; ++_quantitiesSeen) {
    const TRecordQuantity& quantity = *quantities[_quantitiesSeen];
    _gpsLatitudeKnown = quantity.qLabel() == "Lat" &&
                        identicalReferences<TRecordSensor>(quantity.sensor(), _gpsSensor);
  }
  return _gpsLatitudeKnown;
}

void TLegacyFixer::handOver(const std::string& text) const {
  if (_parserFunction) _parserFunction(text);
}

}  // namespace ostra
