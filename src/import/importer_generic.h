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
#include "util/clock.h"
#include "util/json.h"
#include "util/progress_throttle.h"
#include "util/worker_thread.h"

namespace ostra {

class TImporterGeneric : public TWorkerThread {
 public:
  using ProgressEvent = std::function<void(TImporterGeneric& sender, float progress)>;
  // The kind tells whether the error fails the run (failsRun).
  using ErrorEvent = std::function<void(TImporterGeneric& sender, uint32_t lineNr,
                                        const std::string& errMessage, TErrorKind kind)>;

  explicit TImporterGeneric(TVeltanProject& veltanProject);

  const ProgressEvent& onProgress() const { return FOnProgress; }
  void setOnProgress(ProgressEvent handler) { FOnProgress = std::move(handler); }
  const ErrorEvent& onError() const { return FOnError; }
  void setOnError(ErrorEvent handler) { FOnError = std::move(handler); }
  // The clock that paces onProgress (the real one unless set). Setting it
  // counts as a delivery, as construction does; set it before the import
  // starts, and keep it alive while the importer may report progress.
  void setClock(TClock& clock) { _lastOnProgressEvent = TProgressThrottle(clock); }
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
  bool addDataFromJSON(std::string_view eId, TRecordMeasurement& measurement, const json::Value& valueObject);

  // The scalar readings of one line, gathered in order before they go into
  // a measurement as compact scalars.
  class ScalarReadings {
   public:
    void clear();
    void add(TRecordQuantity* quantity, double value);
    // Gives `measurement` the readings as its items, in `dSet`; false, and
    // nothing given, when there are none.
    bool storeIn(TRecordMeasurement& measurement, TRecordSet* dSet) const;

   private:
    std::vector<TRecordQuantity*> _quantities;
    std::vector<double> _values;
  };

  // The quantity of `quantities` named `label`; nullptr when there is none.
  static TRecordQuantity* quantityOf(const TVeltanProject::QuantitiesByLabel& quantities,
                                     const std::string& label);

  // Kept for their memory from line to line.
  ScalarReadings _scalars;
  std::string _label;

 private:
  TProgressThrottle _lastOnProgressEvent;
  TVeltanProject& FVeltanProject;
  TRecordSet* FTargetSet = nullptr;
  const TImportTemplate* FTemplate = nullptr;
  ProgressEvent FOnProgress;
  ErrorEvent FOnError;
};

}  // namespace ostra

#endif  // OSTRA_IMPORT_IMPORTER_GENERIC_H_
