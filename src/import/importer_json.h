#ifndef OSTRA_IMPORT_IMPORTER_JSON_H_
#define OSTRA_IMPORT_IMPORTER_JSON_H_

// Reads one data file of the acquisition system into the project on its own
// worker thread. A data file holds one JSON array per line whose first element
// is the item: a pause marker, a measurement, a sensor description, the system
// description or a calibration block. Lines pass through the legacy fixer
// first. Bad lines are reported with their 1-based number among the non-empty
// lines and counted; the file is given up after maxLineErrorCount of them, on
// an enciphered file and on data of another system. A line error is bad input;
// an error of another kind raised while a line is handled (by an event handler,
// say) ends the file's import and is reported with its own message and kind.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "import/context_notes.h"
#include "import/importer_generic.h"
#include "import/legacy_fixer.h"
#include "import/line_reader.h"
#include "import/measurement_scanner.h"
#include "import/sensor_lookup.h"

namespace ostra {

class TImporterJSON : public TImporterGeneric {
 public:
  explicit TImporterJSON(TVeltanProject& veltanProject);
  ~TImporterJSON() override;

  int32_t fileNr() const { return FFileNr; }
  void setFileNr(int32_t value) { FFileNr = value; }
  bool fixLegacyIssues() const { return FFixLegacyIssues; }
  void setFixLegacyIssues(bool value) { FFixLegacyIssues = value; }
  bool skipPaused() const { return FSkipPaused; }
  void setSkipPaused(bool value) { FSkipPaused = value; }
  int32_t maxLineErrorCount() const { return FMaxLineErrorCount; }
  void setMaxLineErrorCount(int32_t value) { FMaxLineErrorCount = value; }

  // Told of each measurement added while the acquisition was paused (only
  // when paused lines are not skipped), on the worker's thread.
  using MeasurementEvent = std::function<void(const TRecordMeasurement& measurement)>;
  void setOnPausedMeasurement(MeasurementEvent handler) { FOnPausedMeasurement = std::move(handler); }

  // Told of each measurement line of a sensor read while the acquisition was
  // paused, whether it is skipped or added: the sensor's eID and the line's
  // "vT" (0 when it has none that reads), on the worker's thread.
  using PausedLineEvent = std::function<void(std::string_view eId, int64_t vT)>;
  void setOnPausedLine(PausedLineEvent handler) { FOnPausedLine = std::move(handler); }
  // Told of each line error by its message without the line and file
  // ("Invalid data"), before it is reported, on the worker's thread.
  using LineErrorEvent = std::function<void(const std::string& message)>;
  void setOnLineError(LineErrorEvent handler) { FOnLineError = std::move(handler); }
  // Told of the "dcf_name" of each calibration line (empty when it has none),
  // on the worker's thread.
  using CalibrationEvent = std::function<void(const std::string& dcfName)>;
  void setOnCalibration(CalibrationEvent handler) { FOnCalibration = std::move(handler); }
  // Where to note what the import reads that depends on the files read
  // before it into the same project (not owned; unset: nowhere). For an
  // import into a project of the file's own, to join the run's later.
  void setContextNotes(TContextNotes* notes) { _contextNotes = notes; }
  // The lines of the file read so far (empty lines do not count).
  uint32_t linesRead() const { return _activeLineNr; }
  // Whether the reading stopped because the file reached its limit of line
  // errors.
  bool abortedAfterErrors() const { return _abortedAfterErrors; }
  // Whether the file ends in a line cut off before its end: no line end, and
  // no line to read. A logger that stopped while writing it leaves one, and
  // so does a file read while the acquisition still writes it.
  bool endsInIncompleteLine() const { return _endsInIncompleteLine; }

  // Stores the path and starts the worker.
  void start(const std::string& jsonFile);
  // The measurements to make room for, at once, before `bytes` bytes of data
  // lines are read (TVeltanProject::reserveMeasurements).
  static size_t measurementRoom(uint64_t bytes);

 protected:
  void Execute() override;

 private:
  bool openFile();
  void readLines();
  void reportFileProgress();
  // Reads a measurement line the one-pass scanner takes (its members in any
  // order, whitespace between tokens) straight into the project, without a
  // document. False, nothing done, for any other line and for one that needs
  // a repair, a marker's handling or a line error: those take the general
  // path.
  bool readScannedLine(const std::string& line, TLegacyFixer& fixer);
  // Adds the scanned values of the sensor's quantities; false when none is.
  bool addScannedData(std::string_view eId, TRecordMeasurement& measurement);
  // The item of a scanned member; array values go to the project's arena.
  std::unique_ptr<TRecordData> scannedItem(const TMeasurementScanner::Member& member,
                                           TRecordQuantity* quantity);
  // The line handler the fixer hands extra lines to.
  void handleLine(const std::string& line);
  // Handles a line whose parse (when `parsed` is true) is in `doc`.
  void handleLine(const std::string& line, const json::Document& doc, bool parsed);
  void handleItem(const json::Value& item);
  bool handleMarkerLine(const json::Value& item);
  bool handleMeasurementLine(const json::Value& item);
  // Tells FOnPausedLine of a measurement line read while paused.
  void notePausedLine(const json::Value& item) const;
  bool handleSensorLine(const json::Value& item);
  bool handleSystemLine(const json::Value& item);
  bool handleDcfLine(const json::Value& item);
  void addMeasurement(std::unique_ptr<TRecordMeasurement> measurement);
  void lineError(const std::string& msg);
  std::string fileName() const;

  std::string _jsonFile;
  uint32_t _activeLineNr = 0;
  std::unique_ptr<TLineReader> _streamReader;
  bool FSkipPaused = true;
  bool FFixLegacyIssues = true;
  bool _paused = false;
  int32_t FMaxLineErrorCount = 10;
  int32_t _lineErrorCount = 0;
  bool _abortedAfterErrors = false;
  bool _endsInIncompleteLine = false;
  int32_t FFileNr = 0;
  MeasurementEvent FOnPausedMeasurement;
  PausedLineEvent FOnPausedLine;
  CalibrationEvent FOnCalibration;
  LineErrorEvent FOnLineError;
  TContextNotes* _contextNotes = nullptr;
  TMeasurementScanner _scanner;
  TSensorLookup _sensors;  // of the scanned lines
  json::ReusableDocument _lineDocument;
  json::ReusableDocument _handedDocument;
};

}  // namespace ostra

#endif  // OSTRA_IMPORT_IMPORTER_JSON_H_
