#ifndef OSTRA_MODEL_VELTAN_PROJECT_H_
#define OSTRA_MODEL_VELTAN_PROJECT_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/record_data.h"
#include "model/record_measurement.h"
#include "model/record_quantity.h"
#include "model/record_sensor.h"
#include "model/record_set.h"
#include "model/record_system.h"
#include "model/record_unit.h"
#include "util/chunk_arena.h"

namespace ostra {

// Everything a run reads from the data files: the system record, the sensors,
// units, quantities and sets, the measurements and the calibration (DCF)
// texts. The project owns every record through its lists; records refer to
// each other only within one project.
//
// Sensors, quantities and units are added only through the project, which
// keeps an index of each, so that the lookups by eID, by sensor and label and
// by unit labels take the same time however many records a survey holds.
// When several records match, the last one added wins, as a walk of the list
// that keeps the last match would find. A sensor's eID and class, a
// quantity's label and a unit's labels must not change once added. Lists
// handed out by lookups refer to records and own none.
class TVeltanProject {
 public:
  template <class T>
  using OwningList = std::vector<std::unique_ptr<T>>;

  TVeltanProject();
  ~TVeltanProject();
  TVeltanProject(const TVeltanProject&) = delete;
  TVeltanProject& operator=(const TVeltanProject&) = delete;

  const std::vector<std::string>& DCFStrings() const { return FDCFStrings; }
  TRecordSystem& system() const { return *FSystem; }
  // Frees the system record held before; nullptr puts an empty record there.
  void setSystem(std::unique_ptr<TRecordSystem> value);
  TDateTime fileDate() const { return FFileDate; }
  void setFileDate(TDateTime value) { FFileDate = value; }
  const std::string& fileVersion() const { return FFileVersion; }
  void setFileVersion(std::string value) { FFileVersion = std::move(value); }
  // Sets and measurements have no index: their lists stay open to callers
  // that empty or trim them (tests, mostly). Records are added through the
  // project all the same.
  OwningList<TRecordSet>& sets() { return FSetList; }
  const OwningList<TRecordSet>& sets() const { return FSetList; }
  const OwningList<TRecordSensor>& sensors() const { return FSensorList; }
  const OwningList<TRecordQuantity>& quantities() const { return FQuantityList; }
  const OwningList<TRecordUnit>& units() const { return FUnitList; }
  // Memory for the values of the project's measurements (spectrum channels),
  // freed with the project or by clear: items whose values live here stay in
  // the project.
  TChunkArena& valueArena() { return _valueArena; }
  OwningList<TRecordMeasurement>& measurements() { return FMeasurementList; }
  const OwningList<TRecordMeasurement>& measurements() const { return FMeasurementList; }

  // A new empty system record, no DCF texts and empty lists; fileDate and
  // fileVersion stay.
  void clear();
  // Append a record (and take it into the lookups); answer the record.
  TRecordSensor* addSensor(std::unique_ptr<TRecordSensor> sensor);
  TRecordQuantity* addQuantity(std::unique_ptr<TRecordQuantity> quantity);
  TRecordUnit* addUnit(std::unique_ptr<TRecordUnit> unit);
  TRecordSet* addSet(std::unique_ptr<TRecordSet> set);
  TRecordMeasurement* addMeasurement(std::unique_ptr<TRecordMeasurement> measurement);
  // Makes room for `more` measurements after those held, and at least twice
  // the room there was when it grows, so that a list filled line by line is
  // not copied again and again. Room never used takes address space, not
  // memory.
  void reserveMeasurements(size_t more);
  // Which records of a project read without a filter a filter would have let
  // in: sensors, quantities of the sensors let in, and measurements.
  struct RecordFilter {
    std::function<bool(const TRecordSensor&)> keepSensor;
    std::function<bool(const TRecordQuantity&)> keepQuantity;
    std::function<bool(const TRecordMeasurement&)> keepMeasurement;
  };
  // Whether moveRecordsFrom can give exactly what reading `source`'s lines
  // with the filter would have given: not when the filter drops a quantity
  // of a sensor it keeps that shares its label with another, as the label
  // would then name another quantity.
  static bool canMoveExactly(const TVeltanProject& source, const RecordFilter& filter);
  // Moves into this project, which must be empty apart from its sets, the
  // records of `source` (its system record, DCF texts and records read from
  // one data file without a filter) as reading the file with `filter` would
  // have added them: the sensors and quantities kept, the units their sensor
  // descriptions name in the order they first name them, and the
  // measurements kept with the items of kept quantities, now in `dSet`;
  // measurements left without items are dropped. The values' memory comes
  // along; `source` is left empty.
  void moveRecordsFrom(TVeltanProject& source, const RecordFilter& filter, TRecordSet* dSet);
  // How the records of a project that read one data file on its own join
  // this project (appendRecordsFrom): the quantity of this project that
  // stands for each quantity of a sensor this project already has, by eID;
  // and, in the order the file's descriptions of the other sensors named
  // them, the units of those descriptions (repeats allowed).
  struct JoinPlan {
    std::unordered_map<const TRecordQuantity*, TRecordQuantity*> sameQuantity;
    std::vector<const TRecordUnit*> namedUnits;
  };
  // Appends `source`'s records as reading its file into this project would
  // have added them, given the plan: its DCF texts not held yet, the named
  // units this project lacks, its sensors whose eID this project lacks with
  // their quantities, and its measurements with their items in `dSet` and
  // of the plan's quantities. The system record stays. The values' memory
  // comes along; `source` is left empty.
  void appendRecordsFrom(TVeltanProject& source, const JoinPlan& plan, TRecordSet* dSet);
  // Appends the text unless duplicates are refused and the list holds it
  // already, compared without regard to (ASCII) letter case. The time taken
  // does not grow with the number of texts held.
  void addDCFString(std::string dcfString, bool allowDuplicates);

  // Changes whenever a sensor or quantity is added or the project cleared:
  // what getSensor and quantitiesOf answered at one version holds while it
  // stays, so that a reader of many lines may remember their answers.
  uint64_t recordsVersion() const { return _recordsVersion; }

  // The sensor with this eID; with addIfNotExists a missing one is appended
  // (id -1, no other texts, no configuration).
  TRecordSensor* getSensor(std::string_view eId, bool addIfNotExists);
  TRecordSensor* getSensor(int32_t sensorId) const;
  // The quantity whose sensor is identical to `sensor` by the sensor rule and
  // whose label is `qLabel`; with addIfNotExists a missing one is appended
  // (the parameterless quantity with this sensor and label).
  TRecordQuantity* getQuantity(TRecordSensor* sensor, std::string_view qLabel,
                               bool addIfNotExists);
  // The quantities of the sensors identical to `sensor`, by label (the last
  // added for each); nullptr when there are none. For callers that look up
  // many labels of one sensor, a line's values say.
  using QuantitiesByLabel = std::unordered_map<std::string, TRecordQuantity*>;
  const QuantitiesByLabel* quantitiesOf(const TRecordSensor* sensor) const;
  // As above for the sensor getSensor(eId, false); nullptr when there is no
  // such sensor, even with addIfNotExists.
  TRecordQuantity* getQuantity(std::string_view eId, std::string_view qLabel,
                               bool addIfNotExists);
  TRecordQuantity* getQuantity(int32_t quantityId) const;
  // The set with this label; with addIfNotExists a missing one is appended
  // (the parameterless set, id 0, with this label). The description is
  // neither compared nor stored.
  TRecordSet* getSet(std::string_view sLabel, bool addIfNotExists);
  TRecordSet* getSet(std::string_view sLabel, std::string_view description,
                     bool addIfNotExists);
  // The unit with both labels; with addIfNotExists a missing one is appended.
  TRecordUnit* getUnit(std::string_view uLabel, std::string_view uLabelEx,
                       bool addIfNotExists);
  TRecordUnit* getUnit(int32_t unitId) const;

  // Quantities whose sensor is this very record, in list order.
  std::vector<TRecordQuantity*> getQuantities(const TRecordSensor* sensor) const;
  // Quantities whose sensor has this class id and that have this label.
  std::vector<TRecordQuantity*> getQuantities(std::string_view sensorClassID,
                                              std::string_view qLabel) const;
  // Quantities that are spectra (isSpectrum), in list order.
  std::vector<TRecordQuantity*> getSpectrumQuantities() const;

  // Gives every set, sensor, quantity, unit and measurement its 0-based
  // position in its list as id; the system record and data items keep theirs.
  // Returns the number of records renumbered.
  int32_t reIndex();
  // Sorts the measurements by ascending time stamp with a quicksort whose
  // order among equal time stamps is part of the file formats. Returns the
  // number of measurements.
  int32_t sortMeasurements();
  // Frees every data item of `dSet` (identity), walking each measurement's
  // items from last to first; measurements left empty stay. Returns the
  // number of items freed.
  int32_t deleteDataBySet(const TRecordSet* dSet);

  // Withdrawn: each raises OstraError naming its replacement.
  std::vector<TRecordQuantity*> getQuantitiesBySensor(const TRecordSensor* sensor) const;
  TRecordQuantity* getQuantityBySensorAndLabel(TRecordSensor* sensor, std::string_view qLabel,
                                               bool addIfNotExists);
  TRecordQuantity* getQuantityByEIdAndLabel(std::string_view eId, std::string_view qLabel,
                                            bool addIfNotExists);
  TRecordQuantity* getQuantityById(int32_t quantityId) const;
  TRecordSensor* getSensorByEId(std::string_view eId, bool addIfNotExists);
  TRecordSensor* getSensorById(int32_t sensorId) const;
  TRecordSet* getSetByLabel(std::string_view sLabel, bool addIfNotExists);
  TRecordSet* getSetByLabelAndDescription(std::string_view sLabel, std::string_view description,
                                          bool addIfNotExists);
  TRecordUnit* getUnitByLabels(std::string_view uLabel, std::string_view uLabelEx,
                               bool addIfNotExists);
  TRecordUnit* getUnitById(int32_t unitId) const;
  int32_t removeDataBySet(const TRecordSet* dSet);

 private:
  std::vector<std::string> FDCFStrings;
  // The texts of FDCFStrings in lower case: a data file may carry any number
  // of calibration lines, and comparing each with every earlier one would take
  // time quadratic in their count.
  std::unordered_set<std::string> _dcfKeys;
  std::unordered_map<std::string, TRecordSensor*> _sensorsByEId;
  // By the identity of the quantity's sensor (eID and class), then label.
  std::unordered_map<std::string, QuantitiesByLabel> _quantitiesBySensor;
  std::unordered_map<std::string, TRecordUnit*> _unitsByLabels;
  uint64_t _recordsVersion = 0;
  std::unique_ptr<TRecordSystem> FSystem;
  TDateTime FFileDate = 0;
  std::string FFileVersion;
  OwningList<TRecordSet> FSetList;
  OwningList<TRecordSensor> FSensorList;
  OwningList<TRecordQuantity> FQuantityList;
  OwningList<TRecordUnit> FUnitList;
  // Declared before the measurements, which it outlives.
  TChunkArena _valueArena;
  OwningList<TRecordMeasurement> FMeasurementList;
};

}  // namespace ostra

#endif  // OSTRA_MODEL_VELTAN_PROJECT_H_
