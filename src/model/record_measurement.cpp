#include "model/record_measurement.h"

#include "model/record_data_array.h"
#include "util/error.h"
#include "util/json_object_writer.h"

namespace ostra {
namespace {

bool matchesItem(const TRecordData& item, const TRecordQuantity* quantity,
                 const TRecordSet* dSet) {
  return item.quantity() == quantity && (dSet == nullptr || item.dSet() == dSet);
}

bool identicalItems(const TRecordData& a, const TRecordData& b) {
  const auto* arrayA = dynamic_cast<const TRecordDataArray*>(&a);
  const auto* arrayB = dynamic_cast<const TRecordDataArray*>(&b);
  if (arrayA != nullptr || arrayB != nullptr) {
    return arrayA != nullptr && arrayB != nullptr && arrayA->isIdentical(*arrayB);
  }
  return a.isIdentical(b);
}

}  // namespace

TRecordMeasurement::TRecordMeasurement() { FId = 0; }

TRecordMeasurement::TRecordMeasurement(TDateTime timestamp) : FTimestamp(timestamp) {}

std::vector<TRecordQuantity*> TRecordMeasurement::quantities() const {
  std::vector<TRecordQuantity*> result;
  result.reserve(FDataList.size());
  for (const auto& item : FDataList) result.push_back(item->quantity());
  return result;
}

void TRecordMeasurement::appendJSONString(std::string& out) const {
  TJSONObjectWriter writer(out);
  writer.id(FId);
  writer.integer("vT", timestampToUnixMs(FTimestamp));
  std::string& data = writer.member("data");
  data += '[';
  for (size_t i = 0; i < FDataList.size(); ++i) {
    if (i > 0) data += ',';
    FDataList[i]->appendJSONString(data);
  }
  data += ']';
  writer.close();
}

bool TRecordMeasurement::readFromJSON(const json::Value& jsonValue) {
  FId = json::readInt32(jsonValue, "id", -1);
  // Unlike other optional members, a null vT is an error, not the default.
  const json::Value* vT = json::find(jsonValue, "vT");
  FTimestamp = timestampFromUnixMs(static_cast<double>(vT != nullptr ? json::toInt64(*vT) : 0));
  FDataList.clear();
  return true;
}

TRecordData* TRecordMeasurement::getData(const TRecordQuantity* quantity,
                                         const TRecordSet* dSet) const {
  for (const auto& item : FDataList) {
    if (matchesItem(*item, quantity, dSet)) return item.get();
  }
  return nullptr;
}

std::vector<TRecordData*> TRecordMeasurement::getAllData(const TRecordQuantity* quantity,
                                                         const TRecordSet* dSet) const {
  std::vector<TRecordData*> result;
  for (const auto& item : FDataList) {
    if (matchesItem(*item, quantity, dSet)) result.push_back(item.get());
  }
  return result;
}

bool TRecordMeasurement::hasQuantity(const TRecordQuantity* quantity) const {
  return getData(quantity) != nullptr;
}

TRecordData* TRecordMeasurement::getRawSpectrumData() const {
  for (const auto& item : FDataList) {
    const TRecordQuantity* quantity = item->quantity();
    if (quantity != nullptr && quantity->isRawSpectrum()) return item.get();
  }
  return nullptr;
}

TRecordQuantity* TRecordMeasurement::getRawSpectrumQuantity() const {
  const TRecordData* item = getRawSpectrumData();
  return item != nullptr ? item->quantity() : nullptr;
}

bool TRecordMeasurement::isIdentical(const TRecordMeasurement& measurement) const {
  if (FTimestamp != measurement.FTimestamp ||
      FDataList.size() != measurement.FDataList.size()) {
    return false;
  }
  for (size_t i = 0; i < FDataList.size(); ++i) {
    if (!identicalItems(*FDataList[i], *measurement.FDataList[i])) return false;
  }
  return true;
}

std::unique_ptr<TRecordMeasurement> TRecordMeasurement::clone() const {
  auto copy = std::make_unique<TRecordMeasurement>(FTimestamp);
  copy->FDataList.reserve(FDataList.size());
  for (const auto& item : FDataList) copy->FDataList.push_back(item->clone());
  return copy;
}

std::vector<TRecordData*> TRecordMeasurement::filterDataByQuantityAndSet(
    const TRecordQuantity*, const TRecordSet*) const {
  throw OstraError("Deprecated, use TRecordMeasurement.getAllData instead.", TErrorKind::ekInternalFault);
}

TRecordData* TRecordMeasurement::getDataByQuantityAndSet(const TRecordQuantity*,
                                                         const TRecordSet*) const {
  throw OstraError("Deprecated, use TRecordMeasurement.getData instead.", TErrorKind::ekInternalFault);
}

}  // namespace ostra
