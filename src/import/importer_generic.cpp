#include "import/importer_generic.h"

#include "model/record_data.h"
#include "model/record_data_array.h"
#include "util/error.h"

namespace ostra {
namespace {

// Appends one part of a composite key; the length in front keeps the parts
// apart whatever characters they hold.
void appendKeyPart(std::string& key, std::string_view part) {
  key += std::to_string(part.size());
  key += ':';
  key += part;
}

// The project matches a quantity's sensor by eID and class (identicalReferences).
std::string quantityKey(const TRecordSensor& sensor, std::string_view label) {
  std::string key;
  appendKeyPart(key, sensor.eId());
  appendKeyPart(key, sensor.classID());
  key += label;
  return key;
}

std::string unitKey(std::string_view uLabel, std::string_view uLabelEx) {
  std::string key;
  appendKeyPart(key, uLabel);
  key += uLabelEx;
  return key;
}

// Looks `key` up in `index` after taking in the records of `list` appended
// since `indexed`, each under keyOf(record). A later record replaces an
// earlier one of the same key, as the project's lookups find the last match.
// Should the list have shrunk, it is indexed anew.
template <class T, class KeyOf>
T* findIndexed(const TVeltanProject::OwningList<T>& list, size_t& indexed,
               std::unordered_map<std::string, T*>& index, const std::string& key, KeyOf keyOf) {
  if (list.size() < indexed) {
    index.clear();
    indexed = 0;
  }
  for (; indexed < list.size(); ++indexed) index[keyOf(*list[indexed])] = list[indexed].get();
  const auto it = index.find(key);
  return it == index.end() ? nullptr : it->second;
}

}  // namespace

TImporterGeneric::TImporterGeneric(TVeltanProject& veltanProject)
    : FVeltanProject(veltanProject) {}

void TImporterGeneric::reportProgress(float progress) {
  if (FOnProgress && _lastOnProgressEvent.admit(progress)) FOnProgress(*this, progress);
}

void TImporterGeneric::reportError(uint32_t lineNr, const std::string& message, TErrorKind kind) {
  noteErrorKind(kind);
  if (FOnError) FOnError(*this, lineNr, message);
}

void TImporterGeneric::reportUnhandledError(const std::string& message, TErrorKind kind) {
  reportError(0, message, kind);
}

TImporterGeneric::SensorMemo* TImporterGeneric::findSensor(std::string_view eId) {
  const size_t sensors = FVeltanProject.sensors().size();
  const size_t quantities = FVeltanProject.quantities().size();
  if (_memoSensorCount != sensors || _memoQuantityCount != quantities) {
    _memo.clear();
    _memoSensorCount = sensors;
    _memoQuantityCount = quantities;
  }
  for (SensorMemo& memo : _memo) {
    if (memo.eId == eId) return &memo;
  }
  SensorMemo memo{std::string(eId), projectSensor(eId), {}};
  if (_memo.size() == kMemoSize) {
    _unmemoised = std::move(memo);
    return &_unmemoised;
  }
  _memo.push_back(std::move(memo));
  return &_memo.back();
}

TRecordQuantity* TImporterGeneric::findQuantity(SensorMemo& sensor, std::string_view label) {
  for (const auto& [known, quantity] : sensor.quantities) {
    if (known == label) return quantity;
  }
  TRecordQuantity* quantity = projectQuantity(*sensor.sensor, label);
  if (sensor.quantities.size() < kMemoSize) {
    sensor.quantities.emplace_back(std::string(label), quantity);
  }
  return quantity;
}

TRecordSensor* TImporterGeneric::projectSensor(std::string_view eId) {
  return findIndexed(FVeltanProject.sensors(), _indexedSensors, _sensorIndex, std::string(eId),
                     [](const TRecordSensor& sensor) { return sensor.eId(); });
}

TRecordQuantity* TImporterGeneric::projectQuantity(const TRecordSensor& sensor,
                                                   std::string_view label) {
  // A quantity without a sensor matches no sensor: its empty key is never sought.
  return findIndexed(FVeltanProject.quantities(), _indexedQuantities, _quantityIndex,
                     quantityKey(sensor, label), [](const TRecordQuantity& quantity) {
                       const TRecordSensor* owner = quantity.sensor();
                       return owner ? quantityKey(*owner, quantity.qLabel()) : std::string();
                     });
}

TRecordUnit* TImporterGeneric::projectUnit(std::string_view uLabel, std::string_view uLabelEx) {
  TRecordUnit* unit =
      findIndexed(FVeltanProject.units(), _indexedUnits, _unitIndex, unitKey(uLabel, uLabelEx),
                  [](const TRecordUnit& u) { return unitKey(u.uLabel(), u.uLabelEx()); });
  if (unit != nullptr) return unit;
  auto& units = FVeltanProject.units();
  units.push_back(std::make_unique<TRecordUnit>(std::string(uLabel), std::string(uLabelEx)));
  return units.back().get();
}

bool TImporterGeneric::addDataFromJSON(std::string_view eId, TRecordMeasurement& measurement,
                                       const json::Value& valueObject) {
  SensorMemo* sensor = findSensor(eId);
  if (sensor->sensor == nullptr) return false;
  if (!valueObject.IsObject()) throw JsonConversionError("The values of a measurement are no object.");
  measurement.data().reserve(measurement.data().size() + valueObject.MemberCount());
  for (const auto& member : valueObject.GetObject()) {
    TRecordQuantity* quantity =
        findQuantity(*sensor, std::string_view(member.name.GetString(), member.name.GetStringLength()));
    if (quantity == nullptr) continue;
    const json::Value& value = member.value;
    if (value.IsArray()) {
      auto item = std::make_unique<TRecordDataArray>(0, quantity, FTargetSet, 0.0);
      item->setValuesFromJSONArray(value);
      measurement.data().push_back(std::move(item));
    } else if (value.IsNumber()) {
      measurement.data().push_back(
          std::make_unique<TRecordData>(quantity, FTargetSet, json::toDouble(value)));
    }
  }
  return !measurement.data().empty();
}

}  // namespace ostra
