/*
 * Loads, saves and queries an import template: sensors with their measures and units, read from
 * and written to lines of "Name=JSON". Queries go through an index of eID patterns that is brought
 * up to date on demand, and matching results per pattern and eID are cached.
 */
#include "import/import_template.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "import/line_reader.h"
#include "util/error.h"

namespace ostra {
namespace {

namespace fs = std::filesystem;

bool fileExists(const std::string& path) {
  std::error_code error;
  return fs::exists(path, error) && !fs::is_directory(path, error);
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// An identifier of letters and underscores, an underscore and four digits
// becomes a pattern admitting any four digits.
constexpr char kSerialPattern[] = "^([A-Za-z_]*_)[0-9]{4}$";
constexpr char kSerialReplacement[] = "^\\1[0-9]{4}$";
constexpr char kSerialMemberPattern[] = "\"eID\":\"([A-Za-z_]*_)[0-9]{4}\"";
constexpr char kSerialMemberReplacement[] = "\"eID\":\"^\\1[0-9]{4}$\"";

}  // namespace

std::string TImportTemplate::getTemplateStore() {
  fs::path root;
  // PROGRAMDATA is tried first, then XDG_DATA_HOME, then ~/.local/share, with the working folder
  // when HOME is unset; a failure to create the folder is ignored.
  if (const char* programData = std::getenv("PROGRAMDATA")) {
    root = programData;
  } else if (const char* dataHome = std::getenv("XDG_DATA_HOME")) {
    root = dataHome;
  } else {
    const char* home = std::getenv("HOME");
    root = fs::path(home ? home : ".") / ".local" / "share";
  }
  const fs::path store = root / "Veltan";
  std::error_code ignored;
  fs::create_directories(store, ignored);
  return store.string() + "/";
}

std::unique_ptr<TImportTemplate> TImportTemplate::clone() const {
  auto copy = std::make_unique<TImportTemplate>();
  copy->FSynchronizer = FSynchronizer;
  copy->FName = FName;
  copy->FDescription = FDescription;
  copy->FUseRegEx = FUseRegEx;
  // Old sensor and unit addresses map to their copies so that each copied quantity points into the
  // copy.
  std::unordered_map<const TRecordSensor*, TRecordSensor*> sensorOf;
  for (const auto& sensor : FSensors) {
    copy->FSensors.push_back(sensor->clone());
    sensorOf[sensor.get()] = copy->FSensors.back().get();
  }
  std::unordered_map<const TRecordUnit*, TRecordUnit*> unitOf;
  // The caches, the index and the pattern-too-complex handler are not copied; the copy builds its
  // own index on first query.
  for (const auto& unit : FUnits) unitOf[unit.get()] = copy->addUnit(unit->clone());
  for (const auto& quantity : FQuantities) {
    auto twin = std::make_unique<TRecordTemplateQuantity>();
    quantity->copyTo(*twin);
    twin->setDisplayData(quantity->displayData());
    // Records the template does not own (none, say) are shared.
    const auto sensor = sensorOf.find(quantity->sensor());
    if (sensor != sensorOf.end()) twin->setSensor(sensor->second);
    const auto unit = unitOf.find(quantity->qUnit());
    if (unit != unitOf.end()) twin->setQUnit(unit->second);
    copy->FQuantities.push_back(std::move(twin));
  }
  return copy;
}

TRecordUnit* TImportTemplate::addUnit(std::unique_ptr<TRecordUnit> unit) {
  FUnits.push_back(std::move(unit));
  return FUnits.back().get();
}

std::string TImportTemplate::defaultFilename() const {
  return getTemplateStore() + FName + ".parser";
}

bool TImportTemplate::readFromFile(const std::string& filename) {
  std::string path = filename;
  if (!fileExists(path)) {
    // A bare template name falls back to "<store><name>.parser".
    path = getTemplateStore() + filename + ".parser";
    if (!fileExists(path)) return false;
  }
  // The name is the file's stem even when reading fails later.
  FName = fs::path(path).stem().string();
  TLineReader reader;
  if (!reader.open(path)) return false;
  int lineCount = 0;
  bool success = true;
  std::string line;
  while (reader.readLine(line)) {
    ++lineCount;
    if (startsWith(line, "Description=")) {
      FDescription = line.substr(12);
    } else if (startsWith(line, "Synchronizer=")) {
      FSynchronizer = line.substr(13);
    } else if (success) {
      try {
        success = sensorFromString(line);
      } catch (const OstraError&) {
        success = false;
      }
    }
  }
  // A file of two lines or fewer counts as failed, whatever they held.
  return success && lineCount > 2;
}

void TImportTemplate::writeToFile(const std::string& filename, bool serialsAsRegEx) const {
  std::ofstream file(filename, std::ios::binary | std::ios::trunc);
  const auto writeLine = [&file](const std::string& text) { file << text << "\r\n"; };
  writeLine("Description=" + FDescription);
  writeLine("Synchronizer=" +
            (serialsAsRegEx ? TRegEx(kSerialPattern).replaceAll(FSynchronizer, kSerialReplacement)
                            : FSynchronizer));
  const TRegEx serialMember(kSerialMemberPattern);
  for (const auto& sensor : FSensors) {
    const std::string text = sensorToString(*sensor);
    writeLine(sensor->name() + "=" +
              (serialsAsRegEx ? serialMember.replaceAll(text, kSerialMemberReplacement) : text));
  }
  file.flush();
  // Stream errors surface only here, after flushing, as an OstraError of kind ekFailedWrite.
  if (!file) {
    throw OstraError("Writing to file " + fs::path(filename).filename().string() + " failed.",
                     TErrorKind::ekFailedWrite);
  }
}

bool TImportTemplate::sensorFromString(std::string_view line) {
  const size_t equals = line.find('=');
  // Everything after the first '=' is JSON; a line without '=' is taken whole.
  const std::string_view text = equals == std::string_view::npos ? line : line.substr(equals + 1);
  json::Document doc;
  if (!json::parse(text, doc)) return false;
  const json::WrittenNumbers numbersAsWritten(doc);

  auto sensor = std::make_unique<TRecordSensor>();
  sensor->readFromJSON(doc);
  TRecordSensor* owner = sensor.get();
  // The sensor is kept even when it has no measures, and before its quantities point to it.
  FSensors.push_back(std::move(sensor));

  const json::Value* measures = json::find(doc, "sensorMeasures");
  // A missing or non-array sensorMeasures still counts as a successful sensor.
  if (measures == nullptr || !measures->IsArray()) return true;
  for (const json::Value& element : measures->GetArray()) {
    auto quantity = std::make_unique<TRecordTemplateQuantity>();
    quantity->setSensor(owner);
    quantity->readFromJSON(element);
    auto unit = std::make_unique<TRecordUnit>(json::readText(element, "measureUnit", "Unknown"),
                                              json::readText(element, "measureUnitEx", "Unknown"));
    // Each measure gets a unit of its own, "Unknown" where the JSON names none; the template owns
    // it.
    quantity->setQUnit(addUnit(std::move(unit)));
    FQuantities.push_back(std::move(quantity));
  }
  return true;
}

std::string TImportTemplate::sensorToString(const TRecordSensor& sensor) const {
  std::string text = sensor.asJSONString();
  // Drops the last character of the sensor's JSON so the measures array can be added inside the
  // same object.
  text.pop_back();  // the closing brace
  text += ",\"sensorMeasures\":[";
  bool first = true;
  for (const auto& quantity : FQuantities) {
    // Quantities are matched to the sensor by address, in the order they were added.
    if (quantity->sensor() != &sensor) continue;
    if (!first) text += ',';
    first = false;
    text += quantity->getAsTemplateJSONString();
  }
  text += "]}";
  return text;
}

bool TImportTemplate::hasSensor(const TRecordSensor& sensor) const {
  const auto found = indexed().sensorsByClass.find(sensor.classID());
  // indexed() runs first in this expression and brings _index up to date before _index is read
  // directly.
  return found != _index.sensorsByClass.end() && firstMatch(found->second, sensor.eId()) != TEIdPatternIndex::npos;
}

bool TImportTemplate::hasQuantity(const TRecordQuantity& quantity) const {
  const TRecordSensor& sensor = *quantity.sensor();
  const auto found = indexed().quantitiesByName.find(quantityKey(sensor.classID(), quantity.qLabel()));
  if (found == _index.quantitiesByName.end()) return false;
  const size_t first = firstMatch(found->second.sensorPatterns, sensor.eId());
  // The position found in sensorPatterns also indexes quantities, since both are filled together;
  // the quantity counts only when its display flag is set.
  return first != TEIdPatternIndex::npos && found->second.quantities[first]->displayData();
}

std::string TImportTemplate::quantityKey(const std::string& classID, const std::string& qLabel) {
  // The length prefix keeps keys apart: classID "ab" with qLabel "c" gives "2:abc", classID "a"
  // with "bc" gives "1:abc".
  return std::to_string(classID.size()) + ':' + classID + qLabel;
}

const TImportTemplate::Index& TImportTemplate::indexed() const {
  // The counters remember how many sensors and quantities are already indexed, so each call adds
  // only the records appended since the last one.
  for (; _index.sensors < FSensors.size(); ++_index.sensors) {
    const TRecordSensor& sensor = *FSensors[_index.sensors];
    _index.sensorsByClass[sensor.classID()].add(sensor.eId());
  }
  for (; _index.quantities < FQuantities.size(); ++_index.quantities) {
    const TRecordTemplateQuantity& quantity = *FQuantities[_index.quantities];
    const TRecordSensor& sensor = *quantity.sensor();
    QuantityGroup& group = _index.quantitiesByName[quantityKey(sensor.classID(), quantity.qLabel())];
    group.quantities.push_back(&quantity);
    group.sensorPatterns.add(sensor.eId());
  }
  return _index;
}

size_t TImportTemplate::firstMatch(const TEIdPatternIndex& patterns, std::string_view eId) const {
  // Without regular expressions a pattern matches only the eID equal to it.
  if (!FUseRegEx) return patterns.firstEqual(eId);
  return patterns.firstMatching(
      eId, [this](std::string_view id, const std::string& pattern) { return matchesEId(id, pattern); });
}

bool TImportTemplate::isSynchronizer(std::string_view eId) const { return matchesEId(eId, FSynchronizer); }

bool TImportTemplate::matchesEId(std::string_view eId, const std::string& pattern) const {
  if (!FUseRegEx) return eId == pattern;
  auto it = _patterns.find(pattern);
  // Each distinct pattern is compiled once and kept for later calls.
  if (it == _patterns.end()) it = _patterns.emplace(pattern, Pattern(pattern)).first;
  Pattern& compiled = it->second;
  const auto known = compiled.decisions.find(std::string(eId));
  // Decisions are cached per pattern and eID, so a repeated eID skips the regular-expression
  // search.
  if (known != compiled.decisions.end()) return known->second;
  const bool matches = decide(compiled, eId, pattern);
  compiled.decisions.emplace(std::string(eId), matches);
  return matches;
}

bool TImportTemplate::decide(Pattern& compiled, std::string_view eId, const std::string& pattern) const {
  const TRegEx::Outcome outcome = compiled.regEx.find(eId);
  // A pattern that hits the matching limit is reported only once, however many eIDs it fails to
  // decide.
  if (outcome == TRegEx::Outcome::kLimitHit && !compiled.reported) {
    compiled.reported = true;
    if (FOnPatternTooComplex) {
      FOnPatternTooComplex("The sensor pattern " + pattern +
                           " takes too long to match; identifiers it cannot decide are taken as not matching.");
    }
  }
  // An undecided search, like a failed one, counts as no match.
  return outcome == TRegEx::Outcome::kMatch;
}

}  // namespace ostra
