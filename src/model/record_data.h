#ifndef OSTRA_MODEL_RECORD_DATA_H_
#define OSTRA_MODEL_RECORD_DATA_H_

#include <memory>
#include <string>
#include <vector>

#include "model/record_generic.h"
#include "model/record_quantity.h"
#include "model/record_set.h"

namespace ostra {

class TRecordDataArray;

// One scalar value of a measurement, with references (not owned) to the
// quantity it measures and the set it belongs to. The value is written with
// the quantity's number pattern. TRecordDataArray derives from it for arrays.
class TRecordData : public TRecordGeneric {
 public:
  TRecordData() = default;
  explicit TRecordData(double value);
  TRecordData(TRecordQuantity* quantity, TRecordSet* dSet, double value);

  double value() const { return FValue; }
  void setValue(double value) { FValue = value; }
  TRecordQuantity* quantity() const { return FQuantity; }
  void setQuantity(TRecordQuantity* value) { FQuantity = value; }
  TRecordSet* dSet() const { return FSet; }
  void setDSet(TRecordSet* value) { FSet = value; }

  // {"id", "s": the set's id, "q": the quantity's id, "v": the value}; id and s
  // only when present. Without a quantity, "q" is left out and the value is
  // written in the general number text.
  void appendJSONString(std::string& out) const override;
  // id (default -1), then valueFromJSON.
  bool readFromJSON(const json::Value& jsonValue) override;
  // The member "v" when it converts to a number, else "value" (default 0).
  virtual void valueFromJSON(const json::Value& jsonValue);
  // The JSON text of the value: the pattern number text of the quantity.
  std::string valueToJSON() const;
  virtual void appendValueJSON(std::string& out) const;

  using TRecordGeneric::isIdentical;
  // Sets identical by the set rule, quantities by the quantity rule (both
  // unset also counts) and values exactly equal.
  bool isIdentical(const TRecordData& data) const;
  // A new item of this item's own class (id -1) with the same value(s),
  // quantity and set.
  virtual std::unique_ptr<TRecordData> clone() const;
  // The item as an array of values (a spectrum's channels); nullptr for a
  // scalar.
  virtual const TRecordDataArray* asArray() const { return nullptr; }

  // The value becomes the sum (0 for an empty list) or the average of the
  // items' values. False, value unchanged, when an item refers to another
  // quantity than this item, or (average) for an empty list.
  bool setValueAsSum(const std::vector<TRecordData*>& dataList);
  bool setValueAsAverage(const std::vector<TRecordData*>& dataList);

 protected:
  // Decimals for the value texts; the general number text without a quantity.
  int valueDecimals() const;
  // Whether every item refers to this item's quantity.
  template <class T>
  bool sameQuantity(const std::vector<T*>& dataList) const {
    for (const T* item : dataList) {
      if (item->quantity() != FQuantity) return false;
    }
    return true;
  }

 private:
  double FValue = 0;
  TRecordQuantity* FQuantity = nullptr;
  TRecordSet* FSet = nullptr;
};

}  // namespace ostra

#endif  // OSTRA_MODEL_RECORD_DATA_H_
