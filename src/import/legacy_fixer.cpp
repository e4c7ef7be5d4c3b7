#include "import/legacy_fixer.h"

#include <cstddef>
#include <string_view>
#include <utility>

#include "import/enciphered_line.h"
#include "import/legacy_descriptions.h"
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
    throw OstraError("Borehole measurement without enough concentration values.", TErrorKind::ekBadInput);
  }
  return json::toFloat(array[static_cast<rapidjson::SizeType>(index)]);
}

const json::Value& concentrationArray(const json::Value& v, std::string_view key) {
  const json::Value& array = json::require(v, key);
  if (!array.IsArray() || array.Size() < 3) {
    throw OstraError("Borehole measurement without concentration array " + std::string(key) +
                         " of at least three values.",
                     TErrorKind::ekBadInput);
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
    throw OstraError("Borehole measurement without a \"v\" object.", TErrorKind::ekBadInput);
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
  if (!v->IsObject()) throw OstraError("External data whose \"v\" is not an object.", TErrorKind::ekBadInput);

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
  std::string description = describe ? externalSensorLine(*v) : std::string();
  replaceLine(parsed, line);
  if (describe) {
    _externalDataMetaAdded = true;
    handOver(description);
  }
}

bool TLegacyFixer::admitsAsWritten(std::string_view eId) {
  if (eId == "BoreHoleMeasurement" || eId == "JSON_external") return false;
  if (eId == "GPS_external") addMissingGpsSensor();
  return true;
}

void TLegacyFixer::addMissingGpsSensor(const json::Value& item) {
  if (json::find(item, "classID") == nullptr) addMissingGpsSensor();
}

void TLegacyFixer::addMissingGpsSensor() {
  if (!gpsLatitudeKnown()) handOver(gpsSensorLine());
}

bool TLegacyFixer::gpsLatitudeKnown() {
  if (FVeltanProject == nullptr) return false;
  const uint64_t version = FVeltanProject->recordsVersion();
  if (_latitudeCheckedAt != version) {
    _latitudeKnown = FVeltanProject->getQuantity("GPS_external", "Lat", false) != nullptr;
    _latitudeCheckedAt = version;
  }
  return _latitudeKnown;
}

void TLegacyFixer::handOver(const std::string& text) const {
  if (_parserFunction) _parserFunction(text);
}

}  // namespace ostra
