/*
 * Writes, reads, compares and clones a unit's two labels. Reading needs all three keys, while
 * isIdentical and clone ignore the id.
 */
#include "model/record_unit.h"

#include "util/json_object_writer.h"

namespace ostra {

TRecordUnit::TRecordUnit(std::string uLabel, std::string uLabelEx)
    : FLabel(std::move(uLabel)), FLabelEx(std::move(uLabelEx)) {}

void TRecordUnit::appendJSONString(std::string& out) const {
  TJSONObjectWriter writer(out);
  writer.id(FId);
  writer.text("label", FLabel);
  writer.text("label_ex", FLabelEx);
  writer.close();
}

bool TRecordUnit::readFromJSON(const json::Value& jsonValue) {
  // Each key is required, and they are read in order. A missing or unconvertible label_ex raises
  // after the id and label have already been replaced.
  FId = json::toInt32(json::require(jsonValue, "id"));
  FLabel = json::toText(json::require(jsonValue, "label"));
  FLabelEx = json::toText(json::require(jsonValue, "label_ex"));
  return true;
}

bool TRecordUnit::isIdentical(const TRecordUnit& qUnit) const {
  return FLabel == qUnit.FLabel && FLabelEx == qUnit.FLabelEx;
}

std::unique_ptr<TRecordUnit> TRecordUnit::clone() const {
  return std::make_unique<TRecordUnit>(FLabel, FLabelEx);
}

}  // namespace ostra
