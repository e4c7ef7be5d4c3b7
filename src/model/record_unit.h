#ifndef OSTRA_MODEL_RECORD_UNIT_H_
#define OSTRA_MODEL_RECORD_UNIT_H_

#include <memory>
#include <string>

#include "model/record_generic.h"

namespace ostra {

// A measuring unit with a short label ("cnts") and a long one ("count(s)").
// Reading requires id, label and label_ex; errors propagate to the caller.
class TRecordUnit : public TRecordGeneric {
 public:
  TRecordUnit() = default;
  TRecordUnit(std::string uLabel, std::string uLabelEx);

  const std::string& uLabel() const { return FLabel; }
  void setULabel(std::string value) { FLabel = std::move(value); }
  const std::string& uLabelEx() const { return FLabelEx; }
  void setULabelEx(std::string value) { FLabelEx = std::move(value); }

  void appendJSONString(std::string& out) const override;
  bool readFromJSON(const json::Value& jsonValue) override;

  using TRecordGeneric::isIdentical;
  // Both labels equal.
  bool isIdentical(const TRecordUnit& qUnit) const;
  // Both labels, id -1.
  std::unique_ptr<TRecordUnit> clone() const;

 private:
  std::string FLabel;
  std::string FLabelEx;
};

}  // namespace ostra

#endif  // OSTRA_MODEL_RECORD_UNIT_H_
