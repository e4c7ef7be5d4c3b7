#include "model/record_data_array.h"

#include <algorithm>
#include <limits>

#include "util/error.h"
#include "util/number_text.h"

namespace ostra {

TRecordDataArray::TRecordDataArray(uint16_t arrayLength, double value)
    : TRecordDataArray(arrayLength, nullptr, nullptr, value) {}

TRecordDataArray::TRecordDataArray(uint16_t arrayLength, TRecordQuantity* quantity,
                                   TRecordSet* dSet, double value)
    : TRecordData(quantity, dSet, 0) {
  setArrayLength(arrayLength);
  std::fill_n(FValues.get(), FArrayLength, static_cast<float>(value));
}

void TRecordDataArray::setArrayLength(uint16_t length) {
  if (length == FArrayLength) return;
  std::unique_ptr<float[]> values;
  if (length > 0) {
    values = std::make_unique<float[]>(length);  // value-initialised: zeros
    std::copy_n(FValues.get(), std::min(length, FArrayLength), values.get());
  }
  FValues = std::move(values);
  FArrayLength = length;
}

float TRecordDataArray::getValue(int32_t index) const {
  if (index < 0 || index >= FArrayLength) {
    throw OstraError("Index out of bounds in TRecordDataArray.getValue.", TErrorKind::ekInternalFault);
  }
  return FValues[index];
}

void TRecordDataArray::setValue(int32_t index, float value) {
  if (index < 0 || index >= std::numeric_limits<uint16_t>::max()) {
    throw OstraError("Index out of bounds in TRecordDataArray.setValue.", TErrorKind::ekInternalFault);
  }
  if (index >= FArrayLength) setArrayLength(static_cast<uint16_t>(index + 1));
  FValues[index] = value;
}

void TRecordDataArray::copyValues(TRecordDataArray& target) const {
  target.setArrayLength(FArrayLength);
  std::copy_n(FValues.get(), FArrayLength, target.FValues.get());
}

void TRecordDataArray::valueFromJSON(const json::Value& jsonValue) {
  setValuesFromJSONArray(json::require(jsonValue, "v"));
}

void TRecordDataArray::setValuesFromJSONArray(const json::Value& array) {
  if (!array.IsArray()) throw JsonConversionError("JSON value is not an array of values.");
  if (array.Size() > std::numeric_limits<uint16_t>::max()) {
    throw JsonConversionError("JSON array holds more than 65535 values.");
  }
  setArrayLength(static_cast<uint16_t>(array.Size()));
  for (uint16_t i = 0; i < FArrayLength; ++i) FValues[i] = json::toFloat(array[i]);
}

void TRecordDataArray::appendValueJSON(std::string& out) const {
  const int decimals = valueDecimals();
  out += '[';
  for (uint16_t i = 0; i < FArrayLength; ++i) {
    if (i > 0) out += ',';
    appendFixed(out, static_cast<double>(FValues[i]), decimals);
  }
  out += ']';
}

bool TRecordDataArray::isIdentical(const TRecordDataArray& data) const {
  return TRecordData::isIdentical(static_cast<const TRecordData&>(data)) &&
         FArrayLength == data.FArrayLength &&
         std::equal(FValues.get(), FValues.get() + FArrayLength, data.FValues.get());
}

std::unique_ptr<TRecordData> TRecordDataArray::clone() const {
  auto copy = std::make_unique<TRecordDataArray>(0, quantity(), dSet(), 0);
  copyValues(*copy);
  return copy;
}

bool TRecordDataArray::matches(const std::vector<TRecordDataArray*>& dataList) const {
  if (!sameQuantity(dataList)) return false;
  return std::all_of(dataList.begin(), dataList.end(), [this](const TRecordDataArray* item) {
    return item->FArrayLength == FArrayLength;
  });
}

void TRecordDataArray::storeSums(const std::vector<TRecordDataArray*>& dataList,
                                 double divisor) {
  std::vector<double> total(FArrayLength, 0.0);
  for (const TRecordDataArray* item : dataList) {
    for (uint16_t i = 0; i < FArrayLength; ++i) total[i] += item->FValues[i];
  }
  for (uint16_t i = 0; i < FArrayLength; ++i) {
    FValues[i] = static_cast<float>(total[i] / divisor);
  }
}

bool TRecordDataArray::setValueAsSum(const std::vector<TRecordDataArray*>& dataList) {
  if (!matches(dataList)) return false;
  storeSums(dataList, 1.0);
  return true;
}

bool TRecordDataArray::setValueAsAverage(const std::vector<TRecordDataArray*>& dataList) {
  if (dataList.empty() || !matches(dataList)) return false;
  storeSums(dataList, static_cast<double>(dataList.size()));
  return true;
}

}  // namespace ostra
