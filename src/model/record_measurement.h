#ifndef OSTRA_MODEL_RECORD_MEASUREMENT_H_
#define OSTRA_MODEL_RECORD_MEASUREMENT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/record_data.h"
#include "model/record_generic.h"
#include "model/record_quantity.h"
#include "model/record_set.h"
#include "util/date_time.h"
#include "util/small_block_pool.h"

namespace ostra {

// One time-stamped line of a data file: the moment and the data items (scalar
// and array) that one sensor reported then. The measurement owns its items;
// their quantities and sets belong to the project. In JSON the time stamp is
// "vT", milliseconds since 1970-01-01 00:00 (timestampToUnixMs).
class TRecordMeasurement : public TRecordGeneric {
 public:
  using DataList = std::vector<std::unique_ptr<TRecordData>, SmallBlockAllocator<std::unique_ptr<TRecordData>>>;

  // id 0, time stamp 0, no data.
  TRecordMeasurement();
  // id -1, no data.
  explicit TRecordMeasurement(TDateTime timestamp);

  TDateTime timestamp() const { return FTimestamp; }
  void setTimestamp(TDateTime value) { FTimestamp = value; }
  // The owned data items in the order they were added; callers append here.
  DataList& data() { return FDataList; }
  const DataList& data() const { return FDataList; }
  int32_t fileNr() const { return FFileNr; }
  void setFileNr(int32_t value) { FFileNr = value; }
  // The quantity of every item, in item order (repeated per item).
  std::vector<TRecordQuantity*> quantities() const;

  // {"id", "vT", "data": [item texts]}; id only when 0 or greater.
  void appendJSONString(std::string& out) const override;
  // id (default -1) and vT (default 0; JSON null raises JsonConversionError),
  // then the data items are freed; items are not read from the JSON.
  bool readFromJSON(const json::Value& jsonValue) override;

  // The first item of `quantity` (identity) that lies in `dSet` when a set is
  // given; nullptr when there is none.
  TRecordData* getData(const TRecordQuantity* quantity, const TRecordSet* dSet = nullptr) const;
  // Every such item, in item order.
  std::vector<TRecordData*> getAllData(const TRecordQuantity* quantity,
                                       const TRecordSet* dSet = nullptr) const;
  bool hasQuantity(const TRecordQuantity* quantity) const;
  bool hasRawSpectrumQuantity() const { return getRawSpectrumData() != nullptr; }
  // The first item whose quantity is a raw spectrum; nullptr when none.
  TRecordData* getRawSpectrumData() const;
  TRecordQuantity* getRawSpectrumQuantity() const;

  using TRecordGeneric::isIdentical;
  // Equal time stamps and item counts, items at equal positions identical by
  // the rule of their own class (an array item never matches a scalar one).
  bool isIdentical(const TRecordMeasurement& measurement) const;
  // Same time stamp (id -1, file number 0) and a clone of every item.
  std::unique_ptr<TRecordMeasurement> clone() const;

  // Withdrawn: raise OstraError naming their replacements.
  std::vector<TRecordData*> filterDataByQuantityAndSet(const TRecordQuantity* quantity,
                                                       const TRecordSet* dSet) const;
  TRecordData* getDataByQuantityAndSet(const TRecordQuantity* quantity,
                                       const TRecordSet* dSet) const;

 private:
  // Declared first so that it fills the base's tail padding: a project holds
  // millions of measurements.
  int32_t FFileNr = 0;
  TDateTime FTimestamp = 0;
  DataList FDataList;
};

}  // namespace ostra

#endif  // OSTRA_MODEL_RECORD_MEASUREMENT_H_
