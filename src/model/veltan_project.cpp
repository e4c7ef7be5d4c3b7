/*
 * Holds the records read from data files in owning lists, with hash indexes beside them for
 * sensors by eID, quantities by sensor identity and label, units by both labels, and DCF texts by
 * lower-case text. The add methods append to a list and update its index, so the last record added
 * wins. moveRecordsFrom and appendRecordsFrom take a whole source project in by moving its owning
 * pointers, so records keep their addresses and cross references stay valid; they then clear the
 * source. Lookups by id, and lookups of sets, walk the lists from the end.
 */
#include "model/veltan_project.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <utility>

#include "util/error.h"

namespace ostra {
namespace {

template <class T>
using OwningList = TVeltanProject::OwningList<T>;

// Walking backwards finds the same record as a forward walk that keeps the
// last match, and stops early.
template <class T, class Match>
T* lastMatch(const OwningList<T>& list, Match match) {
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (match(**it)) return it->get();
  }
  return nullptr;
}

// Answers the record's address, which stays the same when the vector grows, since only the owning
// pointers move.
template <class T>
T* append(OwningList<T>& list, std::unique_ptr<T> record) {
  list.push_back(std::move(record));
  return list.back().get();
}

// Joins texts into one key; the length in front of each part keeps the parts
// apart whatever characters they hold.
std::string keyOf(std::initializer_list<std::string_view> parts) {
  // For {"ab", "c"} the key is "2:ab1:c" and for {"a", "bc"} it is "1:a2:bc", so the two cannot
  // meet.
  std::string key;
  for (std::string_view part : parts) {
    key += std::to_string(part.size());
    key += ':';
    key += part;
  }
  return key;
}

// Sensors are identical by eID and class; a quantity without a sensor has a
// key no sensor has.
std::string sensorKey(const TRecordSensor* sensor) {
  // Every keyOf key starts with a digit, so "-" never equals the key of a real sensor.
  return sensor == nullptr ? std::string("-") : keyOf({sensor->eId(), sensor->classID()});
}

std::string unitKey(std::string_view uLabel, std::string_view uLabelEx) { return keyOf({uLabel, uLabelEx}); }

template <class T>
int32_t numberByPosition(OwningList<T>& list) {
  for (size_t i = 0; i < list.size(); ++i) list[i]->setId(static_cast<int32_t>(i));
  return static_cast<int32_t>(list.size());
}

// Only A to Z change; every other byte, including those of multi-byte characters, passes through
// unchanged.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string asciiLowerText(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = asciiLower(c);
  return lower;
}

int compareTimestamps(const TRecordMeasurement& l, const TRecordMeasurement& r) {
  if (l.timestamp() < r.timestamp()) return -1;
  if (l.timestamp() > r.timestamp()) return 1;
  return 0;
}

// The order among equal time stamps is whatever this exact quicksort leaves,
// so it is kept step for step. It recurses into the smaller part only.
void quickSort(OwningList<TRecordMeasurement>& list, ptrdiff_t lo, ptrdiff_t hi) {
  // Loops on the larger part instead of recursing into it. For time stamps [3, 1, 2] the pivot is
  // 1; the first pass swaps 3 and 1, giving [1, 3, 2] with i = 1 and j = 0; the left part is
  // empty, and the two-element part [3, 2] is then swapped, giving [1, 2, 3].
  while (lo < hi) {
    if (hi - lo == 1) {
      if (compareTimestamps(*list[lo], *list[hi]) > 0) std::swap(list[lo], list[hi]);
      return;
    }
    // A reference to the record, not to its slot: swaps move only owning pointers, so the pivot's
    // time stamp stays the same through the pass.
    const TRecordMeasurement& pivot = *list[lo + (hi - lo) / 2];
    ptrdiff_t i = lo;
    ptrdiff_t j = hi;
    do {
      while (compareTimestamps(*list[i], pivot) < 0) ++i;
      while (compareTimestamps(*list[j], pivot) > 0) --j;
      if (i <= j) {
        // Equal i and j name the same slot, so the swap is skipped, but both indices still step
        // past it.
        if (i != j) std::swap(list[i], list[j]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (hi - i < j - lo) {
      if (i < hi) quickSort(list, i, hi);
      hi = j;
    } else {
      if (lo < j) quickSort(list, lo, j);
      lo = i;
    }
  }
}

// Raised as an internal fault, so callers of a withdrawn method get an error instead of a result.
[[noreturn]] void withdrawn(const char* message) { throw OstraError(message, TErrorKind::ekInternalFault); }

}  // namespace

// Starts with an empty system record, so system() always has a record to return; setSystem keeps
// this.
TVeltanProject::TVeltanProject() : FSystem(std::make_unique<TRecordSystem>()) {}

// Frees the measurements before the value arena, whose memory their values may use.
TVeltanProject::~TVeltanProject() {
  FSystem.reset();
  FDCFStrings.clear();
  FSetList.clear();
  FSensorList.clear();
  FQuantityList.clear();
  FUnitList.clear();
  FMeasurementList.clear();
  _valueArena.clear();
}

void TVeltanProject::setSystem(std::unique_ptr<TRecordSystem> value) {
  FSystem = value ? std::move(value) : std::make_unique<TRecordSystem>();
}

// The version bump tells readers that the lookup answers they remembered no longer hold.
void TVeltanProject::clear() {
  FSystem = std::make_unique<TRecordSystem>();
  FDCFStrings.clear();
  _dcfKeys.clear();
  _sensorsByEId.clear();
  _quantitiesBySensor.clear();
  ++_recordsVersion;
  _unitsByLabels.clear();
  FSensorList.clear();
  FSetList.clear();
  FQuantityList.clear();
  FUnitList.clear();
  FMeasurementList.clear();
  _valueArena.clear();
}

bool TVeltanProject::canMoveExactly(const TVeltanProject& source, const RecordFilter& filter) {
  std::unordered_map<std::string, int> keptLabels;  // sensor key and label: quantities kept, -1 once one is dropped
  for (const auto& quantity : source.FQuantityList) {
    if (!filter.keepSensor(*quantity->sensor())) continue;
    const std::string key = keyOf({sensorKey(quantity->sensor()), quantity->qLabel()});
    const bool kept = filter.keepQuantity(*quantity);
    // Only the first entry for a key is stored, and a later quantity under the same key fails when
    // the first was dropped or this one is. For two quantities labelled T of one kept sensor, kept
    // then dropped gives false, while kept then kept gives true.
    const auto [it, first] = keptLabels.emplace(key, kept ? 1 : -1);
    if (!first && (it->second < 0 || !kept)) return false;
  }
  return true;
}

void TVeltanProject::moveRecordsFrom(TVeltanProject& source, const RecordFilter& filter, TRecordSet* dSet) {
  // The source's system record comes over whole; source.clear() below gives the source a new empty
  // one.
  FSystem = std::move(source.FSystem);
  for (std::string& text : source.FDCFStrings) addDCFString(std::move(text), false);

  std::unordered_set<const TRecordSensor*> keptSensors;
  for (const auto& sensor : source.FSensorList) {
    if (filter.keepSensor(*sensor)) keptSensors.insert(sensor.get());
  }
  // A sensor's description creates the units of all its measures, kept or
  // not, in the order of its measures: the order of the quantity list.
  std::unordered_set<const TRecordQuantity*> keptQuantities;
  for (const auto& quantity : source.FQuantityList) {
    if (keptSensors.count(quantity->sensor()) != 0 && filter.keepQuantity(*quantity)) {
      keptQuantities.insert(quantity.get());
    }
  }
  // Units of kept sensors go across in quantity order, each once, because movedUnits skips a unit
  // already moved. The inner walk finds the unit's owning pointer in the source list and moves it,
  // leaving an empty slot behind.
  std::unordered_set<const TRecordUnit*> movedUnits;
  for (auto& quantity : source.FQuantityList) {
    TRecordUnit* unit = keptSensors.count(quantity->sensor()) != 0 ? quantity->qUnit() : nullptr;
    if (unit == nullptr || !movedUnits.insert(unit).second) continue;
    for (auto& owned : source.FUnitList) {
      if (owned.get() == unit) addUnit(std::move(owned));
    }
  }
  // Moving the owning pointers keeps each record's address, so the quantities' sensor and unit
  // pointers still point at the moved records.
  for (auto& sensor : source.FSensorList) {
    if (keptSensors.count(sensor.get()) != 0) addSensor(std::move(sensor));
  }
  for (auto& quantity : source.FQuantityList) {
    if (keptQuantities.count(quantity.get()) != 0) addQuantity(std::move(quantity));
  }
  for (auto& measurement : source.FMeasurementList) {
    // Measurements dropped here stay in the source and are freed by source.clear(), as are the
    // units, sensors and quantities not moved.
    if (!filter.keepMeasurement(*measurement)) continue;
    measurement->retainItems([&](const TRecordData& item) { return keptQuantities.count(item.quantity()) != 0; });
    if (measurement->itemCount() == 0) continue;
    measurement->moveItemsToSet(dSet);
    addMeasurement(std::move(measurement));
  }
  // The kept measurements' values may live in the source arena's chunks; absorbing them before
  // source.clear() keeps that memory alive with this project.
  _valueArena.absorb(source._valueArena);
  source.clear();
}

void TVeltanProject::appendRecordsFrom(TVeltanProject& source, const JoinPlan& plan, TRecordSet* dSet) {
  for (std::string& text : source.FDCFStrings) addDCFString(std::move(text), false);
  std::unordered_map<const TRecordUnit*, TRecordUnit*> unitOf;
  // Units are looked up or created in the plan's order, so new ones are appended in the order the
  // file's descriptions named them; a repeat finds the unit made the first time.
  for (const TRecordUnit* unit : plan.namedUnits) unitOf[unit] = getUnit(unit->uLabel(), unit->uLabelEx(), true);
  std::unordered_set<const TRecordSensor*> joined;
  // Sensors whose eID this project already has stay in the source and are freed by source.clear();
  // their quantities are skipped below.
  for (auto& sensor : source.FSensorList) {
    if (_sensorsByEId.count(sensor->eId()) != 0) continue;  // the first description wins
    joined.insert(sensor.get());
    addSensor(std::move(sensor));
  }
  for (auto& quantity : source.FQuantityList) {
    if (joined.count(quantity->sensor()) == 0) continue;
    // The unit is replaced by this project's unit of the same labels, since the source's units are
    // freed with the source.
    if (const TRecordUnit* unit = quantity->qUnit()) {
      const auto found = unitOf.find(unit);
      quantity->setQUnit(found != unitOf.end() ? found->second : getUnit(unit->uLabel(), unit->uLabelEx(), true));
    }
    addQuantity(std::move(quantity));
  }
  // A survey's lines name the same few quantities over and over: a flat list
  // searched from the last hit on finds the next one at once.
  std::vector<std::pair<const TRecordQuantity*, TRecordQuantity*>> same(plan.sameQuantity.begin(),
                                                                        plan.sameQuantity.end());
  size_t hit = 0;
  // hit carries over between calls. For same = [a to A, b to B] and hit 0, looking up b checks a,
  // moves hit to 1, finds b and answers B, leaving hit at 1, so the next b is found on the first
  // check. A quantity not in the plan comes back unchanged after one full turn, which leaves hit
  // where it started.
  const auto replace = [&same, &hit](TRecordQuantity* quantity) {
    for (size_t n = 0; n < same.size(); ++n, hit = hit + 1 == same.size() ? 0 : hit + 1) {
      if (same[hit].first == quantity) return same[hit].second;
    }
    return quantity;
  };
  // The values of a small file are copied: the rest of its arena's chunk,
  // nearly all of it, would otherwise stay taken for the run, a chunk per
  // file of a survey of thousands of small ones.
  constexpr size_t kCopiedValues = size_t{1} << 20;
  // A used() below 1 << 20 chooses copying; otherwise the whole arena is absorbed after the loop.
  const bool copyValues = source._valueArena.used() < kCopiedValues;
  // Grown once per file, and at least twofold, so that thousands of files
  // still cost linear time.
  reserveMeasurements(source.FMeasurementList.size());
  for (auto& measurement : source.FMeasurementList) {
    if (!same.empty()) measurement->replaceQuantities(replace);
    // When copying, the values go into this project's arena before source.clear() frees the
    // source's arena.
    if (copyValues) measurement->moveArrayValuesTo(_valueArena);
    measurement->moveItemsToSet(dSet);
    addMeasurement(std::move(measurement));
  }
  if (!copyValues) _valueArena.absorb(source._valueArena);
  source.clear();
}

void TVeltanProject::addDCFString(std::string dcfString, bool allowDuplicates) {
  // The lower-case key is recorded even when duplicates are allowed, so later calls that refuse
  // duplicates still see this text.
  const bool known = !_dcfKeys.insert(asciiLowerText(dcfString)).second;
  if (known && !allowDuplicates) return;
  FDCFStrings.push_back(std::move(dcfString));
}

TRecordSensor* TVeltanProject::addSensor(std::unique_ptr<TRecordSensor> sensor) {
  TRecordSensor* added = append(FSensorList, std::move(sensor));
  // Overwrites any earlier sensor with this eID, so lookups answer the last one added.
  _sensorsByEId[added->eId()] = added;
  ++_recordsVersion;
  return added;
}

TRecordQuantity* TVeltanProject::addQuantity(std::unique_ptr<TRecordQuantity> quantity) {
  TRecordQuantity* added = append(FQuantityList, std::move(quantity));
  // Keyed by sensor identity (eID and class), not by pointer, so the quantities of two sensor
  // records with the same eID and class share one label map.
  _quantitiesBySensor[sensorKey(added->sensor())][added->qLabel()] = added;
  ++_recordsVersion;
  return added;
}

TRecordUnit* TVeltanProject::addUnit(std::unique_ptr<TRecordUnit> unit) {
  TRecordUnit* added = append(FUnitList, std::move(unit));
  _unitsByLabels[unitKey(added->uLabel(), added->uLabelEx())] = added;
  return added;
}

TRecordSet* TVeltanProject::addSet(std::unique_ptr<TRecordSet> set) { return append(FSetList, std::move(set)); }

TRecordMeasurement* TVeltanProject::addMeasurement(std::unique_ptr<TRecordMeasurement> measurement) {
  return append(FMeasurementList, std::move(measurement));
}

void TVeltanProject::reserveMeasurements(size_t more) {
  const size_t needed = FMeasurementList.size() + more;
  // For size 10, capacity 16 and more 10, needed is 20, which exceeds 16, so 32 is reserved: twice
  // the old capacity.
  if (needed > FMeasurementList.capacity()) FMeasurementList.reserve(std::max(needed, 2 * FMeasurementList.capacity()));
}

TRecordSensor* TVeltanProject::getSensor(std::string_view eId, bool addIfNotExists) {
  const auto it = _sensorsByEId.find(std::string(eId));
  if (it != _sensorsByEId.end()) return it->second;
  if (!addIfNotExists) return nullptr;
  auto sensor = std::make_unique<TRecordSensor>();
  sensor->setEId(std::string(eId));
  return addSensor(std::move(sensor));
}

TRecordSensor* TVeltanProject::getSensor(int32_t sensorId) const {
  // Ids have no index, so this walks the list from the end.
  return lastMatch(FSensorList, [&](const TRecordSensor& s) { return s.id() == sensorId; });
}

const TVeltanProject::QuantitiesByLabel* TVeltanProject::quantitiesOf(const TRecordSensor* sensor) const {
  const auto it = _quantitiesBySensor.find(sensorKey(sensor));
  return it == _quantitiesBySensor.end() ? nullptr : &it->second;
}

TRecordQuantity* TVeltanProject::getQuantity(TRecordSensor* sensor, std::string_view qLabel,
                                             bool addIfNotExists) {
  // A sensor with no quantities has no entry, so the lookup falls through to the add.
  if (const QuantitiesByLabel* labels = quantitiesOf(sensor)) {
    const auto it = labels->find(std::string(qLabel));
    if (it != labels->end()) return it->second;
  }
  if (!addIfNotExists) return nullptr;
  auto quantity = std::make_unique<TRecordQuantity>();
  quantity->setSensor(sensor);
  quantity->setQLabel(std::string(qLabel));
  return addQuantity(std::move(quantity));
}

TRecordQuantity* TVeltanProject::getQuantity(std::string_view eId, std::string_view qLabel,
                                             bool addIfNotExists) {
  TRecordSensor* sensor = getSensor(eId, false);
  return sensor != nullptr ? getQuantity(sensor, qLabel, addIfNotExists) : nullptr;
}

TRecordQuantity* TVeltanProject::getQuantity(int32_t quantityId) const {
  return lastMatch(FQuantityList,
                   [&](const TRecordQuantity& q) { return q.id() == quantityId; });
}

TRecordSet* TVeltanProject::getSet(std::string_view sLabel, bool addIfNotExists) {
  // Sets have no index: this walks the list from the end and compares labels exactly, letter case
  // included.
  TRecordSet* found =
      lastMatch(FSetList, [&](const TRecordSet& s) { return s.sLabel() == sLabel; });
  if (found != nullptr || !addIfNotExists) return found;
  auto set = std::make_unique<TRecordSet>();
  set->setSLabel(std::string(sLabel));
  return addSet(std::move(set));
}

TRecordSet* TVeltanProject::getSet(std::string_view sLabel, std::string_view,
                                   bool addIfNotExists) {
  return getSet(sLabel, addIfNotExists);
}

TRecordUnit* TVeltanProject::getUnit(std::string_view uLabel, std::string_view uLabelEx,
                                     bool addIfNotExists) {
  // Both labels go into one keyOf key, so a unit matches only when both are equal.
  const auto it = _unitsByLabels.find(unitKey(uLabel, uLabelEx));
  if (it != _unitsByLabels.end()) return it->second;
  if (!addIfNotExists) return nullptr;
  return addUnit(std::make_unique<TRecordUnit>(std::string(uLabel), std::string(uLabelEx)));
}

TRecordUnit* TVeltanProject::getUnit(int32_t unitId) const {
  return lastMatch(FUnitList, [&](const TRecordUnit& u) { return u.id() == unitId; });
}

std::vector<TRecordQuantity*> TVeltanProject::getQuantities(const TRecordSensor* sensor) const {
  std::vector<TRecordQuantity*> result;
  // Compares sensor pointers, unlike quantitiesOf, which treats sensors with the same eID and
  // class alike.
  for (const auto& quantity : FQuantityList) {
    if (quantity->sensor() == sensor) result.push_back(quantity.get());
  }
  return result;
}

std::vector<TRecordQuantity*> TVeltanProject::getQuantities(std::string_view sensorClassID,
                                                            std::string_view qLabel) const {
  std::vector<TRecordQuantity*> result;
  for (const auto& quantity : FQuantityList) {
    const TRecordSensor* sensor = quantity->sensor();
    if (sensor != nullptr && sensor->classID() == sensorClassID &&
        quantity->qLabel() == qLabel) {
      result.push_back(quantity.get());
    }
  }
  return result;
}

std::vector<TRecordQuantity*> TVeltanProject::getSpectrumQuantities() const {
  std::vector<TRecordQuantity*> result;
  for (const auto& quantity : FQuantityList) {
    if (quantity->isSpectrum()) result.push_back(quantity.get());
  }
  return result;
}

int32_t TVeltanProject::reIndex() {
  // For 2 sets, 3 sensors, 5 quantities, 2 units and 10 measurements, ids start at 0 in each list
  // and 22 is returned.
  return numberByPosition(FSetList) + numberByPosition(FSensorList) +
         numberByPosition(FQuantityList) + numberByPosition(FUnitList) +
         numberByPosition(FMeasurementList);
}

int32_t TVeltanProject::sortMeasurements() {
  // An empty or one-element list is already sorted.
  if (FMeasurementList.size() > 1) {
    quickSort(FMeasurementList, 0, static_cast<ptrdiff_t>(FMeasurementList.size()) - 1);
  }
  return static_cast<int32_t>(FMeasurementList.size());
}

int32_t TVeltanProject::deleteDataBySet(const TRecordSet* dSet) {
  size_t removed = 0;
  for (const auto& measurement : FMeasurementList) {
    TRecordMeasurement::DataList& data = measurement->data();
    const size_t before = data.size();
    // Keeps the order of the remaining items, as the last-to-first walk does.
    data.erase(std::remove_if(data.begin(), data.end(),
                              [&](const std::unique_ptr<TRecordData>& item) {
                                return item->dSet() == dSet;
                              }),
               data.end());
    // Counts the erased items by how much the list shrank; the erased owning pointers free them.
    removed += before - data.size();
  }
  return static_cast<int32_t>(removed);
}

// Each withdrawn method throws before returning, so none needs a return statement.
std::vector<TRecordQuantity*> TVeltanProject::getQuantitiesBySensor(const TRecordSensor*) const {
  withdrawn("Deprecated, use TVeltanProject.getQuantities instead.");
}

TRecordQuantity* TVeltanProject::getQuantityBySensorAndLabel(TRecordSensor*, std::string_view,
                                                             bool) {
  withdrawn("Deprecated, use TVeltanProject.getQuantity instead.");
}

TRecordQuantity* TVeltanProject::getQuantityByEIdAndLabel(std::string_view, std::string_view,
                                                          bool) {
  withdrawn("Deprecated, use TVeltanProject.getQuantity instead.");
}

TRecordQuantity* TVeltanProject::getQuantityById(int32_t) const {
  withdrawn("Deprecated, use TVeltanProject.getQuantity instead.");
}

TRecordSensor* TVeltanProject::getSensorByEId(std::string_view, bool) {
  withdrawn("Deprecated, use TVeltanProject.getSensor instead.");
}

TRecordSensor* TVeltanProject::getSensorById(int32_t) const {
  withdrawn("Deprecated, use TVeltanProject.getSensor instead.");
}

TRecordSet* TVeltanProject::getSetByLabel(std::string_view, bool) {
  withdrawn("Deprecated, use TVeltanProject.getSet instead.");
}

TRecordSet* TVeltanProject::getSetByLabelAndDescription(std::string_view, std::string_view,
                                                        bool) {
  withdrawn("Deprecated, use TVeltanProject.getSet instead.");
}

TRecordUnit* TVeltanProject::getUnitByLabels(std::string_view, std::string_view, bool) {
  withdrawn("Deprecated, use TVeltanProject.getUnit instead.");
}

TRecordUnit* TVeltanProject::getUnitById(int32_t) const {
  withdrawn("Deprecated, use TVeltanProject.getUnit instead.");
}

int32_t TVeltanProject::removeDataBySet(const TRecordSet*) {
  withdrawn("TVeltanProject.removeDataBySet is deprecated, use TVeltanProject.deleteDataBySet "
            "instead.");
}

}  // namespace ostra
