#ifndef OSTRA_MODEL_VELTAN_PROJECT_H_
#define OSTRA_MODEL_VELTAN_PROJECT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "model/record_data.h"
#include "model/record_measurement.h"
#include "model/record_quantity.h"
#include "model/record_sensor.h"
#include "model/record_set.h"
#include "model/record_system.h"
#include "model/record_unit.h"

namespace ostra {

// Everything a run reads from the data files: the system record, the sensors,
// units, quantities and sets, the measurements and the calibration (DCF)
// texts. The project owns every record through its lists; records refer to
// each other only within one project. The list accessors give the lists
// themselves: the importer and the synchroniser append to them directly.
//
// Lookups walk their list from first to last; when several records match, the
// last match wins. Lists handed out by lookups refer to records and own none.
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
  OwningList<TRecordSet>& sets() { return FSetList; }
  const OwningList<TRecordSet>& sets() const { return FSetList; }
  OwningList<TRecordSensor>& sensors() { return FSensorList; }
  const OwningList<TRecordSensor>& sensors() const { return FSensorList; }
  OwningList<TRecordQuantity>& quantities() { return FQuantityList; }
  const OwningList<TRecordQuantity>& quantities() const { return FQuantityList; }
  OwningList<TRecordUnit>& units() { return FUnitList; }
  const OwningList<TRecordUnit>& units() const { return FUnitList; }
  OwningList<TRecordMeasurement>& measurements() { return FMeasurementList; }
  const OwningList<TRecordMeasurement>& measurements() const { return FMeasurementList; }

  // A new empty system record, no DCF texts and empty lists; fileDate and
  // fileVersion stay.
  void clear();
  // Appends the text unless duplicates are refused and the list holds it
  // already, compared without regard to (ASCII) letter case. The time taken
  // does not grow with the number of texts held.
  void addDCFString(std::string dcfString, bool allowDuplicates);

  // The sensor with this eID; with addIfNotExists a missing one is appended
  // (id -1, no other texts, no configuration).
  TRecordSensor* getSensor(std::string_view eId, bool addIfNotExists);
  TRecordSensor* getSensor(int32_t sensorId) const;
  // The quantity whose sensor is identical to `sensor` by the sensor rule and
  // whose label is `qLabel`; with addIfNotExists a missing one is appended
  // (the parameterless quantity with this sensor and label).
  TRecordQuantity* getQuantity(TRecordSensor* sensor, std::string_view qLabel,
                               bool addIfNotExists);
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
  std::unique_ptr<TRecordSystem> FSystem;
  TDateTime FFileDate = 0;
  std::string FFileVersion;
  OwningList<TRecordSet> FSetList;
  OwningList<TRecordSensor> FSensorList;
  OwningList<TRecordQuantity> FQuantityList;
  OwningList<TRecordUnit> FUnitList;
  OwningList<TRecordMeasurement> FMeasurementList;
};

}  // namespace ostra

#endif  // OSTRA_MODEL_VELTAN_PROJECT_H_
