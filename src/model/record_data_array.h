#ifndef OSTRA_MODEL_RECORD_DATA_ARRAY_H_
#define OSTRA_MODEL_RECORD_DATA_ARRAY_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "util/compact_values.h"
#include "model/record_data.h"

namespace ostra {

// An array of 32-bit float values of one quantity, such as the channel counts
// of a spectrum, at most 65535 long. The inherited scalar value stays 0.
//
// Millions of these live in a project, so the values are held compactly
// (TCompactValues: whole counts in 16 or 32 bits, floats otherwise); they read
// back as exactly the floats that were stored.
class TRecordDataArray : public TRecordData {
 public:
  TRecordDataArray() = default;
  // Every value set to `value`, narrowed to a 32-bit float.
  TRecordDataArray(uint16_t arrayLength, double value);
  TRecordDataArray(uint16_t arrayLength, TRecordQuantity* quantity, TRecordSet* dSet,
                   double value);

  const TRecordDataArray* asArray() const override { return this; }
  uint16_t arrayLength() const { return FValues.size(); }
  // The arrayLength values, for readers that walk them all (exporters).
  const TCompactValues& values() const { return FValues; }
  // Values below the new length keep their contents, new values are 0.
  void setArrayLength(uint16_t length);
  // Raises OstraError "Index out of bounds in TRecordDataArray.getValue." for
  // an index outside 0 .. arrayLength - 1.
  float getValue(int32_t index) const;
  // Grows the array to index + 1 first when needed (the gap filled with 0).
  // An index that no 16-bit length can reach (negative, or 65535 and above)
  // raises OstraError "Index out of bounds in TRecordDataArray.setValue.".
  void setValue(int32_t index, float value);
  // Gives `target` this item's length and values.
  void copyValues(TRecordDataArray& target) const;

  // "v" is required and must be an array of numbers that convert to 32-bit
  // floats, at most 65535 of them; otherwise the JSON error propagates.
  void valueFromJSON(const json::Value& jsonValue) override;
  // Takes the elements of a JSON array as the values, the length becoming
  // their number. Raises JsonConversionError, values unchanged, for a value
  // that is no array, more than 65535 elements, or an element that is no
  // 32-bit float.
  void setValuesFromJSONArray(const json::Value& array);
  // Replaces the values with `count` floats, or with `count` whole counts
  // (TCompactValues::assignCounts: each exactly a float, `largest` the
  // largest). With an arena, such as the project's, the values live there,
  // and the item must not outlive it.
  void setValues(const float* values, uint16_t count, TChunkArena* arena = nullptr) {
    FValues.assign(values, count, arena);
  }
  void setCounts(const uint32_t* counts, uint16_t count, uint32_t largest, TChunkArena* arena = nullptr) {
    FValues.assignCounts(counts, count, largest, arena);
  }
  // Values that live in an arena move to a block of `arena`.
  void moveValuesTo(TChunkArena& arena) { FValues.moveToArena(arena); }
  // "[" values in the quantity's pattern, separated by "," "]".
  void appendValueJSON(std::string& out) const override;

  using TRecordData::isIdentical;
  // Sets and quantities as for scalar items, equal lengths, every value equal.
  bool isIdentical(const TRecordDataArray& data) const;
  std::unique_ptr<TRecordData> clone() const override;

  // Value by value, summed in 64-bit floats and stored as 32-bit floats. False,
  // values unchanged, when an item refers to another quantity or has another
  // length, or (average) for an empty list; an empty sum gives zeros.
  bool setValueAsSum(const std::vector<TRecordDataArray*>& dataList);
  bool setValueAsAverage(const std::vector<TRecordDataArray*>& dataList);

 private:
  bool matches(const std::vector<TRecordDataArray*>& dataList) const;
  // Sums the items position by position in 64-bit floats and stores each sum
  // divided by `divisor` (1 for plain sums) as a 32-bit float.
  void storeSums(const std::vector<TRecordDataArray*>& dataList, double divisor);

  TCompactValues FValues;
};

}  // namespace ostra

#endif  // OSTRA_MODEL_RECORD_DATA_ARRAY_H_
