/*
 * Writes, reads, copies and combines single values. Both JSON writers go through the virtual
 * appendValueJSON, so the array subclass changes only the "v" text, and reading likewise goes
 * through the virtual valueFromJSON. The number of decimals comes from the quantity when one is
 * set.
 */
#include "model/record_data.h"

#include "util/error.h"
#include "util/json_object_writer.h"
#include "util/number_text.h"

namespace ostra {

TRecordData::TRecordData(double value) : FValue(value) {}

TRecordData::TRecordData(TRecordQuantity* quantity, TRecordSet* dSet, double value)
    : FValue(value), FQuantity(quantity), FSet(dSet) {}

void TRecordData::appendJSONString(std::string& out) const {
  TJSONObjectWriter writer(out);
  writer.id(FId);
  if (FSet != nullptr) writer.integer("s", FSet->id());
  if (FQuantity != nullptr) writer.integer("q", FQuantity->id());
  // member("v") yields the string the value text is appended to; the virtual call writes "[...]"
  // for an array item.
  appendValueJSON(writer.member("v"));
  writer.close();
}

bool TRecordData::readFromJSON(const json::Value& jsonValue) {
  FId = json::readInt32(jsonValue, "id", -1);
  valueFromJSON(jsonValue);
  return true;
}

void TRecordData::valueFromJSON(const json::Value& jsonValue) {
  if (const json::Value* v = json::find(jsonValue, "v")) {
    try {
      FValue = json::toDouble(*v);
      return;
    } catch (const JsonConversionError&) {
      // An unusable "v" falls back to "value", as older files wrote it.
    }
  }
  // Reached when "v" is absent or fails to convert.
  FValue = json::readDouble(jsonValue, "value", 0);
}

std::string TRecordData::valueToJSON() const {
  std::string text;
  appendValueJSON(text);
  return text;
}

void TRecordData::appendValueJSON(std::string& out) const {
  appendFixed(out, FValue, valueDecimals());
}

int TRecordData::valueDecimals() const {
  return FQuantity != nullptr ? FQuantity->floatDecimals() : -1;
}

bool TRecordData::isIdentical(const TRecordData& data) const {
  return identicalReferences<TRecordSet>(FSet, data.FSet) &&
         identicalReferences<TRecordQuantity>(FQuantity, data.FQuantity) &&
         FValue == data.FValue;
}

std::unique_ptr<TRecordData> TRecordData::clone() const {
  // The three-argument constructor leaves the id at -1.
  return std::make_unique<TRecordData>(FQuantity, FSet, FValue);
}

bool TRecordData::setValueAsSum(const std::vector<TRecordData*>& dataList) {
  if (!sameQuantity(dataList)) return false;
  double sum = 0;
  for (const TRecordData* item : dataList) sum += item->FValue;
  FValue = sum;
  return true;
}

bool TRecordData::setValueAsAverage(const std::vector<TRecordData*>& dataList) {
  // Empty is checked first, because an empty sum succeeds with 0 and the average would then divide
  // by zero. Example: values 1, 2 and 3 sum to 6, and 2 is stored.
  if (dataList.empty() || !setValueAsSum(dataList)) return false;
  FValue /= static_cast<double>(dataList.size());
  return true;
}

}  // namespace ostra
