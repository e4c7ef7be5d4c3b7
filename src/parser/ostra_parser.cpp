/*
 * Drives a run: imports the listed JSON files into one project, synchronises it and exports it,
 * each step through a worker. Without FWaitForThreads each file's completion starts the next. With
 * it, and with several threads and files, importFilesAhead reads large files ahead into private
 * projects and joins them in file order, reading a file again in place when its join would not be
 * exact. Every file gets an _importLog entry begun by beginFileLog, to which later notes append,
 * and closed by noteFileRead and onImporterTerminate. takeImportedFile hands out a template-free
 * import, which takeUpImportedFile can later reuse as file 0.
 */
#include "parser/ostra_parser.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "export/exporter_csv.h"
#include "export/exporter_dvp.h"
#include "export/exporter_geojson.h"
#include "export/exporter_gpx.h"
#include "export/exporter_gsf.h"
#include "export/exporter_html.h"
#include "import/importer_json.h"
#include "parser/output_format.h"
#include "sync/synchronizer.h"
#include "util/date_time.h"
#include "util/file_name.h"
#include "util/thread_count.h"

namespace ostra {
namespace {

// What TRecordSensor::isIdentical compares, as one text.
std::string identityKey(const TRecordSensor& sensor) {
  // The length prefix keeps the parts apart: eId "a" with class "bX" gives "1:abX", while eId "ab"
  // with class "X" gives "2:abX".
  return std::to_string(sensor.eId().size()) + ':' + sensor.eId() + sensor.classID();
}

}  // namespace

TOstraParser::TOstraParser()
    : _threadCount(availableThreads()), FVeltanProject(std::make_unique<TVeltanProject>()) {}

TOstraParser::~TOstraParser() {
  // Workers still running refer to the project: stop them first.
  _running.clear();
}

const std::string& TOstraParser::getFile(int32_t index) const {
  // Any index outside 0..fileCount()-1 is an internal fault, not a user error.
  if (index < 0 || index >= fileCount())
    throw OstraError("Index out of bounds in TOstraParser.getFile", TErrorKind::ekInternalFault);
  return _jsonFiles[static_cast<size_t>(index)];
}

void TOstraParser::clear() {
  // Run results are built from the project, so they go before it is cleared.
  _runResults.reset();
  FVeltanProject->clear();
  _prevMeasurementCount = 0;
  _jsonFiles.clear();
}

void TOstraParser::setParseState(TParseState newState) {
  const TParseState oldState = FParseState;
  FParseState = newState;
  // The handler fires only on a real change; setting the same state twice is silent.
  if (FOnStateChange && newState != oldState) FOnStateChange(*this, oldState, newState);
}

void TOstraParser::reportError(const std::string& msg, TErrorKind kind) {
  // failsRun(kind) decides whether the run counts as failed; the handler hears the message either
  // way.
  if (failsRun(kind)) FRunFailed = true;
  if (FOnError) FOnError(*this, msg, kind);
}

void TOstraParser::runWorker(std::unique_ptr<TWorkerThread> worker, const std::function<void()>& start) {
  // The worker is started before it is listed. With FWaitForThreads the call returns only after
  // its completion handler has run; otherwise that handler runs later.
  start();
  _running.push_back(std::move(worker));
  if (FWaitForThreads) deliverCompletions();
}

void TOstraParser::deliverCompletions() {
  // Workers are waited for in the order they were started, and any worker's reported failure marks
  // the run failed.
  while (!_running.empty()) {
    std::unique_ptr<TWorkerThread> worker = std::move(_running.front());
    _running.erase(_running.begin());
    worker->waitFor();  // runs the completion handler
    if (worker->reportedFailure()) FRunFailed = true;
  }
}

// --- import ---------------------------------------------------------------

void TOstraParser::importFiles() {
  // Every per-run counter, log and cached result starts afresh, so a parser can run again.
  _jsonFileIndex = 0;
  _prevMeasurementCount = 0;
  _importMessages = 0;
  _pausedMeasurements.clear();
  _importLog = TImportLog();
  _patternMessages.clear();
  _runResults.reset();
  FRunFailed = false;
  // This set is the project's last set; join and takeUpImportedFile pass sets().back() as the set
  // for new items.
  auto importSet = std::make_unique<TRecordSet>("Imported data.", "Data imported by the Ostra parser.",
                                                nullptr, true, false, false);
  FVeltanProject->clear();
  FVeltanProject->addSet(std::move(importSet));
  if (FTemplate) {
    // Reports from the template go through reportPatternTooComplex, which says each message once.
    FTemplate->setOnPatternTooComplex([this](const std::string& msg) { reportPatternTooComplex(msg); });
  }
  setParseState(TParseState::psImporting);
  // Without files no importer would ever complete; end the import at once.
  if (_jsonFiles.empty()) {
    setParseState(TParseState::psIdle);
    return;
  }
  // Here the state goes back to idle in onImporterTerminate after the last file.
  if (!FWaitForThreads) {
    importFile();  // each completion starts the next file
    return;
  }
  // Room for every file's measurements at once: added file by file, the
  // list would be copied as it grows.
  uint64_t bytes = 0;
  for (int32_t index = 0; index < fileCount(); ++index) {
    std::error_code error;
    // A file whose size cannot be read adds nothing to the reservation.
    const uintmax_t size = std::filesystem::file_size(getFile(index), error);
    if (!error) bytes += size;
  }
  FVeltanProject->reserveMeasurements(TImporterJSON::measurementRoom(bytes));
  // Reading ahead needs at least two threads and two files; otherwise files are read in place, one
  // after another.
  if (_threadCount > 1 && fileCount() > 1) {
    importFilesAhead();
  } else {
    for (_jsonFileIndex = 0; _jsonFileIndex < fileCount(); ++_jsonFileIndex) importFile();
  }
  // In this mode every import has completed by now.
  setParseState(TParseState::psIdle);
}

void TOstraParser::importFilesAhead() {
  // Small files are read in place, as is the file the template was derived
  // from (taken up, or read).
  const auto worthReadingAhead = [this](int32_t index) {
    if (index == 0 && _importedFile != nullptr) return false;
    std::error_code error;
    const uintmax_t bytes = std::filesystem::file_size(getFile(index), error);
    return !error && bytes >= _readAheadBytes;
  };
  std::vector<std::unique_ptr<TFileImport>> ahead(static_cast<size_t>(fileCount()));
  size_t reading = 0;
  int32_t next = 0;
  for (_jsonFileIndex = 0; _jsonFileIndex < fileCount(); ++_jsonFileIndex) {
    // Keeps up to _threadCount files reading. With two threads and four large files: index 0
    // starts files 0 and 1, then joins 0; index 1 starts 2 and joins 1, and so on.
    for (; next < fileCount() && reading < static_cast<size_t>(_threadCount); ++next) {
      if (next < _jsonFileIndex || !worthReadingAhead(next)) continue;
      ahead[static_cast<size_t>(next)] = readAhead(next);
      ++reading;
    }
    std::unique_ptr<TFileImport> file = std::move(ahead[static_cast<size_t>(_jsonFileIndex)]);
    // A file not read ahead is imported now, synchronously in this mode.
    if (file == nullptr) {
      importFile();
      continue;
    }
    // Taking the file frees a slot for the refill at the next index.
    --reading;
    join(*file);
  }
}

std::unique_ptr<TFileImport> TOstraParser::readAhead(int32_t fileIndex) {
  auto file = std::make_unique<TFileImport>(FTemplate.get());
  TFileImport* kept = file.get();
  // The events hold a raw pointer to the TFileImport, which owns the importer that calls them, so
  // the pointer is used only while both exist.
  const Tell tell = [kept](TFileImport::Event event) { kept->keep(std::move(event)); };
  handleImporter(file->importer(), fileIndex, tell);
  // The file's own filter copy reports complexity; the report is kept as an event and said at
  // join, once across all copies.
  if (TImportTemplate* filter = file->filter()) {
    filter->setOnPatternTooComplex(
        [this, tell](const std::string& msg) { tell([this, msg] { reportPatternTooComplex(msg); }); });
  }
  file->start(getFile(fileIndex));
  return file;
}

void TOstraParser::join(TFileImport& file) {
  // After wait the file's project and notes are complete, so they can be planned against.
  file.wait();
  TVeltanProject::JoinPlan plan;
  if (!file.planJoin(*FVeltanProject, plan)) {
    // The read-ahead's kept events are never told; reading again in place reports the file afresh.
    importFile();  // read again where the files before it are
    return;
  }
  // The log entry must exist before the events run, since line errors and counts go to
  // _importLog.files.back().
  beginFileLog();
  if (file.importer().reportedFailure()) FRunFailed = true;
  file.tellEvents();
  // Records join the last set, then the shared terminate step measures the span and count of what
  // was appended.
  file.joinInto(*FVeltanProject, plan, FVeltanProject->sets().back().get());
  noteFileRead(file.importer());
  onImporterTerminate();
}

void TOstraParser::importFile() {
  // Begun first because takeUpImportedFile writes the line count into this entry.
  beginFileLog();
  // Only file 0 can be taken over, and only once, since takeUpImportedFile empties _importedFile.
  if (_jsonFileIndex == 0 && takeUpImportedFile()) {
    onImporterTerminate();
    return;
  }
  auto importer = std::make_unique<TImporterJSON>(*FVeltanProject);
  importer->setTemplate(FTemplate.get());
  // In place, every event is told at the moment the importer reports it.
  handleImporter(*importer, _jsonFileIndex, [](const TFileImport::Event& event) { event(); });
  importer->OnTerminate = [this](TWorkerThread& worker) {
    noteFileRead(static_cast<TImporterJSON&>(worker));
    onImporterTerminate();
  };
  // The reference is taken before ownership moves; the importer object itself stays where it is,
  // owned by _running afterwards.
  TImporterJSON& started = *importer;
  const std::string& file = getFile(_jsonFileIndex);
  runWorker(std::move(importer), [&started, &file] { started.start(file); });
}

void TOstraParser::handleImporter(TImporterJSON& importer, int32_t fileIndex, const Tell& tell) {
  importer.setSkipPaused(FSkipPaused);
  importer.setFileNr(fileIndex);
  // Ignoring errors raises the line-error limit to the largest int32_t so faulty lines do not
  // abort the file.
  if (FIgnoreErrors) importer.setMaxLineErrorCount(2147483647);
  // Every callback wraps its work in tell and captures by value, because a read-ahead event runs
  // after the callback has returned.
  importer.setOnError([this, tell](TImporterGeneric&, uint32_t, const std::string& msg, TErrorKind kind) {
    tell([this, msg, kind] {
      ++_importMessages;
      // Ignoring errors means the data files' faults; what fails the run is still said.
      if (FOnError && (!FIgnoreErrors || failsRun(kind))) FOnError(*this, msg, kind);
    });
  });
  importer.setOnPausedMeasurement([this, tell](const TRecordMeasurement& measurement) {
    tell([this, added = &measurement] { _pausedMeasurements.insert(added); });
  });
  importer.setOnLineError(
      [this, tell](const std::string& msg) { tell([this, msg] { noteLineError(msg); }); });
  importer.setOnCalibration(
      [this, tell](const std::string& dcfName) { tell([this, dcfName] { noteCalibration(dcfName); }); });
  importer.setOnPausedLine([this, tell](std::string_view eId, int64_t vT) {
    // Without a template there is no synchronising sensor, so paused lines are not counted; this
    // is checked on the worker's thread.
    if (FTemplate == nullptr) return;
    // The string_view is copied into a string because the event may outlive the importer's buffer.
    tell([this, sensorId = std::string(eId), vT] {
      if (isSyncSensor(sensorId)) notePausedSpectrum(timestampFromUnixMs(static_cast<double>(vT)));
    });
  });
  importer.setOnProgress([this, tell, fileIndex](TImporterGeneric&, float progress) {
    tell([this, fileIndex, progress] {
      if (FOnProgress) {
        // Overall progress: file 1 of 4, half read, gives (1 + 0.5) / 4 = 0.375.
        FOnProgress(*this, static_cast<float>((fileIndex + static_cast<double>(progress)) / fileCount()));
      }
    });
  });
}

void TOstraParser::beginFileLog() {
  _importLog.files.push_back(TImportedFileLog{fileNamePart(getFile(_jsonFileIndex)), 0, {}});
}

void TOstraParser::noteFileRead(const TImporterJSON& importer) {
  _importLog.files.back().lines = importer.linesRead();
  _importLog.files.back().aborted = importer.abortedAfterErrors();
  _importLog.files.back().incompleteLastLine = importer.endsInIncompleteLine();
}

void TOstraParser::reportPatternTooComplex(const std::string& msg) {
  // Each file read ahead asks a copy of the template, which says it anew.
  if (_patternMessages.insert(msg).second) reportError(msg);
}

bool TOstraParser::takeUpImportedFile() {
  // Taken by move, so the offered file is used at most once; on any refusal it is discarded and
  // file 0 is read normally.
  std::unique_ptr<TImportedFile> file = std::move(_importedFile);
  if (file == nullptr || FTemplate == nullptr || file->path() != getFile(0)) return false;
  // What the file's own import saw, read before its records move.
  const TImportLog& seen = file->report();
  std::vector<TDateTime> paused;
  // Timestamps are collected before the move, which clears the paused set; only measurements with
  // a raw spectrum of the synchronising sensor count.
  for (const TRecordMeasurement* measurement : file->paused()) {
    const TRecordQuantity* spectrum = measurement->getRawSpectrumQuantity();
    if (spectrum != nullptr && isSyncSensor(spectrum->sensor()->eId()))
      paused.push_back(measurement->timestamp());
  }
  if (!file->moveInto(*FVeltanProject, FVeltanProject->sets().back().get(), *FTemplate, FSkipPaused))
    return false;
  // The line count comes from the file's own import, since nothing was read in this run.
  if (!seen.files.empty()) _importLog.files.back().lines = seen.files.front().lines;
  noteCalibration(seen.calibration);
  // The unordered set gives no order, so pauses are sorted to be logged by time.
  std::sort(paused.begin(), paused.end());
  for (TDateTime time : paused) notePausedSpectrum(time);
  return true;
}

void TOstraParser::noteLineError(const std::string& message) {
  // Counts each distinct message once, in the order first seen; a repeat only raises its count.
  auto& errors = _importLog.files.back().errors;
  const auto found =
      std::find_if(errors.begin(), errors.end(), [&message](const auto& e) { return e.first == message; });
  if (found != errors.end()) {
    ++found->second;
  } else {
    errors.emplace_back(message, 1);
  }
}

void TOstraParser::noteCalibration(const std::string& dcfName) {
  // The exports use the first calibration of the run.
  if (_importLog.calibration.empty()) _importLog.calibration = dcfName;
}

void TOstraParser::notePausedSpectrum(TDateTime time) {
  // Each paused spectrum is both counted and listed by its time.
  ++_importLog.spectraPaused;
  _importLog.pauses.push_back(time);
}

void TOstraParser::noteFileSpan(int32_t from, int32_t to) {
  // A file's measurements are appended to the project as it is read.
  TTimeSpan& span = _importLog.files.back().span;
  const auto& measurements = FVeltanProject->measurements();
  // Only the measurements appended by this file, from index from up to to, are scanned.
  for (auto index = static_cast<size_t>(from); index < static_cast<size_t>(to); ++index) {
    const double time = measurements[index]->timestamp();
    // The negated comparisons treat NaN as outside: with span.first NaN, the first time replaces
    // it. For times 5 then 3: first 5, last 5, then first 3.
    if (!(time >= span.first)) span.first = time;
    if (!(time <= span.last)) span.last = time;
  }
}

std::vector<std::pair<std::string, std::string>> TOstraParser::overlappingFiles() const {
  std::vector<TTimeSpan> spans;
  for (const TImportedFileLog& file : _importLog.files) spans.push_back(file.span);
  std::vector<std::pair<std::string, std::string>> names;
  // Overlaps come as pairs of file indices, at most kMostOverlapsNamed of them, mapped to the
  // logged names.
  for (const auto& [first, second] : overlappingSpans(spans, kMostOverlapsNamed)) {
    names.emplace_back(_importLog.files[first].name, _importLog.files[second].name);
  }
  return names;
}

std::unique_ptr<TImportedFile> TOstraParser::takeImportedFile() {
  _runResults.reset();
  // The caller gets the project; the parser keeps a fresh empty one, which importFiles gives its
  // set.
  auto project = std::exchange(FVeltanProject, std::make_unique<TVeltanProject>());
  // The import counts as clean only for a single file with no message at all.
  const bool clean = fileCount() == 1 && _importMessages == 0;
  return std::make_unique<TImportedFile>(fileCount() == 1 ? getFile(0) : std::string(), std::move(project),
                                         std::move(_pausedMeasurements), clean, _importLog);
}

void TOstraParser::onImporterTerminate() {
  // Progress after a file: file index 1 of 4 done gives (1 + 1) / 4 = 0.5.
  if (FOnProgress) FOnProgress(*this, static_cast<float>((_jsonFileIndex + 1.0) / fileCount()));
  const auto count = static_cast<int32_t>(FVeltanProject->measurements().size());
  noteFileSpan(_prevMeasurementCount, count);
  // The count is the measurements added by this file: 250 now after 100 before reports 150.
  if (FOnFileImported) FOnFileImported(*this, getFile(_jsonFileIndex), count - _prevMeasurementCount);
  _prevMeasurementCount = count;
  // Without FWaitForThreads each completion starts the next file, and the last one ends the
  // import.
  if (FWaitForThreads) return;  // importFiles' loop goes on
  if (_jsonFileIndex < fileCount() - 1) {
    ++_jsonFileIndex;
    importFile();
  } else {
    setParseState(TParseState::psIdle);
  }
}

// --- synchronisation -------------------------------------------------------

bool TOstraParser::isSyncSensor(const std::string& sensorId) const {
  // Dereferences FTemplate, so callers need a template set.
  return FTemplate->isSynchronizer(sensorId);
}

void TOstraParser::synchronize() {
  // Results built before synchronising would describe a changed project.
  _runResults.reset();  // the synchroniser changes the project
  setParseState(TParseState::psSynchronising);
  auto synchronizer = std::make_unique<TSynchronizer>(*FVeltanProject);
  synchronizer->setMaxTimeDifference(FMaxSyncTimeDiff);
  synchronizer->setOnProgress([this](TSynchronizer&, float progress) {
    if (FOnProgress) FOnProgress(*this, progress);
  });
  synchronizer->setOnError(
      [this](TSynchronizer&, const std::string& msg, TErrorKind kind) { reportError(msg, kind); });
  synchronizer->setOnWarning([this](TSynchronizer&, const std::string& msg) {
    if (FOnWarning) FOnWarning(*this, msg);
  });
  // Shared by the failure path below and by the worker's completion, so both end with full
  // progress and an idle state.
  const auto onTerminate = [this] {
    if (FOnProgress) FOnProgress(*this, 1.0f);
    setParseState(TParseState::psIdle);
  };
  synchronizer->OnTerminate = [onTerminate](TWorkerThread&) { onTerminate(); };

  TRecordQuantity* syncQuantity = nullptr;
  // When several spectra belong to the synchronising sensor, the last one listed is used.
  for (const auto& quantity : FVeltanProject->quantities()) {
    if (quantity->isSpectrum() && isSyncSensor(quantity->sensor()->eId())) syncQuantity = quantity.get();
  }
  if (syncQuantity == nullptr) {
    reportError("The spectra specified in the template were not found, unable to synchronize the project.");
    // The unstarted synchronizer is dropped, so nothing waits for it.
    synchronizer.reset();
    onTerminate();
    return;
  }
  synchronizer->setSyncQuantity(syncQuantity);
  TSynchronizer& started = *synchronizer;
  runWorker(std::move(synchronizer), [&started] { started.start(); });
}

// --- export ------------------------------------------------------------------

void TOstraParser::exportToFile(const std::string& filename) {
  // The extension is matched in lower case; an unknown extension exports nothing.
  if (const TOutputFormat* format = findOutputFormat(asciiLowerCase(extensionOf(filename)))) {
    format->exportTo(*this, filename);
  }
}

// snAny accepts any spectrum, while snOfTheSynchronizer needs one from the template's
// synchronising sensor. A refusal reports ekRefusedRun, returns to idle and returns true.
bool TOstraParser::refuseWithoutSpectra(TSpectraNeeded need) {
  const std::vector<TRecordQuantity*> spectra = FVeltanProject->getSpectrumQuantities();
  const bool found =
      std::any_of(spectra.begin(), spectra.end(), [this, need](const TRecordQuantity* quantity) {
        return need == TSpectraNeeded::snAny || isSyncSensor(quantity->sensor()->eId());
      });
  if (found) return false;
  reportError("No spectra found, unable to export.", TErrorKind::ekRefusedRun);
  setParseState(TParseState::psIdle);
  return true;
}

void TOstraParser::onExporterTerminate() {
  if (FOnProgress) FOnProgress(*this, 1.0f);
  setParseState(TParseState::psIdle);
}

void TOstraParser::runExport(std::unique_ptr<TExporterGeneric> exporter, const std::string& filename,
                             bool exportAll) {
  // Spectra of the synchronising sensor are always required; exportAll adds every quantity to the
  // output.
  for (TRecordQuantity* quantity : FVeltanProject->getSpectrumQuantities()) {
    if (isSyncSensor(quantity->sensor()->eId())) exporter->requiredQuantities().push_back(quantity);
  }
  if (exportAll) {
    for (const auto& quantity : FVeltanProject->quantities()) {
      exporter->exportedQuantities().push_back(quantity.get());
    }
  }
  // One set of results serves every output of the run with these rows.
  TRowSelection rows;
  rows.requiredQuantities() = exporter->requiredQuantities();
  rows.sets() = exporter->exportedSets();
  // Results are rebuilt only when none exist or the selection differs; otherwise successive
  // exports of the same rows share them.
  if (!_runResults || !(_runResults->selection() == rows)) {
    _runResults = std::make_unique<TRunResults>(*FVeltanProject, std::move(rows), _threadCount, _profile);
  }
  exporter->setRunResults(_runResults.get());
  exporter->setOnProgress([this](TExporterGeneric&, float progress) {
    if (FOnProgress) FOnProgress(*this, progress);
  });
  exporter->setOnError(
      [this](TExporterGeneric&, const std::string& msg, TErrorKind kind) { reportError(msg, kind); });
  exporter->OnTerminate = [this](TWorkerThread&) { onExporterTerminate(); };
  TExporterGeneric& started = *exporter;
  // started is bound before ownership moves to runWorker, and filename is used while start runs
  // inside it.
  runWorker(std::move(exporter), [&started, &filename] { started.start(filename); });
}

void TOstraParser::exportToCSV(const std::string& filename, const std::string& valuesDelimiter,
                               const std::string& spectrumDelimiter, int32_t spectrumLength,
                               bool roundSpectrumChannels) {
  setParseState(TParseState::psExporting);
  if (refuseWithoutSpectra(TSpectraNeeded::snAny)) return;
  auto exporter = std::make_unique<TExporterCSV>(*FVeltanProject);
  exporter->setValuesDelimiter(valuesDelimiter);
  exporter->setSpectrumDelimiter(spectrumDelimiter);
  exporter->setSpectrumlength(spectrumLength);
  exporter->setRoundSpectrumChannels(roundSpectrumChannels);
  runExport(std::move(exporter), filename, true);
}

void TOstraParser::exportToGSF(const std::string& filename) {
  setParseState(TParseState::psExporting);
  if (refuseWithoutSpectra(TSpectraNeeded::snAny)) return;
  runExport(std::make_unique<TExporterGSF>(*FVeltanProject), filename, true);
}

void TOstraParser::exportToDVP(const std::string& filename) {
  setParseState(TParseState::psExporting);
  // DVP and GPX exports do not need spectra, so nothing is refused here.
  runExport(std::make_unique<TExporterDVP>(*FVeltanProject), filename, true);
}

void TOstraParser::exportToGPX(const std::string& filename) {
  setParseState(TParseState::psExporting);
  // GPX exports only what the exporter itself selects, not every quantity.
  runExport(std::make_unique<TExporterGPX>(*FVeltanProject), filename, false);
}

void TOstraParser::exportToGeoJSON(const std::string& filename) {
  setParseState(TParseState::psExporting);
  if (refuseWithoutSpectra(TSpectraNeeded::snOfTheSynchronizer)) return;
  runExport(std::make_unique<TExporterGeoJSON>(*FVeltanProject), filename, true);
}

void TOstraParser::exportToHTML(const std::string& filename) {
  setParseState(TParseState::psExporting);
  if (refuseWithoutSpectra(TSpectraNeeded::snOfTheSynchronizer)) return;
  auto exporter = std::make_unique<TExporterHTML>(*FVeltanProject);
  exporter->setImportLog(_importLog);
  // Without a template the page gets an empty template name.
  exporter->setTemplateName(FTemplate != nullptr ? FTemplate->name() : std::string());
  runExport(std::move(exporter), filename, true);
}

// --- default template ----------------------------------------------------------

int32_t TOstraParser::getSpectrometerCount() const {
  const auto& sensors = FVeltanProject->sensors();
  // Counts sensors of class "Spectrometer", whether or not they delivered data.
  return static_cast<int32_t>(std::count_if(sensors.begin(), sensors.end(), [](const auto& sensor) {
    return sensor->classID() == "Spectrometer";
  }));
}

std::unique_ptr<TImportTemplate> TOstraParser::createDefaultTemplate() const {
  auto result = std::make_unique<TImportTemplate>();
  // The synchronising sensor stays empty unless a spectrometer quantity is found below.
  result->setSynchronizer("");

  // The sensors that delivered data, leaving out the analysis results.
  std::unordered_set<std::string> delivered;
  for (const auto& measurement : FVeltanProject->measurements()) {
    measurement->forEachItem([&delivered](const TRecordData& item) {
      const TRecordSensor* sensor = item.quantity()->sensor();
      // Sensors of class "Veltan" hold analysis results and are left out.
      if (sensor->classID() != "Veltan") delivered.insert(sensor->eId());
    });
  }
  const auto hasDelivered = [&delivered](const TRecordSensor* sensor) {
    return delivered.count(sensor->eId()) > 0;
  };

  for (const auto& quantity : FVeltanProject->quantities()) {
    // The first quantity of a spectrometer sets the synchronising sensor.
    if (quantity->sensor()->classID() == "Spectrometer") {
      result->setSynchronizer(quantity->sensor()->eId());
      break;
    }
  }
  // A quantity takes the last template sensor identical to its own.
  std::unordered_map<std::string, TRecordSensor*> sensorOf;
  for (const auto& sensor : FVeltanProject->sensors()) {
    // Only sensors that delivered data are cloned into the template, keyed by identity so
    // quantities can find them.
    if (!hasDelivered(sensor.get())) continue;
    result->sensors().push_back(sensor->clone());
    sensorOf[identityKey(*result->sensors().back())] = result->sensors().back().get();
  }
  for (const auto& quantity : FVeltanProject->quantities()) {
    if (!hasDelivered(quantity->sensor())) continue;
    auto copy = std::make_unique<TRecordTemplateQuantity>();
    quantity->copyTo(*copy);
    copy->setDisplayData(true);
    // The template keeps its own unit copy: it outlives the project.
    copy->setQUnit(quantity->qUnit() ? result->addUnit(quantity->qUnit()->clone()) : nullptr);
    // The quantity is linked to the cloned sensor identical to its own, when one was kept.
    const auto found = sensorOf.find(identityKey(*quantity->sensor()));
    if (found != sensorOf.end()) copy->setSensor(found->second);
    result->quantities().push_back(std::move(copy));
  }
  return result;
}

}  // namespace ostra
