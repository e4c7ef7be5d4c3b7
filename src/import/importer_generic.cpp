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
  _memo.push_back({std::string(eId), FVeltanProject.getSensor(eId, false), {}});
  return &_memo.back();
}

TRecordQuantity* TImporterGeneric::findQuantity(SensorMemo& sensor, std::string_view label) {
  for (const auto& [known, quantity] : sensor.quantities) {
    if (known == label) return quantity;
  }
  TRecordQuantity* quantity = FVeltanProject.getQuantity(sensor.sensor, label, false);
  sensor.quantities.emplace_back(std::string(label), quantity);
  return quantity;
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
      measurement.data().push_back(std::make_unique<TRecordData>(quantity, FTargetSet, value.GetDouble()));
    }
  }
  return !measurement.data().empty();
}

}  // namespace ostra
