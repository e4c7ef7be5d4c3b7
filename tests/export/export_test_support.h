#ifndef OSTRA_TESTS_EXPORT_EXPORT_TEST_SUPPORT_H_
#define OSTRA_TESTS_EXPORT_EXPORT_TEST_SUPPORT_H_

// Small projects built in code, a scratch folder and a synchronous export run
// for the exporter tests.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "export/exporter_generic.h"
#include "model/record_data_array.h"
#include "model/veltan_project.h"
#include "util/read_file.h"

namespace ostra {
namespace testing_support {

// A fresh folder, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ostra_export_XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

using testing::readFile;

// A project with a raw and a synchronised set, a GPS sensor and a
// spectrometer; quantities and measurements are added by the test.
struct TestProject {
  TestProject() {
    raw = addSet("Imported data.");
    synced = addSet("Synchronized data");
    gps = addSensor("gps0", "GPS");
    spectrometer = addSensor("spec0", "Spectrometer");
  }

  TRecordSet* addSet(const std::string& label) {
    project.sets().push_back(std::make_unique<TRecordSet>(label, "", nullptr, true, false, false));
    return project.sets().back().get();
  }
  TRecordSensor* addSensor(const std::string& eId, const std::string& classID) {
    project.addSensor(std::make_unique<TRecordSensor>(eId, "", "1.0", classID, nullptr));
    return project.sensors().back().get();
  }
  // `accuracy` derives the number pattern; without it the pattern stays empty
  // (the general number text).
  TRecordQuantity* addQuantity(TRecordSensor* sensor, const std::string& label,
                               const std::string& unitLabel = "",
                               std::optional<float> accuracy = std::nullopt) {
    TRecordUnit* unit = nullptr;
    if (!unitLabel.empty()) unit = project.getUnit(unitLabel, unitLabel + " (long)", true);
    project.addQuantity(std::make_unique<TRecordQuantity>(sensor, label, "", "", unit, 0.0f, 0.0f, 0.0f, 0.0f,
                                                          TSynchronisationMethod::smInterpolate));
    TRecordQuantity* quantity = project.quantities().back().get();
    if (accuracy) quantity->setAccuracy(*accuracy);
    return quantity;
  }
  TRecordMeasurement& addMeasurement(TDateTime timestamp) {
    project.measurements().push_back(std::make_unique<TRecordMeasurement>(timestamp));
    return *project.measurements().back();
  }
  static void addValue(TRecordMeasurement& measurement, TRecordQuantity* quantity, double value,
                       TRecordSet* set) {
    measurement.data().push_back(std::make_unique<TRecordData>(quantity, set, value));
  }
  static void addArray(TRecordMeasurement& measurement, TRecordQuantity* quantity,
                       const std::vector<float>& values, TRecordSet* set) {
    auto item = std::make_unique<TRecordDataArray>(static_cast<uint16_t>(values.size()), quantity, set, 0.0);
    for (size_t i = 0; i < values.size(); ++i) item->setValue(static_cast<int32_t>(i), values[i]);
    measurement.data().push_back(std::move(item));
  }

  TVeltanProject project;
  TRecordSet* raw;
  TRecordSet* synced;
  TRecordSensor* gps;
  TRecordSensor* spectrometer;
};

// What an export reported through its events.
struct ExportResult {
  std::vector<std::string> errors;
  std::vector<float> progress;
  bool terminated = false;
};

// Starts the exporter on `path` and waits for it, as the parser does.
inline ExportResult runExport(TExporterGeneric& exporter, const std::string& path) {
  ExportResult result;
  exporter.setOnError([&result](TExporterGeneric&, const std::string& message, TErrorKind) {
    result.errors.push_back(message);
  });
  exporter.setOnProgress([&result](TExporterGeneric&, float p) { result.progress.push_back(p); });
  exporter.OnTerminate = [&result](TWorkerThread&) { result.terminated = true; };
  exporter.start(path);
  exporter.waitFor();
  return result;
}

}  // namespace testing_support
}  // namespace ostra

#endif  // OSTRA_TESTS_EXPORT_EXPORT_TEST_SUPPORT_H_
