#ifndef OSTRA_IMPORT_IMPORT_TEMPLATE_H_
#define OSTRA_IMPORT_IMPORT_TEMPLATE_H_

// A parsing template: which sensors and quantities a run takes from the data
// files, and which spectrometer's spectra are the time base. Sensors are matched
// by class and by identifier, the identifier being a regular expression, so one
// template serves every instrument of a kind whatever its serial number.
//
// The template file is a text of lines: "Description=" text, "Synchronizer="
// text, and one line per sensor: a name, "=", and the sensor's JSON object with
// its quantities in "sensorMeasures".
//
// The template owns its sensors, units and quantities, separate from any
// project's; project records are compared with them only by class, identifier
// and label. Each pattern is compiled once and decides each distinct
// identifier once, since identifiers repeat throughout a survey; so lookups
// are not safe for concurrent use (the pipeline runs one stage at a time). A
// pattern too costly to decide an identifier (see TRegEx) does not match it,
// and onPatternTooComplex hears of that once per pattern.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "import/eid_pattern_index.h"
#include "import/record_template_quantity.h"
#include "util/reg_ex.h"
#include "model/record_sensor.h"
#include "model/record_unit.h"

namespace ostra {

class TImportTemplate {
 public:
  TImportTemplate() = default;
  TImportTemplate(const TImportTemplate&) = delete;
  TImportTemplate& operator=(const TImportTemplate&) = delete;

  // The folder of stored templates, with a trailing '/': $PROGRAMDATA/Veltan/,
  // else $XDG_DATA_HOME/Veltan/, else $HOME/.local/share/Veltan/. Created when
  // missing; a failure to create it is not reported.
  static std::string getTemplateStore();

  const std::string& synchronizer() const { return FSynchronizer; }
  void setSynchronizer(std::string value) { FSynchronizer = std::move(value); }
  const std::string& name() const { return FName; }
  void setName(std::string value) { FName = std::move(value); }
  const std::string& description() const { return FDescription; }
  void setDescription(std::string value) { FDescription = std::move(value); }
  bool useRegEx() const { return FUseRegEx; }
  void setUseRegEx(bool value) { FUseRegEx = value; }
  std::vector<std::unique_ptr<TRecordSensor>>& sensors() { return FSensors; }
  const std::vector<std::unique_ptr<TRecordSensor>>& sensors() const { return FSensors; }
  std::vector<std::unique_ptr<TRecordTemplateQuantity>>& quantities() { return FQuantities; }
  const std::vector<std::unique_ptr<TRecordTemplateQuantity>>& quantities() const { return FQuantities; }
  // Called with a message naming the pattern, the first time a pattern gives
  // up on an identifier; runs on the thread doing the lookup.
  void setOnPatternTooComplex(std::function<void(const std::string& message)> handler) {
    FOnPatternTooComplex = std::move(handler);
  }

  // A template that admits the same records, with records of its own and
  // fresh lookups: one for each thread that imports at the same time.
  std::unique_ptr<TImportTemplate> clone() const;

  // Takes a unit for a template quantity; the template owns it.
  TRecordUnit* addUnit(std::unique_ptr<TRecordUnit> unit);

  // The template store, the name and ".parser".
  std::string defaultFilename() const;

  // Reads a template file (or, when no file `filename` exists, the stored
  // template of that name) into this template, adding to what it holds. True
  // when every sensor line was read and the file has more than two lines;
  // false, never an exception, for any file that cannot serve as a template.
  bool readFromFile(const std::string& filename);
  // Writes the template file (UTF-8, CR LF line ends), replacing one that
  // exists. With serialsAsRegEx, identifiers ending in '_' and four digits
  // become patterns admitting any four digits. Raises OstraError (a failed
  // write) when the file cannot be written.
  void writeToFile(const std::string& filename, bool serialsAsRegEx) const;

  // Parses one sensor line and adds its sensor, quantities and units. False
  // for text that is not JSON; raises the JSON errors of the records.
  bool sensorFromString(std::string_view line);
  // The JSON part of the sensor line of one of this template's sensors.
  std::string sensorToString(const TRecordSensor& sensor) const;

  // Whether the template admits a project sensor.
  bool hasSensor(const TRecordSensor& sensor) const;
  // The displayData of the first template quantity that matches the
  // quantity's sensor class, identifier and label; false when none does.
  bool hasQuantity(const TRecordQuantity& quantity) const;
  // Whether a sensor identifier names the synchronising spectrometer: it
  // matches the synchronizer pattern (or equals the text without useRegEx).
  bool isSynchronizer(std::string_view eId) const;

 private:
  // A compiled pattern and what it decided for each identifier it was asked.
  struct Pattern {
    explicit Pattern(std::string_view text) : regEx(text) {}
    TRegEx regEx;
    std::unordered_map<std::string, bool> decisions;
    bool reported = false;
  };

  bool matchesEId(std::string_view eId, const std::string& pattern) const;
  // The template's sensors by class, and its quantities by sensor class and
  // label, each with their sensors' patterns in template order: a project
  // record is matched against its namesakes only, and those found through
  // the patterns' index. Sensors and quantities are only ever appended; those
  // added since the last lookup join the index then.
  struct QuantityGroup {
    std::vector<const TRecordTemplateQuantity*> quantities;
    TEIdPatternIndex sensorPatterns;
  };
  struct Index {
    std::unordered_map<std::string, TEIdPatternIndex> sensorsByClass;
    std::unordered_map<std::string, QuantityGroup> quantitiesByName;
    size_t sensors = 0;
    size_t quantities = 0;
  };
  static std::string quantityKey(const std::string& classID, const std::string& qLabel);
  const Index& indexed() const;
  size_t firstMatch(const TEIdPatternIndex& patterns, std::string_view eId) const;
  bool decide(Pattern& compiled, std::string_view eId, const std::string& pattern) const;

  std::string FSynchronizer;
  std::string FName;
  std::string FDescription;
  bool FUseRegEx = true;
  std::vector<std::unique_ptr<TRecordSensor>> FSensors;
  std::vector<std::unique_ptr<TRecordUnit>> FUnits;
  std::vector<std::unique_ptr<TRecordTemplateQuantity>> FQuantities;
  std::function<void(const std::string& message)> FOnPatternTooComplex;
  mutable std::unordered_map<std::string, Pattern> _patterns;
  mutable Index _index;
};

}  // namespace ostra

#endif  // OSTRA_IMPORT_IMPORT_TEMPLATE_H_
