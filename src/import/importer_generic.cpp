#include "import/importer_generic.h"

#include "model/record_data.h"
#include "model/record_data_array.h"
#include "util/error.h"

namespace ostra {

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

bool TImporterGeneric::addDataFromJSON(std::string_view eId, TRecordMeasurement& measurement,
                                       const json::Value& valueObject) {
  const TRecordSensor* sensor = FVeltanProject.getSensor(eId, false);
  if (sensor == nullptr) return false;
  if (!valueObject.IsObject()) throw JsonConversionError("The values of a measurement are no object.");
  const TVeltanProject::QuantitiesByLabel* quantities = FVeltanProject.quantitiesOf(sensor);
  if (quantities == nullptr) return false;
  measurement.data().reserve(measurement.data().size() + valueObject.MemberCount());
  std::string label;
  for (const auto& member : valueObject.GetObject()) {
    label.assign(member.name.GetString(), member.name.GetStringLength());
    const auto found = quantities->find(label);
    if (found == quantities->end()) continue;
    TRecordQuantity* quantity = found->second;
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
