#ifndef OSTRA_IMPORT_RECORD_TEMPLATE_QUANTITY_H_
#define OSTRA_IMPORT_RECORD_TEMPLATE_QUANTITY_H_

#include <string>

#include "model/record_quantity.h"

namespace ostra {

// A quantity of a parsing template: a quantity with a flag that says whether
// its values are imported.
class TRecordTemplateQuantity : public TRecordQuantity {
 public:
  TRecordTemplateQuantity() = default;

  bool displayData() const { return FDisplayData; }
  void setDisplayData(bool value) { FDisplayData = value; }

  // The quantity's reading, then displayData (optional, default true).
  bool readFromJSON(const json::Value& jsonValue) override;

  // The quantity's JSON text with measureUnit, measureUnitEx and displayData
  // appended. The quantity must have a unit.
  std::string getAsTemplateJSONString() const;

 private:
  bool FDisplayData = true;
};

}  // namespace ostra

#endif  // OSTRA_IMPORT_RECORD_TEMPLATE_QUANTITY_H_
