/*
 * Shared machinery of the exporters. start stores the file name and launches the worker thread,
 * whose Execute writes the file. Progress and errors reach the optional callbacks. Subclasses get
 * the measurement walk, the opening of the output file and the run results.
 */
#include "export/exporter_generic.h"

#include "util/thread_count.h"

namespace ostra {

TExporterGeneric::TExporterGeneric(TVeltanProject& veltanProject) : FVeltanProject(veltanProject) {}

void TExporterGeneric::start(const std::string& filename) {
  _filename = filename;
  startThread();
}

void TExporterGeneric::notifyProgress(float progress) {
  if (FOnProgress && _lastOnProgressEvent.admit(progress)) FOnProgress(*this, progress);
}

void TExporterGeneric::reportError(const std::string& message, TErrorKind kind) {
  // The kind is noted even when no handler is set, so the outcome of the run still reflects it.
  noteErrorKind(kind);
  if (FOnError) FOnError(*this, message, kind);
}

void TExporterGeneric::reportUnhandledError(const std::string& message, TErrorKind kind) {
  // Whatever stopped the export, the file is not what was asked for.
  reportError(message, failsRun(kind) ? kind : TErrorKind::ekFailedWrite);
}

void TExporterGeneric::reportExportFailure(const OstraError& error) {
  // Write and input faults are prefixed with the writer's message naming the file. Other kinds
  // pass on unchanged.
  const bool fileFault = error.kind() == TErrorKind::ekFailedWrite || error.kind() == TErrorKind::ekBadInput;
  if (fileFault) {
    reportError(TTextFileWriter::failureMessage(_filename) + " " + error.what());
  } else {
    reportError(error.what(), error.kind());
  }
}

bool TExporterGeneric::openOutputFile(TTextFileWriter& writer) {
  if (writer.open(_filename)) return true;
  reportError(TTextFileWriter::failureMessage(_filename));
  return false;
}

void TExporterGeneric::forEachExportable(const std::function<float(size_t index, size_t count)>& progressAt,
                                         const std::function<void(const TRecordMeasurement&)>& write) {
  // Progress is reported at index 0, 1000, 2000 and so on. For 2500 measurements that is three
  // calls. Filtered-out measurements still advance the count.
  constexpr size_t kProgressStep = 1000;
  const auto& measurements = FVeltanProject.measurements();
  const size_t count = measurements.size();
  for (size_t i = 0; i < count; ++i) {
    if (i % kProgressStep == 0) notifyProgress(progressAt(i, count));
    if (isExportable(*measurements[i])) write(*measurements[i]);
  }
}

TRunResults& TExporterGeneric::runResults() {
  // Shared results are used only when their selection equals FRows. Otherwise the exporter's own
  // results are built on first use and then kept.
  if (_sharedResults != nullptr && _sharedResults->selection() == FRows) return *_sharedResults;
  if (!_ownResults) _ownResults = std::make_unique<TRunResults>(FVeltanProject, FRows, availableThreads());
  return *_ownResults;
}

TRunResults::Hooks TExporterGeneric::resultHooks(float from, float to) {
  // Maps a share of 0 to 1 onto from to to. For example, from 0.2 to 0.6 with share 0.5 gives 0.4.
  return {[this, from, to](float share) { notifyProgress(from + (to - from) * share); },
          [this](const std::string& message, TErrorKind kind) { reportError(message, kind); }};
}

}  // namespace ostra
