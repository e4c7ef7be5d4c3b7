/*
 * Keeps a sequence of float values in a TCompactValues and routes every read, write, copy and
 * combination through it. Lengths stay in 16 bits, so each writer checks its input before casting.
 * The JSON reader converts everything into a side buffer before touching the values. Sums and
 * averages share storeSums once matches has checked quantities and lengths.
 */
#include "model/record_data_array.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "util/error.h"
#include "util/number_text.h"

namespace ostra {

TRecordDataArray::TRecordDataArray(uint16_t arrayLength, double value)
    : TRecordDataArray(arrayLength, nullptr, nullptr, value) {}

TRecordDataArray::TRecordDataArray(uint16_t arrayLength, TRecordQuantity* quantity,
                                   TRecordSet* dSet, double value)
    : TRecordData(quantity, dSet, 0) {
  // The value is narrowed once; for length 3 and 0.1, the three values are the same float 0.1f.
  const std::vector<float> values(arrayLength, static_cast<float>(value));
  FValues.assign(values.data(), arrayLength);
}

void TRecordDataArray::setArrayLength(uint16_t length) { FValues.resize(length); }

float TRecordDataArray::getValue(int32_t index) const {
  // Checked here so that an out-of-range index raises OstraError before at() is reached.
  if (index < 0 || index >= FValues.size()) {
    throw OstraError("Index out of bounds in TRecordDataArray.getValue.", TErrorKind::ekInternalFault);
  }
  return FValues.at(static_cast<uint16_t>(index));
}

void TRecordDataArray::setValue(int32_t index, float value) {
  // 65535 is excluded because the new length, index + 1, must fit in 16 bits; index 5 on a 3-long
  // array grows it to 6.
  if (index < 0 || index >= std::numeric_limits<uint16_t>::max()) {
    throw OstraError("Index out of bounds in TRecordDataArray.setValue.", TErrorKind::ekInternalFault);
  }
  if (index >= FValues.size()) FValues.resize(static_cast<uint16_t>(index + 1));
  FValues.set(static_cast<uint16_t>(index), value);
}

void TRecordDataArray::copyValues(TRecordDataArray& target) const { target.FValues = FValues; }

void TRecordDataArray::valueFromJSON(const json::Value& jsonValue) {
  setValuesFromJSONArray(json::require(jsonValue, "v"));
}

void TRecordDataArray::setValuesFromJSONArray(const json::Value& array) {
  if (!array.IsArray()) throw JsonConversionError("JSON value is not an array of values.");
  // Checked before the cast below, since 65536 elements would otherwise wrap to length 0.
  if (array.Size() > std::numeric_limits<uint16_t>::max()) {
    throw JsonConversionError("JSON array holds more than 65535 values.");
  }
  // Converted in full before any value changes; the buffer is kept for the
  // next array read on this thread.
  thread_local std::vector<float> converted;
  const auto length = static_cast<uint16_t>(array.Size());
  converted.resize(length);
  // A failing toFloat throws here, before assign, so the values stay as they were.
  for (uint16_t i = 0; i < length; ++i) converted[i] = json::toFloat(array[i]);
  FValues.assign(converted.data(), length);
}

void TRecordDataArray::appendValueJSON(std::string& out) const {
  out += '[';
  FValues.appendTexts(out, valueDecimals(), ",");
  out += ']';
}

bool TRecordDataArray::isIdentical(const TRecordDataArray& data) const {
  return TRecordData::isIdentical(static_cast<const TRecordData&>(data)) && FValues == data.FValues;
}

std::unique_ptr<TRecordData> TRecordDataArray::clone() const {
  // Built empty (id -1), then given this item's length and values by copyValues.
  auto copy = std::make_unique<TRecordDataArray>(0, quantity(), dSet(), 0);
  copyValues(*copy);
  return copy;
}

bool TRecordDataArray::matches(const std::vector<TRecordDataArray*>& dataList) const {
  if (!sameQuantity(dataList)) return false;
  return std::all_of(dataList.begin(), dataList.end(), [this](const TRecordDataArray* item) {
    return item->arrayLength() == arrayLength();
  });
}

void TRecordDataArray::storeSums(const std::vector<TRecordDataArray*>& dataList,
                                 double divisor) {
  const uint16_t length = arrayLength();
  std::vector<double> total(length, 0.0);
  for (const TRecordDataArray* item : dataList) {
    // The length comes from this item; matches has ensured every item has the same length, so
    // at(i) stays in range.
    for (uint16_t i = 0; i < length; ++i) total[i] += item->FValues.at(i);
  }
  std::vector<float> result(length);
  // Example: averaging [1, 2] and [3, 4] divides the totals 4 and 6 by 2 and stores [2, 3].
  for (uint16_t i = 0; i < length; ++i) result[i] = static_cast<float>(total[i] / divisor);
  FValues.assign(result.data(), length);
}

bool TRecordDataArray::setValueAsSum(const std::vector<TRecordDataArray*>& dataList) {
  if (!matches(dataList)) return false;
  storeSums(dataList, 1.0);
  return true;
}

bool TRecordDataArray::setValueAsAverage(const std::vector<TRecordDataArray*>& dataList) {
  // Empty is refused first, since storeSums would otherwise divide by zero.
  if (dataList.empty() || !matches(dataList)) return false;
  storeSums(dataList, static_cast<double>(dataList.size()));
  return true;
}

}  // namespace ostra
