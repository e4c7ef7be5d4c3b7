#ifndef OSTRA_IMPORT_LEGACY_FIXER_H_
#define OSTRA_IMPORT_LEGACY_FIXER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.h"

namespace ostra {

class TRecordSensor;
class TVeltanProject;

// A bound handler taking one complete line text.
using TParserFunction = std::function<void(const std::string& line)>;

// Repairs the lines of data files written by older acquisition software, one
// line at a time, before the importer handles them:
// - an enciphered calibration block standing bare as the first line becomes a
//   calibration line ("dcf_name" "Unknown", "encrypted_dcf_string");
// - a "BoreHoleMeasurement" line becomes a "STABSPECTRO" measurement with one
//   value per nuclide instead of the AConc/SConc arrays, and a line carrying
//   the old borehole software's MSGUID brings the STABSPECTRO description;
// - "JSON_external" lines get their "data" object flattened into "v", and
//   the first of them in a file brings a description of that sensor;
// - "GPS_external" lines bring the GPS description while the project lacks
//   that sensor's "Lat" quantity.
// The descriptions the old software never wrote go to the parser function at
// once, before the current line is handled. One fixer serves one file.
class TLegacyFixer {
 public:
  explicit TLegacyFixer(TParserFunction parserFunction);
  TLegacyFixer(const TLegacyFixer&) = delete;
  TLegacyFixer& operator=(const TLegacyFixer&) = delete;

  // The project being filled, not owned; read to see whether the GPS
  // description is needed. Without one, it is always handed over.
  TVeltanProject* veltanProject() const { return FVeltanProject; }
  void setVeltanProject(TVeltanProject* project) {
    FVeltanProject = project;
    _latitudeCheckedAt.reset();
  }

  // Repairs `line` in place; lines the old software never wrote (sensor
  // descriptions) go to the parser function first, at once. Afterwards
  // `parsed` holds the parse of `line` as it then stands, so the importer need
  // not parse it again; the result says whether it parsed as JSON. `lineNr`
  // counts the non-empty lines before this one.
  // Raises OstraError (or a Json*Error), all bad input, for a line the
  // repairs cannot handle (a borehole line without usable AConc/SConc arrays
  // of >= 3 numbers, an external-data line whose "v" is not an object);
  // `parsed` is then meaningless.
  // The allocator of `parsed` must serve that document alone (its own, or one
  // such as json::ReusableDocument's): it is cleared before each parse. The
  // parser function must parse the lines it is handed into a document of its
  // own: `parsed` is still being worked on while it runs.
  bool parseLine(std::string& line, uint32_t lineNr, json::Document& parsed);
  // For a measurement line of sensor `eId` read without a document (one
  // object of "eID", "v" and "vT" only): false when the line needs repairs,
  // which take parseLine; else hands over what parseLine would hand over for
  // it, and the line stands as it is.
  bool admitsAsWritten(std::string_view eId);

 private:
  bool fixEncryptedCalibration(std::string& line) const;
  void fixBoreholeMeasurement(json::Document& parsed, std::string& line);
  void fixExternalData(json::Document& parsed, std::string& line);
  void addMissingGpsSensor(const json::Value& item);
  void addMissingGpsSensor();

  // Whether the project has GPS_external's "Lat" quantity. Every GPS line
  // asks, so the answer is kept while the project's records version stays.
  bool gpsLatitudeKnown();
  void handOver(const std::string& text) const;

  bool _externalDataMetaAdded = false;
  TParserFunction _parserFunction;
  TVeltanProject* FVeltanProject = nullptr;
  std::optional<uint64_t> _latitudeCheckedAt;  // the records version of _latitudeKnown
  bool _latitudeKnown = false;
};

}  // namespace ostra

#endif  // OSTRA_IMPORT_LEGACY_FIXER_H_
