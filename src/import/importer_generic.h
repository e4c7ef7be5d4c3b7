#ifndef OSTRA_IMPORT_IMPORTER_GENERIC_H_
#define OSTRA_IMPORT_IMPORTER_GENERIC_H_

// Base of the importers: a worker that adds the records of one data file to a
// project, filtered by a parsing template. It provides the throttled progress
// report and turns the value object of one measurement line into data records.
// The project, set and template are not owned and must outlive the importer.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "import/import_template.h"
#include "model/record_measurement.h"
#include "model/record_set.h"
#include "model/veltan_project.h"
#include "util/json.h"
#include "util/progress_throttle.h"
#include "util/worker_thread.h"

namespace ostra {

class TImporterGeneric : public TWorkerThread {
 public:
  using ProgressEvent = std::function<void(TImporterGeneric& sender, float progress)>;
  using ErrorEvent =
      std::function<void(TImporterGeneric& sender, uint32_t lineNr, const std::string& errMessage)>;

  explicit TImporterGeneric(TVeltanProject& veltanProject);

  const ProgressEvent& onProgress() const { return FOnProgress; }
  void setOnProgress(ProgressEvent handler) { FOnProgress = std::move(handler); }
  const ErrorEvent& onError() const { return FOnError; }
  void setOnError(ErrorEvent handler) { FOnError = std::move(handler); }
  // The set new data goes into; unset means the project's last set.
  TRecordSet* targetSet() const { return FTargetSet; }
  void setTargetSet(TRecordSet* set) { FTargetSet = set; }
  // nullptr means no filtering.
  const TImportTemplate* importTemplate() const { return FTemplate; }
  void setTemplate(const TImportTemplate* value) { FTemplate = value; }

 protected:
  TVeltanProject& project() { return FVeltanProject; }

  // Passes progress on at most every 100 ms, and always when it is exactly 1.
  void reportProgress(float progress);
  // Reports through onError when it is set. What a data file holds is bad
  // input at worst; other kinds come from the importer's own faults.
  void reportError(uint32_t lineNr, const std::string& message, TErrorKind kind = TErrorKind::ekBadInput);
  // An exception that escaped Execute, reported with line number 0.
  void reportUnhandledError(const std::string& message, TErrorKind kind) override;

  // Adds to `measurement` one data record per member of `valueObject` whose
  // name is a quantity of the sensor `eId`: arrays become array records,
  // numbers scalar records, other kinds are skipped. False, adding nothing,
  // when the project lacks the sensor; otherwise whether the measurement holds
  // data. Raises for an array element that is no number, a number that is
  // not finite or an array longer than 65535 elements.
  bool addDataFromJSON(std::string_view eId, TRecordMeasurement& measurement,
                       const json::Value& valueObject);

  // The project's last sensor with this eID, nullptr when none; its last unit
  // with both labels, appended when it has none. Answered from the indexes
  // below, not by walking the project's lists.
  TRecordSensor* projectSensor(std::string_view eId);
  TRecordUnit* projectUnit(std::string_view uLabel, std::string_view uLabelEx);

 private:
  // A file has a handful of sensors with a handful of quantities each: short
  // lists searched in place beat hashing a key built for every value. The
  // lists are capped, so that a file naming thousands of sensors or values
  // does not make every lookup search a long list; the indexes answer what
  // they miss.
  static constexpr size_t kMemoSize = 32;
  struct SensorMemo {
    std::string eId;
    TRecordSensor* sensor = nullptr;
    std::vector<std::pair<std::string, TRecordQuantity*>> quantities;
  };

  // The project lookups, memoised: every value of every line asks for its
  // sensor and quantity. The project's lists only grow during an import, so a
  // memo stays right until a list grows, and then it is dropped.
  SensorMemo* findSensor(std::string_view eId);
  TRecordQuantity* findQuantity(SensorMemo& sensor, std::string_view label);
  // The last quantity of a sensor identical to `sensor` with this label.
  TRecordQuantity* projectQuantity(const TRecordSensor& sensor, std::string_view label);

  ProgressThrottle _lastOnProgressEvent;
  TVeltanProject& FVeltanProject;
  TRecordSet* FTargetSet = nullptr;
  const TImportTemplate* FTemplate = nullptr;
  ProgressEvent FOnProgress;
  ErrorEvent FOnError;

  size_t _memoSensorCount = 0;
  size_t _memoQuantityCount = 0;
  std::vector<SensorMemo> _memo;
  SensorMemo _unmemoised;  // the sensor of the current line when the memo is full

  // The project's lookups walk whole lists: for every line of a file that
  // describes thousands of sensors, quantities or units, that would take time
  // quadratic in the file. These indexes give the same answers (the last
  // matching record). The lists only grow during an import, so each index
  // takes in only the records appended since it last looked.
  size_t _indexedSensors = 0;
  std::unordered_map<std::string, TRecordSensor*> _sensorIndex;  // by eID
  size_t _indexedQuantities = 0;
  std::unordered_map<std::string, TRecordQuantity*> _quantityIndex;  // by sensor eID, class, label
  size_t _indexedUnits = 0;
  std::unordered_map<std::string, TRecordUnit*> _unitIndex;  // by both labels
};

}  // namespace ostra

#endif  // OSTRA_IMPORT_IMPORTER_GENERIC_H_
