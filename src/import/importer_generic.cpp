#include "import/importer_generic.h"

#include "model/record_data.h"
#include "model/record_data_array.h"
#include "util/error.h"

namespace ostra {
namespace {


}  // namespace

TImporterGeneric::TImporterGeneric(TVeltanProject& veltanProject)
    : FVeltanProject(veltanProject) {}

void TImporterGeneric::reportProgress(float progress) {
  if (FOnProgress && _lastOnProgressEvent.admit(progress)) FOnProgress(*this, progress);
}

void TImporterGeneric::reportError(uint32_t lineNr, const std::string& message) {
  if (FOnError) FOnError(*this, lineNr, message);
}

void TImporterGeneric::reportUnhandledError(const std::string& message) { reportError(0, message); }

TRecordSensor* TImporterGeneric::findSensor(std::string_view eId) {
  if (_memoSensorCount != FVeltanProject.sensors().size()) {
    _sensorMemo.clear();
    _memoSensorCount = FVeltanProject.sensors().size();
  }
  const std::string key(eId);
  auto it = _sensorMemo.find(key);
  if (it == _sensorMemo.end()) it = _sensorMemo.emplace(key, FVeltanProject.getSensor(eId, false)).first;
  return it->second;
}

TRecordQuantity* TImporterGeneric::findQuantity(TRecordSensor* sensor, std::string_view label) {
  if (_memoQuantityCount != FVeltanProject.quantities().size()) {
    _quantityMemo.clear();
    _memoQuantityCount = FVeltanProject.quantities().size();
  }
  auto& labels = _quantityMemo[sensor];
  const std::string key(label);
  auto it = labels.find(key);
  if (it == labels.end()) it = labels.emplace(key, FVeltanProject.getQuantity(sensor, label, false)).first;
  return it->second;
}

bool TImporterGeneric::addDataFromJSON(std::string_view eId, TRecordMeasurement& measurement,
                                       const json::Value& valueObject) {
  TRecordSensor* sensor = findSensor(eId);
  if (sensor == nullptr) return false;
  if (!valueObject.IsObject()) throw JsonConversionError("The values of a measurement are no object.");
  measurement.data().reserve(measurement.data().size() + valueObject.MemberCount());
  for (const auto& member : valueObject.GetObject()) {
    TRecordQuantity* quantity =
        findQuantity(sensor, std::string_view(member.name.GetString(), member.name.GetStringLength()));
    if (quantity == nullptr) continue;
    const json::Value& value = member.value;
    if (value.IsArray()) {
      auto item = std::make_unique<TRecordDataArray>(0, quantity, FTargetSet, 0.0);
      item->setValuesFromJSONArray(value);
      measurement.data().push_back(std::move(item));
    } else if (value.IsNumber()) {
      measurement.data().push_back(std::make_unique<TRecordData>(quantity, FTargetSet, value.GetDouble()));
    }
  }
  return !measurement.data().empty();
}

}  // namespace ostra
