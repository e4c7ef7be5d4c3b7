/*
 * Keeps a measurement's items in two stores: a list of item objects and, after it, compact scalar
 * values under a layout of quantities shared through the set. Read-only walks (forEachItem,
 * anyItem and everything built on them) build a temporary item for each compact value. data() and
 * the lookups that return item pointers first move the compact values into the list through
 * expandScalars. Writers keep the compact store only while its values all belong to one set and
 * that set supplies a layout; otherwise they expand it, keeping the item order.
 */
#include "model/record_measurement.h"

#include <algorithm>

#include "model/record_data_array.h"
#include "util/error.h"
#include "util/json_object_writer.h"

namespace ostra {
namespace {

bool matchesItem(const TRecordData& item, const TRecordQuantity* quantity, const TRecordSet* dSet) {
  // A null dSet matches items of any set; quantities compare by identity.
  return item.quantity() == quantity && (dSet == nullptr || item.dSet() == dSet);
}

bool identicalItems(const TRecordData& a, const TRecordData& b) {
  const auto* arrayA = a.asArray();
  const auto* arrayB = b.asArray();
  // An array item and a scalar item never match; two arrays compare by the array rule, which also
  // compares their values.
  if (arrayA != nullptr || arrayB != nullptr) {
    return arrayA != nullptr && arrayB != nullptr && arrayA->isIdentical(*arrayB);
  }
  return a.isIdentical(b);
}

}  // namespace

// Only this constructor sets id 0; the timestamp constructor leaves the base's -1.
TRecordMeasurement::TRecordMeasurement() { FId = 0; }

TRecordMeasurement::TRecordMeasurement(TDateTime timestamp) : FTimestamp(timestamp) {}

TRecordMeasurement::DataList& TRecordMeasurement::data() {
  expandScalars();
  return FDataList;
}

void TRecordMeasurement::expandScalars() {
  const TScalarLayout* layout = _scalars.layout();
  if (layout == nullptr) return;
  // Appending keeps the order, since compact scalars already follow the list items; every new item
  // gets the layout's set.
  FDataList.reserve(FDataList.size() + layout->size());
  for (size_t i = 0; i < layout->size(); ++i) {
    FDataList.push_back(std::make_unique<TRecordData>(layout->quantity(i), layout->dSet(), _scalars.value(i)));
  }
  _scalars.clear();
}

void TRecordMeasurement::relayoutScalars(const TScalarLayout* layout) {
  if (layout != nullptr) {
    _scalars.relayout(layout);
  } else {
    expandScalars();
  }
}

void TRecordMeasurement::setScalars(TRecordSet* dSet, TRecordQuantity* const* quantities,
                                    const double* values, size_t count) {
  FDataList.clear();
  const TScalarLayout* layout =
      dSet != nullptr ? layoutOf(*dSet, count, [quantities](size_t i) { return quantities[i]; }) : nullptr;
  // Without a set, or when the set has no room for the layout, each value becomes an item object.
  if (layout == nullptr) {
    _scalars.clear();
    for (size_t i = 0; i < count; ++i) FDataList.push_back(std::make_unique<TRecordData>(quantities[i], dSet, values[i]));
    return;
  }
  _scalars.assign(layout, values);
}

void TRecordMeasurement::addScalar(TRecordSet* dSet, TRecordQuantity* quantity, double value) {
  const TScalarLayout* layout = _scalars.layout();
  // A compact store holds one set only, so a scalar of another set first turns the existing
  // compact values into objects.
  if (layout != nullptr && layout->dSet() != dSet) {
    expandScalars();
    layout = nullptr;
  }
  const TScalarLayout* extended = nullptr;
  if (dSet != nullptr) extended = (layout != nullptr ? layout : dSet->emptyScalarLayout())->appended(quantity);
  // Compact values are expanded before the object is appended, so the new item still comes last.
  if (extended == nullptr) {
    expandScalars();
    FDataList.push_back(std::make_unique<TRecordData>(quantity, dSet, value));
    return;
  }
  _scalars.append(extended, value);
}

size_t TRecordMeasurement::itemCount() const { return FDataList.size() + _scalars.size(); }

void TRecordMeasurement::retainItems(const std::function<bool(const TRecordData&)>& keep) {
  const auto eraseRejected = [this, &keep] {
    FDataList.erase(
        std::remove_if(FDataList.begin(), FDataList.end(), [&](const auto& item) { return !keep(*item); }),
        FDataList.end());
  };
  eraseRejected();
  const TScalarLayout* layout = _scalars.layout();
  if (layout == nullptr) return;
  std::vector<bool> kept(layout->size());
  const TScalarLayout* keptLayout = layout->root();
  for (size_t i = 0; i < layout->size(); ++i) {
    // keep sees a temporary item, as in forEachItem; the kept quantities build a new layout
    // starting from layout->root().
    kept[i] = keep(TRecordData(layout->quantity(i), layout->dSet(), _scalars.value(i)));
    if (kept[i] && keptLayout != nullptr) keptLayout = keptLayout->appended(layout->quantity(i));
  }
  if (keptLayout != nullptr) {
    _scalars.retain(keptLayout, [&kept](size_t i) { return kept[i]; });
    return;
  }
  // When no layout can be built, all compact values become objects and the list is filtered again;
  // keep then runs once more on list items it has already accepted.
  expandScalars();
  eraseRejected();
}

void TRecordMeasurement::moveArrayValuesTo(TChunkArena& arena) {
  // Compact scalars hold no arrays, so only the list needs walking.
  for (auto& item : FDataList) {
    // The measurement owns its items: an array item found read-only is its own to change.
    if (const TRecordDataArray* array = item->asArray()) const_cast<TRecordDataArray*>(array)->moveValuesTo(arena);
  }
}

void TRecordMeasurement::moveItemsToSet(TRecordSet* dSet) {
  const TScalarLayout* layout = _scalars.layout();
  if (layout != nullptr && layout->dSet() != dSet) {
    // Scalars already in dSet stay as they are. Otherwise they move to a layout of the same
    // quantities in dSet, or become objects still carrying the old set, which the loop below then
    // changes.
    relayoutScalars(
        dSet != nullptr ? layoutOf(*dSet, layout->size(), [layout](size_t i) { return layout->quantity(i); }) : nullptr);
  }
  for (auto& item : FDataList) item->setDSet(dSet);
}

std::vector<TRecordQuantity*> TRecordMeasurement::quantities() const {
  std::vector<TRecordQuantity*> result;
  result.reserve(itemCount());
  forEachItem([&result](const TRecordData& item) { result.push_back(item.quantity()); });
  return result;
}

void TRecordMeasurement::appendJSONString(std::string& out) const {
  TJSONObjectWriter writer(out);
  writer.id(FId);
  writer.integer("vT", timestampToUnixMs(FTimestamp));
  std::string& data = writer.member("data");
  data += '[';
  bool first = true;
  // Example: two items give "[{...},{...}]"; the comma goes before every item but the first.
  forEachItem([&](const TRecordData& item) {
    if (!first) data += ',';
    first = false;
    item.appendJSONString(data);
  });
  data += ']';
  writer.close();
}

bool TRecordMeasurement::readFromJSON(const json::Value& jsonValue) {
  FId = json::readInt32(jsonValue, "id", -1);
  // Unlike other optional members, a null vT is an error, not the default.
  const json::Value* vT = json::find(jsonValue, "vT");
  // A missing vT reads as 0; a present one must convert to a 64-bit integer.
  FTimestamp = timestampFromUnixMs(static_cast<double>(vT != nullptr ? json::toInt64(*vT) : 0));
  FDataList.clear();
  _scalars.clear();
  return true;
}

TRecordData* TRecordMeasurement::getData(const TRecordQuantity* quantity, const TRecordSet* dSet) {
  // data() expands compact scalars for good, since a pointer into the list is returned.
  for (const auto& item : data()) {
    if (matchesItem(*item, quantity, dSet)) return item.get();
  }
  return nullptr;
}

std::vector<TRecordData*> TRecordMeasurement::getAllData(const TRecordQuantity* quantity,
                                                         const TRecordSet* dSet) {
  std::vector<TRecordData*> result;
  for (const auto& item : data()) {
    if (matchesItem(*item, quantity, dSet)) result.push_back(item.get());
  }
  return result;
}

bool TRecordMeasurement::hasQuantity(const TRecordQuantity* quantity) const {
  return anyItem([quantity](const TRecordData& item) { return item.quantity() == quantity; });
}

TRecordData* TRecordMeasurement::getRawSpectrumData() {
  for (const auto& item : data()) {
    const TRecordQuantity* quantity = item->quantity();
    if (quantity != nullptr && quantity->isRawSpectrum()) return item.get();
  }
  return nullptr;
}

TRecordQuantity* TRecordMeasurement::getRawSpectrumQuantity() const {
  TRecordQuantity* found = nullptr;
  // anyItem stops at the first raw-spectrum item, so found holds the first such quantity.
  anyItem([&found](const TRecordData& item) {
    if (item.quantity() == nullptr || !item.quantity()->isRawSpectrum()) return false;
    found = item.quantity();
    return true;
  });
  return found;
}

bool TRecordMeasurement::isIdentical(const TRecordMeasurement& measurement) const {
  if (FTimestamp != measurement.FTimestamp || itemCount() != measurement.itemCount()) return false;
  // A compact item lives for its visit only, so the other side's items are
  // copied; the store of either side stays as it is.
  std::vector<std::unique_ptr<TRecordData>> others;
  others.reserve(measurement.itemCount());
  // Cloning yields objects that outlive the visit. anyItem then walks this side in the same order,
  // and the equal counts keep others[i] in range.
  measurement.forEachItem([&others](const TRecordData& item) { others.push_back(item.clone()); });
  size_t i = 0;
  return !anyItem([&](const TRecordData& item) { return !identicalItems(item, *others[i++]); });
}

std::unique_ptr<TRecordMeasurement> TRecordMeasurement::clone() const {
  // The timestamp constructor gives the copy id -1, and FFileNr stays 0.
  auto copy = std::make_unique<TRecordMeasurement>(FTimestamp);
  copy->FDataList.reserve(FDataList.size());
  for (const auto& item : FDataList) copy->FDataList.push_back(item->clone());
  copy->_scalars = TScalarValues(_scalars);
  return copy;
}

std::vector<TRecordData*> TRecordMeasurement::filterDataByQuantityAndSet(const TRecordQuantity*,
                                                                         const TRecordSet*) const {
  throw OstraError("Deprecated, use TRecordMeasurement.getAllData instead.", TErrorKind::ekInternalFault);
}

TRecordData* TRecordMeasurement::getDataByQuantityAndSet(const TRecordQuantity*, const TRecordSet*) const {
  throw OstraError("Deprecated, use TRecordMeasurement.getData instead.", TErrorKind::ekInternalFault);
}

}  // namespace ostra
