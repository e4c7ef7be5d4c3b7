#ifndef OSTRA_MODEL_RECORD_MEASUREMENT_H_
#define OSTRA_MODEL_RECORD_MEASUREMENT_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/record_data.h"
#include "model/record_generic.h"
#include "model/record_quantity.h"
#include "model/record_set.h"
#include "model/scalar_values.h"
#include "util/chunk_arena.h"
#include "util/date_time.h"
#include "util/small_block_pool.h"

namespace ostra {

// One time-stamped line of a data file: the moment and the data items (scalar
// and array) that one sensor reported then. The measurement owns its items;
// their quantities and sets belong to the project. In JSON the time stamp is
// "vT", milliseconds since 1970-01-01 00:00 (timestampToUnixMs).
//
// A survey holds millions of scalar readings (a GPS line holds a handful, and
// every spectrum receives one per resampled quantity), so a measurement can
// hold scalar items of one set compactly, a value each under a layout of
// their quantities that the set shares among measurements, without an item
// object (setScalars, addScalar); they follow the items held as objects.
// Items without a set, or whose set has no room for another layout, are
// objects. They are items like any other: forEachItem shows each one as an
// item. data() and the lookups that hand out items turn them into item objects
// first, for good, so they need a measurement the caller may change; a
// read-only call never changes the store.
class TRecordMeasurement : public TRecordGeneric {
 public:
  using DataList =
      std::vector<std::unique_ptr<TRecordData>, SmallBlockAllocator<std::unique_ptr<TRecordData>>>;

  // id 0, time stamp 0, no data.
  TRecordMeasurement();
  // id -1, no data.
  explicit TRecordMeasurement(TDateTime timestamp);

  TDateTime timestamp() const { return FTimestamp; }
  void setTimestamp(TDateTime value) { FTimestamp = value; }
  // The owned data items in the order they were added; callers append here.
  DataList& data();
  // Replaces the items with scalar items of `dSet` held compactly: one of
  // `quantities[i]` and `values[i]` for each i below `count`.
  void setScalars(TRecordSet* dSet, TRecordQuantity* const* quantities, const double* values, size_t count);
  // Appends a scalar item of `dSet`, held compactly while the compact items
  // are all of that set.
  void addScalar(TRecordSet* dSet, TRecordQuantity* quantity, double value);
  // Calls visit(const TRecordData&) for every item in order, without
  // turning compact scalars into objects: such an item lives for its call.
  template <typename Visit>
  void forEachItem(Visit&& visit) const;
  // Whether `test(const TRecordData&)` holds for an item, visiting the items
  // as forEachItem does and stopping at the first that passes.
  template <typename Test>
  bool anyItem(Test&& test) const;
  size_t itemCount() const;
  // Keeps the items that `keep` accepts, in order.
  void retainItems(const std::function<bool(const TRecordData&)>& keep);
  // Puts every item into `dSet`.
  void moveItemsToSet(TRecordSet* dSet);
  // Moves the values of its array items that live in an arena to `arena`.
  void moveArrayValuesTo(TChunkArena& arena);
  // Gives every item the quantity `replace` answers for its own.
  template <typename Replace>
  void replaceQuantities(Replace&& replace);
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
  TRecordData* getData(const TRecordQuantity* quantity, const TRecordSet* dSet = nullptr);
  // Every such item, in item order.
  std::vector<TRecordData*> getAllData(const TRecordQuantity* quantity, const TRecordSet* dSet = nullptr);
  bool hasQuantity(const TRecordQuantity* quantity) const;
  bool hasRawSpectrumQuantity() const { return getRawSpectrumQuantity() != nullptr; }
  // The first item whose quantity is a raw spectrum; nullptr when none.
  TRecordData* getRawSpectrumData();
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
  TRecordData* getDataByQuantityAndSet(const TRecordQuantity* quantity, const TRecordSet* dSet) const;

 private:
  // Turns compact scalars into item objects.
  void expandScalars();
  // Puts the compact scalars under `layout`, as long as theirs; into item
  // objects when it is nullptr (its set had no room for it).
  void relayoutScalars(const TScalarLayout* layout);
  // The layout of `count` quantities in `dSet`, each the one `quantityOf(i)`
  // names; nullptr when the set has no room for it.
  template <typename QuantityOf>
  static const TScalarLayout* layoutOf(const TRecordSet& dSet, size_t count, QuantityOf&& quantityOf);

  // Declared first so that it fills the base's tail padding: a project holds
  // millions of measurements.
  int32_t FFileNr = 0;
  TDateTime FTimestamp = 0;
  // The items are those of the list, then the compact scalars, which become
  // items of the list when data() is first asked for.
  DataList FDataList;
  TScalarValues _scalars;
};

template <typename Test>
bool TRecordMeasurement::anyItem(Test&& test) const {
  for (const auto& item : FDataList) {
    if (test(*item)) return true;
  }
  const TScalarLayout* layout = _scalars.layout();
  for (size_t i = 0; i < _scalars.size(); ++i) {
    const TRecordData item(layout->quantity(i), layout->dSet(), _scalars.value(i));
    if (test(item)) return true;
  }
  return false;
}

template <typename Replace>
void TRecordMeasurement::replaceQuantities(Replace&& replace) {
  if (const TScalarLayout* layout = _scalars.layout()) {
    relayoutScalars(
        layoutOf(*layout->dSet(), layout->size(), [&](size_t i) { return replace(layout->quantity(i)); }));
  }
  for (auto& item : FDataList) item->setQuantity(replace(item->quantity()));
}

template <typename QuantityOf>
const TScalarLayout* TRecordMeasurement::layoutOf(const TRecordSet& dSet, size_t count, QuantityOf&& quantityOf) {
  const TScalarLayout* layout = dSet.emptyScalarLayout();
  for (size_t i = 0; i < count && layout != nullptr; ++i) layout = layout->appended(quantityOf(i));
  return layout;
}

template <typename Visit>
void TRecordMeasurement::forEachItem(Visit&& visit) const {
  anyItem([&visit](const TRecordData& item) {
    visit(item);
    return false;
  });
}

}  // namespace ostra

#endif  // OSTRA_MODEL_RECORD_MEASUREMENT_H_
