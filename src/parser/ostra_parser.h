#ifndef OSTRA_PARSER_OSTRA_PARSER_H_
#define OSTRA_PARSER_OSTRA_PARSER_H_

// The engine behind the front end. It owns the project, the list of data files
// and the parsing template, and runs the stages of a run as workers: the import
// of the files one after another, the synchronisation onto the spectra, and one
// export per output file. It reports through events; its owner calls the
// stages in turn.
//
// With waitForThreads set, every stage call returns only after its worker has
// finished, its completion handler has run on the calling thread and the
// worker has been freed: the import runs its files from one loop, so neither
// stack nor memory grows with the number of files. With more than one thread
// it reads as many files ahead as it has threads (TFileImport), each joining
// the project in file order with what it told kept till then, so that the
// project and every message come out as from files read one by one. Otherwise the call returns
// at once and the owner calls deliverCompletions from its own loop to run the
// completion handlers; an importer's completion then starts the next file.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "import/import_log.h"
#include "import/import_template.h"
#include "import/importer_json.h"
#include "model/veltan_project.h"
#include "parser/file_import.h"
#include "parser/imported_file.h"
#include "results/run_results.h"
#include "util/error.h"
#include "util/worker_thread.h"

namespace ostra {

class TExporterGeneric;

enum class TParseState { psIdle, psImporting, psSynchronising, psExporting };

class TOstraParser {
 public:
  using ProgressEvent = std::function<void(TOstraParser& sender, float progress)>;
  using MessageEvent = std::function<void(TOstraParser& sender, const std::string& msg)>;
  // The kind tells whether the error fails the run (failsRun).
  using ErrorEvent = std::function<void(TOstraParser& sender, const std::string& msg, TErrorKind kind)>;
  using StateChangeEvent =
      std::function<void(TOstraParser& sender, TParseState oldState, TParseState newState)>;
  using FileImportedEvent =
      std::function<void(TOstraParser& sender, const std::string& filename, int32_t measurements)>;

  TOstraParser();
  ~TOstraParser();
  TOstraParser(const TOstraParser&) = delete;
  TOstraParser& operator=(const TOstraParser&) = delete;

  void setOnProgress(ProgressEvent handler) { FOnProgress = std::move(handler); }
  void setOnError(ErrorEvent handler) { FOnError = std::move(handler); }
  void setOnWarning(MessageEvent handler) { FOnWarning = std::move(handler); }
  void setOnStateChange(StateChangeEvent handler) { FOnStateChange = std::move(handler); }
  void setOnFileImported(FileImportedEvent handler) { FOnFileImported = std::move(handler); }

  // Days; 30.0 by default.
  float maxSyncTimeDiff() const { return FMaxSyncTimeDiff; }
  void setMaxSyncTimeDiff(float days) { FMaxSyncTimeDiff = days; }
  bool waitForThreads() const { return FWaitForThreads; }
  void setWaitForThreads(bool value) { FWaitForThreads = value; }
  bool skipPaused() const { return FSkipPaused; }
  void setSkipPaused(bool value) { FSkipPaused = value; }
  bool ignoreErrors() const { return FIgnoreErrors; }
  // The processing profile of the exports' field chain (background, height
  // correction, units); none by default: apparent values only.
  void setProcessingProfile(std::optional<TProcessingProfile> profile) { _profile = std::move(profile); }
  // The threads a run may keep busy: the import's files read ahead, the rows
  // fitted at once. availableThreads() by default; values below 1 count as 1.
  int32_t threadCount() const { return _threadCount; }
  void setThreadCount(int32_t value) { _threadCount = value < 1 ? 1 : value; }
  // The least size of a file read ahead on a thread of its own: starting and
  // ending a thread costs more than reading a smaller one (256 KiB by default).
  uintmax_t readAheadBytes() const { return _readAheadBytes; }
  void setReadAheadBytes(uintmax_t bytes) { _readAheadBytes = bytes; }
  void setIgnoreErrors(bool value) { FIgnoreErrors = value; }
  TVeltanProject& veltanProject() { return *FVeltanProject; }
  TParseState parseState() const { return FParseState; }
  TImportTemplate* importTemplate() const { return FTemplate.get(); }
  // Frees the template held before and takes the new one.
  void setTemplate(std::unique_ptr<TImportTemplate> value) { FTemplate = std::move(value); }

  int32_t fileCount() const { return static_cast<int32_t>(_jsonFiles.size()); }
  // Raises OstraError "Index out of bounds in TOstraParser.getFile" for an
  // index outside the list.
  const std::string& getFile(int32_t index) const;
  void addFile(std::string jsonFile) { _jsonFiles.push_back(std::move(jsonFile)); }
  // Empties the project and the file list; the template and settings stay.
  void clear();

  // Imports every file into an emptied project holding the one set "Imported data.".
  void importFiles();
  // Resamples the project onto the last spectrum quantity of the template's
  // synchronising sensor. Needs a template.
  void synchronize();

  // Exports by the file's extension (the output formats' table, compared in
  // lower case); any other name is ignored.
  void exportToFile(const std::string& filename);
  void exportToCSV(const std::string& filename, const std::string& valuesDelimiter,
                   const std::string& spectrumDelimiter, int32_t spectrumLength, bool roundSpectrumChannels);
  void exportToGSF(const std::string& filename);
  void exportToDVP(const std::string& filename);
  void exportToGPX(const std::string& filename);
  void exportToGeoJSON(const std::string& filename);
  // The quick-look report, with what the last import saw of its files.
  void exportToHTML(const std::string& filename);

  // The file of a run of one file, with what its import saw, for a run of
  // more files to take up as its first (setImportedFile); the project is
  // emptied.
  std::unique_ptr<TImportedFile> takeImportedFile();
  // importFiles takes the records of `file` instead of reading the first
  // file again when it is that file and they stand for its import with this
  // parser's template and settings (TImportedFile::moveInto).
  void setImportedFile(std::unique_ptr<TImportedFile> file) { _importedFile = std::move(file); }

  // A template derived from the project: the sensors that delivered data
  // (except the analysis results of class "Veltan") with all their quantities,
  // synchronising on the first spectrometer's sensor.
  std::unique_ptr<TImportTemplate> createDefaultTemplate() const;
  // The number of sensors of class "Spectrometer".
  int32_t getSpectrometerCount() const;

  // Without waitForThreads: waits for the running workers and runs their
  // completion handlers, including those of the stages they start.
  void deliverCompletions();

  // Whether an error of a kind that fails the run (see TErrorKind) has been
  // reported since importFiles began: an output that was asked for is then
  // missing or broken.
  bool runFailed() const { return FRunFailed; }
  // What the last import saw of its files (names, lines, line errors by
  // message) and of paused spectra of the synchronising spectrometer.
  const TImportLog& importLog() const { return _importLog; }
  // The names of the data files whose measurements span the same time, in
  // pairs (TImportLog's spans, overlappingSpans): the same stretch of the
  // survey read twice, from a file and its copy, say. After importFiles.
  std::vector<std::pair<std::string, std::string>> overlappingFiles() const;

 private:
  void setParseState(TParseState newState);
  // Imports files[_jsonFileIndex].
  void importFile();
  // Imports every file, reading ahead of the one that joins the project.
  void importFilesAhead();
  std::unique_ptr<TFileImport> readAhead(int32_t fileIndex);
  // Joins the file read ahead as files[_jsonFileIndex], or reads it again.
  void join(TFileImport& file);
  // What the importer tells goes through `tell`, which runs it at once or
  // keeps it for later.
  using Tell = std::function<void(TFileImport::Event)>;
  void handleImporter(TImporterJSON& importer, int32_t fileIndex, const Tell& tell);
  // Starts the log of files[_jsonFileIndex].
  void beginFileLog();
  // Logs the lines read of files[_jsonFileIndex] and whether it was given up.
  void noteFileRead(const TImporterJSON& importer);
  // Reports each such message once per import.
  void reportPatternTooComplex(const std::string& msg);
  // Takes the records of the imported file for files[0]; false when they
  // cannot stand for its import.
  bool takeUpImportedFile();
  void onImporterTerminate();
  // Notes the time span of the file just read: measurements from..to - 1.
  void noteFileSpan(int32_t from, int32_t to);
  // Counts a line error of the file being imported under its message.
  void noteLineError(const std::string& message);
  void noteCalibration(const std::string& dcfName);
  void notePausedSpectrum(TDateTime time);
  bool isSyncSensor(const std::string& sensorId) const;
  // Starts a worker through `start`; with waitForThreads, waits for it (its
  // completion handler runs meanwhile) and frees it.
  void runWorker(std::unique_ptr<TWorkerThread> worker, const std::function<void()>& start);
  // The shared steps of the format operations; `exportAll` selects every
  // quantity.
  void runExport(std::unique_ptr<TExporterGeneric> exporter, const std::string& filename, bool exportAll);
  // Which spectra an output needs before it is written: any spectrum
  // quantity (the CSV and GSF files), or one of the synchronising
  // spectrometer, whose spectra are the rows (the GeoJSON layer and the
  // report: without them their rows would be GPS fixes passed off as a
  // survey).
  enum class TSpectraNeeded { snAny, snOfTheSynchronizer };
  // Refuses the export ("No spectra found, unable to export.") when the
  // project lacks what `need` asks for.
  bool refuseWithoutSpectra(TSpectraNeeded need);

  void onExporterTerminate();
  void reportError(const std::string& msg, TErrorKind kind = TErrorKind::ekBadInput);

  ProgressEvent FOnProgress;
  ErrorEvent FOnError;
  MessageEvent FOnWarning;
  StateChangeEvent FOnStateChange;
  FileImportedEvent FOnFileImported;
  int32_t _threadCount;
  std::optional<TProcessingProfile> _profile;
  uintmax_t _readAheadBytes = 256 * 1024;
  float FMaxSyncTimeDiff = 30.0f;
  bool FWaitForThreads = false;
  std::vector<std::string> _jsonFiles;
  int32_t _jsonFileIndex = 0;
  int32_t _prevMeasurementCount = 0;
  std::unique_ptr<TVeltanProject> FVeltanProject;
  std::unique_ptr<TImportTemplate> FTemplate;
  TParseState FParseState = TParseState::psIdle;
  bool FSkipPaused = true;
  bool FIgnoreErrors = false;
  bool FRunFailed = false;
  // The results the outputs share (calibration, re-stabilised rows, fits),
  // made for the current project; the exporters refer to them, so they are
  // declared before the workers.
  std::unique_ptr<TRunResults> _runResults;
  std::vector<std::unique_ptr<TWorkerThread>> _running;
  // What the import reported and the measurements it added while paused,
  // since importFiles began.
  int32_t _importMessages = 0;
  std::unordered_set<const TRecordMeasurement*> _pausedMeasurements;
  std::unordered_set<std::string> _patternMessages;
  TImportLog _importLog;
  std::unique_ptr<TImportedFile> _importedFile;
};

}  // namespace ostra

#endif  // OSTRA_PARSER_OSTRA_PARSER_H_
