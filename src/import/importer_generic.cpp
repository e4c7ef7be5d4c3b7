/*
 * Implements the importer base: progress goes out through a throttle, errors through onError after
 * their kind is noted, and addDataFromJSON turns the value object of one measurement into records
 * of the project's quantities for its sensor. A line with no array member is stored as compact
 * scalars through the reused ScalarReadings buffer; a line with any array member gets one data
 * record per matched member. The reused _scalars and _label members keep their capacity from line
 * to line, so calls on one importer share that state.
 */
#include "import/importer_generic.h"

#include <algorithm>

#include "model/record_data.h"
#include "model/record_data_array.h"
#include "util/error.h"

namespace ostra {

TImporterGeneric::TImporterGeneric(TVeltanProject& veltanProject) : FVeltanProject(veltanProject) {}

void TImporterGeneric::reportProgress(float progress) {
  // With no handler set the throttle is not consulted, so it records no delivery.
  if (FOnProgress && _lastOnProgressEvent.admit(progress)) FOnProgress(*this, progress);
}

void TImporterGeneric::reportError(uint32_t lineNr, const std::string& message, TErrorKind kind) {
  // The kind is noted even when no handler is set.
  noteErrorKind(kind);
  if (FOnError) FOnError(*this, lineNr, message, kind);
}

void TImporterGeneric::reportUnhandledError(const std::string& message, TErrorKind kind) {
  reportError(0, message, kind);
}

void TImporterGeneric::ScalarReadings::clear() {
  _quantities.clear();
  _values.clear();
}

void TImporterGeneric::ScalarReadings::add(TRecordQuantity* quantity, double value) {
  _quantities.push_back(quantity);
  _values.push_back(value);
}

bool TImporterGeneric::ScalarReadings::storeIn(TRecordMeasurement& measurement, TRecordSet* dSet) const {
  if (_quantities.empty()) return false;
  // The quantity and value arrays stay parallel, index for index, and go over with their common
  // count.
  measurement.setScalars(dSet, _quantities.data(), _values.data(), _quantities.size());
  return true;
}

TRecordQuantity* TImporterGeneric::quantityOf(const TVeltanProject::QuantitiesByLabel& quantities,
                                              const std::string& label) {
  const auto found = quantities.find(label);
  return found == quantities.end() ? nullptr : found->second;
}

bool TImporterGeneric::addDataFromJSON(std::string_view eId, TRecordMeasurement& measurement,
                                       const json::Value& valueObject) {
  const TRecordSensor* sensor = FVeltanProject.getSensor(eId, false);
  // An unknown sensor returns false before the value kind is checked, so a non-object value of an
  // unknown sensor raises nothing.
  if (sensor == nullptr) return false;
  if (!valueObject.IsObject()) throw JsonConversionError("The values of a measurement are no object.");
  const TVeltanProject::QuantitiesByLabel* quantities = FVeltanProject.quantitiesOf(sensor);
  if (quantities == nullptr) return false;
  const auto members = valueObject.GetObject();
  // One array member sends the whole line down the per-record path: {"T":21.5,"S":[1,2]} gives two
  // records, while {"T":21.5,"P":990} gives two compact scalars.
  const bool scalarsOnly =
      std::none_of(members.begin(), members.end(), [](const auto& member) { return member.value.IsArray(); });
  if (scalarsOnly) {
    _scalars.clear();
    for (const auto& member : members) {
      // Strings, booleans and nulls are skipped here, as are labels that are no quantity of the
      // sensor.
      if (!member.value.IsNumber()) continue;
      _label.assign(member.name.GetString(), member.name.GetStringLength());
      if (TRecordQuantity* quantity = quantityOf(*quantities, _label)) {
        _scalars.add(quantity, json::toDouble(member.value));
      }
    }
    return _scalars.storeIn(measurement, FTargetSet);
  }
  // Room is reserved for every member, though unmatched ones add nothing.
  measurement.data().reserve(measurement.data().size() + valueObject.MemberCount());
  for (const auto& member : members) {
    _label.assign(member.name.GetString(), member.name.GetStringLength());
    TRecordQuantity* quantity = quantityOf(*quantities, _label);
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
  // Counts the records already in the measurement too, so earlier records make this true even when
  // no member here matched.
  return !measurement.data().empty();
}

}  // namespace ostra
