/*
 * Imports one data file on the worker thread: Execute picks the target set, opens the file,
 * reserves project room for measurements and reads line by line. Each non-empty line first tries
 * the one-pass scanner, which writes plain measurement lines straight into the project through the
 * sensor lookup; any other line is parsed, through the legacy fixer when enabled, into a reused
 * document, and handleItem gives it to the first handler that claims it. Pause markers set
 * _paused, which later measurement lines consult to skip or report them; line errors count toward
 * FMaxLineErrorCount and terminate the worker when it is reached.
 */
#include "import/importer_json.h"

#include <algorithm>
#include <filesystem>

#include "import/enciphered_line.h"
#include "model/record_data_array.h"
#include "model/record_sensor.h"
#include "model/record_system.h"
#include "util/error.h"
#include "util/file_name.h"

namespace ostra {
namespace {

// Reads a text member; nullopt-like empty result with `ok` false when the
// member is missing or is no text or number.
bool readTextMember(const json::Value& item, std::string_view key, std::string& out) {
  const json::Value* member = json::find(item, key);
  // A number is accepted and turned into text, so "eID": 12 reads as "12"; `out` is left as it was
  // on false.
  if (member == nullptr || !(member->IsString() || member->IsNumber())) return false;
  out = json::toText(*member);
  return true;
}

// Whether an error raised while a line was handled is the line's fault, to be
// reported as a line error. Only bad input is: any other kind (a broken
// invariant, a handler's failed write) is no fault of the line and passes on
// with its kind, ending the file's import, as memory running out does.
bool isLineFault(const OstraError& error) { return error.kind() == TErrorKind::ekBadInput; }

}  // namespace

TImporterJSON::TImporterJSON(TVeltanProject& veltanProject)
    : TImporterGeneric(veltanProject), _sensors(veltanProject) {}

// The worker is stopped here, before this class's members that it uses are destroyed.
TImporterJSON::~TImporterJSON() { stopThread(); }

void TImporterJSON::start(const std::string& jsonFile) {
  _jsonFile = jsonFile;
  startThread();
}

std::string TImporterJSON::fileName() const { return fileNamePart(_jsonFile); }

void TImporterJSON::Execute() {
  // Falls back to the last set only when none was set; a project without sets is the importer's
  // fault, not the file's.
  if (targetSet() == nullptr) {
    if (project().sets().empty()) {
      throw OstraError("Failed to import, as the project does not contain any sets.",
                       TErrorKind::ekInternalFault);
    }
    setTargetSet(project().sets().back().get());
  }
  if (!terminated() && openFile()) readLines();
}

bool TImporterJSON::openFile() {
  std::error_code error;
  // With the error_code overload a failed check reads as a missing file, not an exception.
  if (!std::filesystem::exists(_jsonFile, error)) {
    reportError(0, "File " + fileName() + " does not exist.");
    return false;
  }
  auto reader = std::make_unique<TLineReader>();
  if (std::filesystem::is_directory(_jsonFile, error) || !reader->open(_jsonFile)) {
    reportError(0, "Unable to open file " + fileName() + ".");
    return false;
  }
  _streamReader = std::move(reader);
  project().reserveMeasurements(measurementRoom(static_cast<uint64_t>(_streamReader->size())));
  return true;
}

// A 1 MiB file gives 1048576 / 32 = 32768 measurements; a 1 GiB file gives 33554432, capped to
// 4194304 (1 << 22).
size_t TImporterJSON::measurementRoom(uint64_t bytes) {
  // No measurement line is much shorter; the cap bounds the address space a
  // file of long lines takes.
  constexpr uint64_t kShortestLineBytes = 32;
  constexpr uint64_t kMostRoom = uint64_t{1} << 22;
  return static_cast<size_t>(std::min(bytes / kShortestLineBytes, kMostRoom));
}

void TImporterJSON::readLines() {
  // Extra lines the fixer yields go through the one-argument handleLine, which parses into
  // _handedDocument, apart from _lineDocument.
  TLegacyFixer fixer([this](const std::string& line) { handleLine(line); });
  fixer.setVeltanProject(&project());
  _streamReader->rewind();
  _activeLineNr = 0;
  std::string line;
  while (!terminated() && _streamReader->readLine(line)) {
    if (line.empty()) continue;
    // A scanned line skips the JSON parse but still advances the line count and the progress.
    if (readScannedLine(line, fixer)) {
      ++_activeLineNr;
      reportFileProgress();
      continue;
    }
    _lineDocument.reset();
    json::Document& doc = _lineDocument.document();
    bool repairable = true;
    bool parsed = false;
    if (FFixLegacyIssues) {
      try {
        parsed = fixer.parseLine(line, _activeLineNr, doc);
      } catch (const OstraError& error) {
        // A bad-input error from the fixer makes the line an "Invalid data" line error; any other
        // kind leaves readLines and Execute.
        if (!isLineFault(error)) throw;
        repairable = false;
      }
    } else {
      parsed = json::parse(line, doc);
    }
    if (repairable) {
      handleLine(line, doc, parsed);
    } else {
      lineError("Invalid data");
    }
    // The count advances after the line is handled, so lineError sees the 0-based index and prints
    // it plus one.
    ++_activeLineNr;
    reportFileProgress();
  }
}

void TImporterJSON::reportFileProgress() {
  // An empty file reports no progress rather than dividing by zero.
  if (_streamReader->size() > 0) {
    reportProgress(static_cast<float>(static_cast<double>(_streamReader->position()) /
                                      static_cast<double>(_streamReader->size())));
  }
}

bool TImporterJSON::readScannedLine(const std::string& line, TLegacyFixer& fixer) {
  if (!_scanner.scan(line)) return false;
  const std::string_view eId = _scanner.eId();
  // Marker lines and a zero vT take the general path, so the marker toggles the pause and the zero
  // stamp becomes an "Invalid timestamp" line error.
  if (eId == "MARKER" || _scanner.vT() == 0) return false;
  // Sensors whose lines the fixer must repair take the general path.
  if (FFixLegacyIssues && !fixer.admitsAsWritten(eId)) return false;
  // The paused-line event fires before the skip, so it hears of skipped and added lines alike.
  if (_paused && FOnPausedLine) FOnPausedLine(eId, _scanner.vT());
  // True, so a skipped line counts as read and is not parsed again.
  if (FSkipPaused && _paused) return true;
  auto measurement =
      std::make_unique<TRecordMeasurement>(timestampFromUnixMs(static_cast<double>(_scanner.vT())));
  measurement->setId(_scanner.id());
  measurement->setFileNr(FFileNr);
  // The line is consumed even when nothing is added: an unknown sensor or unmatched labels raise
  // no error.
  if (addScannedData(eId, *measurement)) addMeasurement(std::move(measurement));
  return true;
}

bool TImporterJSON::addScannedData(std::string_view eId, TRecordMeasurement& measurement) {
  if (_sensors.select(eId) == nullptr) {
    // A sensor with no description in this project is noted, for the case where a file read
    // earlier describes it.
    if (_contextNotes != nullptr) _contextNotes->noteUndescribed(eId);
    return false;
  }
  if (!_sensors.hasQuantities()) return false;
  const auto& members = _scanner.members();
  // All-numeric lines become compact scalars; a single array member switches to one record per
  // member.
  const bool scalarsOnly =
      std::all_of(members.begin(), members.end(), [](const TMeasurementScanner::Member& member) {
        return member.kind == TMeasurementScanner::Kind::kNumber;
      });
  if (scalarsOnly) {
    _scalars.clear();
    for (size_t i = 0; i < members.size(); ++i) {
      if (TRecordQuantity* quantity = _sensors.quantity(i, members[i].label))
        _scalars.add(quantity, members[i].number);
    }
    return _scalars.storeIn(measurement, targetSet());
  }
  measurement.data().reserve(members.size());
  for (size_t i = 0; i < members.size(); ++i) {
    if (TRecordQuantity* quantity = _sensors.quantity(i, members[i].label)) {
      measurement.data().push_back(scannedItem(members[i], quantity));
    }
  }
  return !measurement.data().empty();
}

std::unique_ptr<TRecordData> TImporterJSON::scannedItem(const TMeasurementScanner::Member& member,
                                                        TRecordQuantity* quantity) {
  if (member.kind == TMeasurementScanner::Kind::kNumber) {
    return std::make_unique<TRecordData>(quantity, targetSet(), member.number);
  }
  auto item = std::make_unique<TRecordDataArray>(0, quantity, targetSet(), 0.0);
  // Counts keep their maximum in the record; both kinds of values go into the project's arena.
  const auto size = static_cast<uint16_t>(member.size);
  TChunkArena& arena = project().valueArena();
  if (member.kind == TMeasurementScanner::Kind::kCounts) {
    item->setCounts(_scanner.counts(member), size, member.maxCount, &arena);
  } else {
    item->setValues(_scanner.floats(member), size, &arena);
  }
  return item;
}

void TImporterJSON::handleLine(const std::string& line) {
  _handedDocument.reset();
  json::Document& doc = _handedDocument.document();
  const bool parsed = json::parse(line, doc);
  handleLine(line, doc, parsed);
}

void TImporterJSON::handleLine(const std::string& line, const json::Document& doc, bool parsed) {
  if (!parsed) {
    // An unparsable line that is enciphered ends the whole file with one report instead of
    // counting as a line error.
    if (isEncipheredLine(line, [](const json::Document&) { return true; })) {
      reportError(0, "The file " + fileName() + " is encrypted and will be skipped.");
      terminate();
    } else {
      lineError("Invalid data");
    }
    return;
  }
  if (!doc.IsArray()) {
    lineError("Invalid data");
    return;
  }
  try {
    // An empty array raises bad input, which the catch below turns into a line error.
    if (doc.Empty()) throw JsonConversionError("The line holds an empty array.");
    const json::WrittenNumbers numbersAsWritten(doc);
    handleItem(doc[0]);
  } catch (const OstraError& error) {
    // Anything else (memory running out, an error of another kind than bad
    // input) is no fault of the line: it ends the file's import and is
    // reported as what it is.
    if (!isLineFault(error)) throw;
    lineError("Invalid data");
  }
}

void TImporterJSON::handleItem(const json::Value& item) {
  // An item that is no object is of no known kind.
  const bool claimed =
      item.IsObject() && (handleMarkerLine(item) || handleMeasurementLine(item) || handleSensorLine(item) ||
                          handleSystemLine(item) || handleDcfLine(item));
  if (!claimed) lineError("Unknown data");
}

bool TImporterJSON::handleMarkerLine(const json::Value& item) {
  std::string eId;
  // Every MARKER line is claimed, even without "v"; only a startStop value of "stop" or "start"
  // changes the pause, other values leave it as it was.
  if (!readTextMember(item, "eID", eId) || eId != "MARKER") return false;
  if (const json::Value* v = json::find(item, "v")) {
    if (json::toText(json::require(*v, "type")) == "startStop") {
      const std::string value = json::toText(json::require(*v, "value"));
      if (value == "stop") {
        _paused = true;
      } else if (value == "start") {
        _paused = false;
      }
    }
  }
  return true;
}

void TImporterJSON::notePausedLine(const json::Value& item) const {
  std::string eId;
  readTextMember(item, "eID", eId);
  const json::Value* vT = json::find(item, "vT");
  // The handler hears 0 when "vT" is missing or is no 64-bit integer.
  FOnPausedLine(eId, vT != nullptr && vT->IsInt64() ? vT->GetInt64() : 0);
}

bool TImporterJSON::handleMeasurementLine(const json::Value& item) {
  const json::Value* v = json::find(item, "v");
  if (v == nullptr) return false;
  // An array "v" is claimed and dropped: no data and no error.
  if (v->IsArray()) return true;
  // Any other "v" leaves the line to the later handlers.
  if (!v->IsObject()) return false;
  if (_paused && FOnPausedLine) notePausedLine(item);
  if (FSkipPaused && _paused) return true;
  const json::Value* vT = json::find(item, "vT");
  // Only an explicit zero is rejected; a missing "vT" goes on to createFromJSON.
  if (vT != nullptr && json::toInt64(*vT) == 0) {
    lineError("Invalid timestamp");
    return true;
  }
  auto measurement = createFromJSON<TRecordMeasurement>(item);
  measurement->setFileNr(FFileNr);
  const std::string eId = json::toText(json::require(item, "eID"));
  // Noted before addDataFromJSON, which returns false for such a sensor and drops the measurement.
  if (_contextNotes != nullptr && project().getSensor(eId, false) == nullptr)
    _contextNotes->noteUndescribed(eId);
  if (addDataFromJSON(eId, *measurement, *v)) addMeasurement(std::move(measurement));
  return true;
}

bool TImporterJSON::handleSensorLine(const json::Value& item) {
  if (json::find(item, "classID") == nullptr) return false;
  // Lines of "SPECTRO_sum" are claimed and ignored.
  if (json::readText(item, "eID", "") == "SPECTRO_sum") return true;
  auto sensor = createFromJSON<TRecordSensor>(item);
  if (project().getSensor(sensor->eId(), false) != nullptr) return true;  // the first description wins
  const TImportTemplate* filter = importTemplate();
  // A sensor the template rejects is claimed but not added, so its later measurement lines find no
  // sensor and add nothing.
  if (filter != nullptr && !filter->hasSensor(*sensor)) return true;

  // Quantities are collected first, so that a line that fails half-way adds
  // neither the sensor nor any of its quantities.
  std::vector<std::unique_ptr<TRecordQuantity>> quantities;
  if (_contextNotes != nullptr) _contextNotes->beginDescription(sensor->eId());
  if (const json::Value* measures = json::find(item, "sensorMeasures")) {
    if (!measures->IsArray()) throw JsonConversionError("sensorMeasures is no array.");
    for (const json::Value& element : measures->GetArray()) {
      // A missing "measureUnit" reads as "Unknown".
      TRecordUnit* unit = project().getUnit(json::readText(element, "measureUnit", "Unknown"),
                                            json::readText(element, "measureUnitEx", ""), true);
      if (_contextNotes != nullptr) _contextNotes->noteUnit(unit);
      auto quantity = std::make_unique<TRecordQuantity>();
      quantity->setSensor(sensor.get());
      // Imported data are always interpolated, whatever rule the file names.
      quantity->readMeasureFromJSON(element);
      quantity->setSynchronisationMethod(TSynchronisationMethod::smInterpolate);
      quantity->setQUnit(unit);
      // Quantities the template rejects are dropped, and the sensor is added even when none is
      // left.
      if (filter == nullptr || filter->hasQuantity(*quantity)) quantities.push_back(std::move(quantity));
    }
  }
  // Quantities go in before their sensor, and only once the whole array has been read.
  for (auto& quantity : quantities) project().addQuantity(std::move(quantity));
  project().addSensor(std::move(sensor));
  if (_contextNotes != nullptr) _contextNotes->noteSensorAdded();
  return true;
}

bool TImporterJSON::handleSystemLine(const json::Value& item) {
  if (json::find(item, "Hostname") == nullptr) return false;
  TRecordSystem& system = project().system();
  // The first system line fills the project's system; each later one is compared with it, and a
  // differing one ends the import.
  if (system.hostName().empty()) {
    system.readFromJSON(item);
    if (_contextNotes != nullptr) _contextNotes->noteSystemRead(system);
    return true;
  }
  const auto other = createFromJSON<TRecordSystem>(item);
  if (!other->isIdentical(system)) {
    reportError(
        0, "The file " + fileName() + " contains data from a different system. Mixing data is not allowed.");
    terminate();
  }
  return true;
}

bool TImporterJSON::handleDcfLine(const json::Value& item) {
  const json::Value* dcf = json::find(item, "encrypted_dcf_string");
  if (dcf == nullptr) return false;
  project().addDCFString(json::toText(*dcf), false);
  if (FOnCalibration) {
    std::string name;
    // A calibration line without "dcf_name" reports an empty name.
    readTextMember(item, "dcf_name", name);
    FOnCalibration(name);
  }
  return true;
}

void TImporterJSON::addMeasurement(std::unique_ptr<TRecordMeasurement> measurement) {
  const TRecordMeasurement* added = project().addMeasurement(std::move(measurement));
  // Skipped paused lines never get here, so this fires only when paused lines are kept.
  if (_paused && FOnPausedMeasurement) FOnPausedMeasurement(*added);
}

void TImporterJSON::lineError(const std::string& msg) {
  // Only the file's last line can lack its line end.
  if (_streamReader != nullptr && _streamReader->lastLineUnended()) _endsInIncompleteLine = true;
  if (FOnLineError) FOnLineError(msg);
  reportError(_activeLineNr,
              msg + " on line " + std::to_string(_activeLineNr + 1) + " of file " + fileName() + ".");
  ++_lineErrorCount;
  // Equality stops the file at the limit itself: with 10, the tenth error aborts. A limit of 0 or
  // less is never reached, so errors then go uncounted against it.
  if (_lineErrorCount == FMaxLineErrorCount) {
    _abortedAfterErrors = true;
    reportError(_activeLineNr, std::to_string(_lineErrorCount) + " errors encountered in file " + fileName() +
                                   ", further processing is aborted.");
    // The current line finishes; the read loop stops at its next terminated() check.
    terminate();
  }
}

}  // namespace ostra
