#ifndef OSTRA_SYNC_SYNCHRONIZER_H_
#define OSTRA_SYNC_SYNCHRONIZER_H_

// Worker that gives every measurement holding the synchronisation quantity
// (the spectra: the targets) a value of every other quantity, resampled from
// that quantity's readings just before and just after the target's time
// stamp, by the rule the quantity names (TSynchronisationMethod). The values
// go into the output set, by default a copy of the input set labelled
// "Synchronized data" that is appended to the project.
//
// The run changes the project in place: it repairs time stamps written by a
// failed acquisition clock from the GPS date, sorts the measurements by time
// and appends data items to the targets. The project, the quantity and the
// sets are not owned; nothing else may touch the project while the worker
// runs. Events are raised on the worker's thread; an exception that escapes
// the run is reported through onError.

#include <cstddef>
#include <functional>
#include <string>
#include <utility>

#include "model/record_data.h"
#include "model/record_measurement.h"
#include "model/record_quantity.h"
#include "model/record_set.h"
#include "model/veltan_project.h"
#include "util/worker_thread.h"

namespace ostra {

class TSynchronizer : public TWorkerThread {
 public:
  using ProgressEvent = std::function<void(TSynchronizer& sender, float progress)>;
  using MessageEvent = std::function<void(TSynchronizer& sender, const std::string& message)>;
  // The kind tells whether the error fails the run (failsRun).
  using ErrorEvent = std::function<void(TSynchronizer& sender, const std::string& message, TErrorKind kind)>;

  // No quantity and no sets chosen; time limit 30 seconds.
  explicit TSynchronizer(TVeltanProject& veltanProject);
  ~TSynchronizer() override;

  TVeltanProject& veltanProject() const { return FVeltanProject; }
  // Every measurement that holds this quantity (in any set) is a target.
  TRecordQuantity* syncQuantity() const { return FSyncQuantity; }
  void setSyncQuantity(TRecordQuantity* value) { FSyncQuantity = value; }
  // Largest distance, in days, between a target and each of the two readings
  // its value is derived from.
  float maxTimeDifference() const { return FMaxTimeDifference; }
  void setMaxTimeDifference(float days) { FMaxTimeDifference = days; }
  // The set whose data items are read; unset means the project's last set.
  TRecordSet* inputSet() const { return FInputSet; }
  void setInputSet(TRecordSet* value) { FInputSet = value; }
  // The set the resampled items go into; unset means a new one (see above).
  TRecordSet* outputSet() const { return FOutputSet; }
  void setOutputSet(TRecordSet* value) { FOutputSet = value; }

  const ProgressEvent& onProgress() const { return FOnProgress; }
  void setOnProgress(ProgressEvent handler) { FOnProgress = std::move(handler); }
  const ErrorEvent& onError() const { return FOnError; }
  void setOnError(ErrorEvent handler) { FOnError = std::move(handler); }
  const MessageEvent& onWarning() const { return FOnWarning; }
  void setOnWarning(MessageEvent handler) { FOnWarning = std::move(handler); }

  // Starts the run on the worker's thread; waitFor ends it.
  void start() { startThread(); }

 protected:
  void Execute() override;
  void reportUnhandledError(const std::string& message, TErrorKind kind) override;

 private:
  // False when a time stamp lies less than one day from 2000-01-01 00:00,
  // where the acquisition clock restarts after a failure.
  bool isClockValid() const;
  // Shifts the time stamps of each file by the offset between its first GPS
  // date and that measurement's time stamp.
  void recoverClock();
  // The resampling proper, over the sorted measurements.
  void resampleAll();
  // Working state of one resampling run: positions of the quantities, the
  // last reading of each, and the targets seen so far.
  class RunState;
  // What the run keeps of one reading: its quantity and value, and whether
  // it is an array (a spectrum, say), which has no value to resample.
  struct Reading {
    TRecordQuantity* quantity = nullptr;
    double value = 0;
    bool array = false;
  };
  // Walks the targets back from the newest and gives those lying between the
  // last reading of quantity q and the new reading N (at tn) their value.
  void closeGap(RunState& state, size_t q, const Reading& N, TDateTime tn);
  // Gives `target` the value of P's quantity between reading P (at tp) and
  // reading N (at tn). False, adding nothing, when either reading is an array.
  bool addResampledValue(const Reading& P, const Reading& N, TDateTime tp, TDateTime tn,
                         TRecordMeasurement& target);

  // Without a quantity or set to work on, the synchroniser reports and
  // leaves the project as it is: the exports still run, on what it holds.
  void reportError(const std::string& message, TErrorKind kind = TErrorKind::ekBadInput);
  void reportWarning(const std::string& message);

  TVeltanProject& FVeltanProject;
  TRecordQuantity* FSyncQuantity = nullptr;
  float FMaxTimeDifference;
  ProgressEvent FOnProgress;
  ErrorEvent FOnError;
  MessageEvent FOnWarning;
  TRecordSet* FInputSet = nullptr;
  TRecordSet* FOutputSet = nullptr;
};

}  // namespace ostra

#endif  // OSTRA_SYNC_SYNCHRONIZER_H_
