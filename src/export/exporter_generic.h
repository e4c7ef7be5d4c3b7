#ifndef OSTRA_EXPORT_EXPORTER_GENERIC_H_
#define OSTRA_EXPORT_EXPORTER_GENERIC_H_

// Base of the exporters: a worker that writes the finished project to one
// output file. The export dispatch fills the selection lists, sets the hooks
// and calls start(filename); the subclass's Execute writes the file.
//
// The project, and the quantities and sets in the selection lists, belong to
// the caller and must outlive the exporter; the project must not change while
// the exporter runs. onProgress and onError are called on the worker's thread.
// An exception that escapes Execute (a full disk, say) reaches onError with
// its message, so that a half-written file is never taken for a good one.
// A concrete exporter calls stopThread() in its destructor (see TWorkerThread).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "export/text_file_writer.h"
#include "model/record_measurement.h"
#include "model/record_quantity.h"
#include "model/record_set.h"
#include "model/veltan_project.h"
#include "results/row_selection.h"
#include "results/run_results.h"
#include "util/clock.h"
#include "util/progress_throttle.h"
#include "util/worker_thread.h"

namespace ostra {

class TExporterGeneric : public TWorkerThread {
 public:
  using ProgressEvent = std::function<void(TExporterGeneric& sender, float progress)>;
  // The kind tells whether the error fails the run (failsRun).
  using ErrorEvent =
      std::function<void(TExporterGeneric& sender, const std::string& message, TErrorKind kind)>;

  explicit TExporterGeneric(TVeltanProject& veltanProject);

  const ProgressEvent& onProgress() const { return FOnProgress; }
  void setOnProgress(ProgressEvent handler) { FOnProgress = std::move(handler); }
  const ErrorEvent& onError() const { return FOnError; }
  void setOnError(ErrorEvent handler) { FOnError = std::move(handler); }
  TVeltanProject& veltanProject() const { return FVeltanProject; }
  // The clock that paces onProgress (the real one unless set). Setting it
  // counts as a delivery, as construction does; set it before start, and keep
  // it alive while the exporter may report progress.
  void setClock(TClock& clock) { _lastOnProgressEvent = TProgressThrottle(clock); }

  // Quantities every exported measurement must carry, in any set.
  std::vector<TRecordQuantity*>& requiredQuantities() { return FRows.requiredQuantities(); }
  const std::vector<TRecordQuantity*>& requiredQuantities() const { return FRows.requiredQuantities(); }
  // The quantities to write, in output order.
  std::vector<TRecordQuantity*>& exportedQuantities() { return FExportedQuantities; }
  const std::vector<TRecordQuantity*>& exportedQuantities() const { return FExportedQuantities; }
  // The sets whose data may be written; empty admits every set.
  std::vector<TRecordSet*>& exportedSets() { return FRows.sets(); }
  const std::vector<TRecordSet*>& exportedSets() const { return FRows.sets(); }
  // The run's shared results (calibration, re-stabilised rows, fits), made
  // for this exporter's rows; without them the exporter makes its own.
  void setRunResults(TRunResults* results) { _sharedResults = results; }

  // Stores the output path and starts the worker.
  virtual void start(const std::string& filename);
  const std::string& filename() const { return _filename; }

 protected:
  // Passes progress on when it is exactly 1, or when more than 100 ms have
  // passed since the last progress passed on (construction counts as one).
  void notifyProgress(float progress);
  // Calls onError when it is set. Unless the kind says otherwise, an error of
  // an exporter means its file is missing or broken.
  void reportError(const std::string& message, TErrorKind kind = TErrorKind::ekFailedWrite);
  void reportUnhandledError(const std::string& message, TErrorKind kind) override;

  // Reports what stopped the export while the file was written. A write that
  // failed, or data the format cannot hold (a quantity named like one of its
  // own columns), is reported as "Writing to file <name> failed." and its
  // cause, a failed write; a fault of the tool's own (a broken invariant, a
  // refusal) is no full disk and keeps its own message and kind.
  void reportExportFailure(const OstraError& error);

  // Creates or replaces the output file for `writer`; when that fails,
  // reports "Writing to file <name> failed." and returns false.
  bool openOutputFile(TTextFileWriter& writer);

  // Walks the project's measurements in stored order and hands every
  // exportable one to `write`. Before each thousandth measurement (the first
  // included) it reports progress `progressAt(index, count)`.
  void forEachExportable(const std::function<float(size_t index, size_t count)>& progressAt,
                         const std::function<void(const TRecordMeasurement&)>& write);
  // The progress scale of most exporters: the share of measurements walked.
  static float shareWalked(size_t index, size_t count) {
    return static_cast<float>(static_cast<double>(index) / static_cast<double>(count));
  }
  // True when no sets are selected or `dSet` (by identity) is one of them.
  bool isSetExported(const TRecordSet* dSet) const { return FRows.isSetSelected(dSet); }
  // True when the measurement holds data of every required quantity and, when
  // sets are selected, at least one data item in a selected set.
  bool isExportable(const TRecordMeasurement& measurement) const { return FRows.admits(measurement); }
  // Whether the rows are spectra that a calibration can re-stabilise: the
  // first required quantity is a spectrum.
  bool rowsAreSpectra() const { return FRows.rowsAreSpectra(); }
  // The row's spectrum by the one rule of every output (TRowSelection).
  const TRecordDataArray* rowSpectrum(const TRecordMeasurement& measurement) const {
    return FRows.spectrumOf(measurement);
  }
  // The results of this exporter's rows: the run's shared ones when they were
  // made for the same rows, else the exporter's own, made on first need.
  TRunResults& runResults();
  // Hooks that report a share of the results' work as this export's progress
  // from `from` to `to`, and their notices through onError.
  TRunResults::Hooks resultHooks(float from, float to);

 private:
  TProgressThrottle _lastOnProgressEvent;
  TVeltanProject& FVeltanProject;
  TRowSelection FRows;
  std::vector<TRecordQuantity*> FExportedQuantities;
  TRunResults* _sharedResults = nullptr;
  std::unique_ptr<TRunResults> _ownResults;
  ProgressEvent FOnProgress;
  ErrorEvent FOnError;
  std::string _filename;
};

}  // namespace ostra

#endif  // OSTRA_EXPORT_EXPORTER_GENERIC_H_
