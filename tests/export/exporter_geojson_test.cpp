/*
 * Checks the GeoJSON export by writing files through the exporter and either comparing the whole
 * text or parsing it back. Survey adds a spectrometer spectrum and four GPS quantities, and
 * addSpectrum adds a measurement holding a raw spectrum. exportText builds an exporter that
 * requires the spectrum and exports every quantity. The tests cover the exact feature text, unique
 * property names, an empty collection and an unreadable calibration.
 */
#include "export/exporter_geojson.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "export/export_test_support.h"
#include "util/json.h"

namespace ostra {
namespace {

using testing_support::ExportResult;
using testing_support::readFile;
using testing_support::runExport;
using testing_support::TempDir;
using testing_support::TestProject;

constexpr TDateTime kNewYear2020Noon = 43831.5;
// A TDateTime counts days, so one second is 1/86400 of a unit.
constexpr double kSecond = 1.0 / 86400;

// A survey of spectra with GPS values and one more sensor, without a
// calibration; the spectrum is required, as the export dispatch requires it.
struct Survey : TestProject {
  Survey() {
    spectrum = addQuantity(spectrometer, "Spectrum", "cnts", 1.0f);
    lat = addQuantity(gps, "Lat", "degree");
    lon = addQuantity(gps, "Lon", "degree");
    height = addQuantity(gps, "Height", "m");
    heightMSL = addQuantity(gps, "HeightMSL", "m");
  }
  TRecordMeasurement& addSpectrum(TDateTime timestamp, const std::vector<float>& channels = {1.0f, 2.5f}) {
    TRecordMeasurement& measurement = addMeasurement(timestamp);
    addArray(measurement, spectrum, channels, raw);
    return measurement;
  }
  // Exports every quantity, as the export dispatch does, and returns the file.
  std::string exportText(std::vector<std::string>* errors = nullptr) {
    TExporterGeoJSON exporter(project);
    exporter.requiredQuantities() = {spectrum};
    for (const auto& quantity : project.quantities()) exporter.exportedQuantities().push_back(quantity.get());
    TempDir dir;
    const std::string path = dir.file("out.geojson");
    const ExportResult run = runExport(exporter, path);
    EXPECT_TRUE(run.terminated);
    // Errors are handed back when the caller asks for them; otherwise any error fails the test.
    if (errors != nullptr) {
      *errors = run.errors;
    } else {
      EXPECT_TRUE(run.errors.empty()) << run.errors.front();
    }
    return readFile(path);
  }

  TRecordQuantity* spectrum;
  TRecordQuantity* lat;
  TRecordQuantity* lon;
  TRecordQuantity* height;
  TRecordQuantity* heightMSL;
};

// 0.25 s is 0.25/86400 ≈ 0.0000028935 days, which gives timestamp 43831.50000289352 and time
// 12:00:00.250Z. Coordinates are longitude, latitude and HeightMSL, not Height. The infinite depth
// is written as null, and total_counts sums the channels: 1.0 + 2.5 = 3.5.
TEST(ExporterGeoJSON, FeaturesToTheCharacter) {
  Survey s;
  TRecordQuantity* depth = s.addQuantity(s.addSensor("depth0", "Depth"), "Depth", "m");
  TRecordMeasurement& first = s.addSpectrum(kNewYear2020Noon + 0.25 * kSecond);
  // 52.123456789012344 is the shortest text of the double nearest to this.
  Survey::addValue(first, s.lat, 52.123456789012345, s.synced);
  Survey::addValue(first, s.lon, -0.1, s.synced);
  Survey::addValue(first, s.height, 3, s.synced);
  Survey::addValue(first, s.heightMSL, 12.5, s.synced);
  Survey::addValue(first, depth, std::numeric_limits<double>::infinity(), s.synced);
  // No position: a null geometry; no spectrum: not a row.
  Survey::addValue(s.addSpectrum(kNewYear2020Noon + kSecond, {}), depth, 0.1, s.synced);
  Survey::addValue(s.addMeasurement(kNewYear2020Noon + 2 * kSecond), depth, 7, s.synced);
  // A height above ground but none above sea level: no altitude.
  TRecordMeasurement& third = s.addSpectrum(kNewYear2020Noon + 3 * kSecond, {2});
  Survey::addValue(third, s.lat, 52, s.synced);
  Survey::addValue(third, s.lon, 4, s.synced);
  Survey::addValue(third, s.height, 2, s.synced);

  // Features are separated by a comma and a line break, with a line break after the opening
  // bracket and before the closing one.
  EXPECT_EQ(s.exportText(),
            "{\"type\":\"FeatureCollection\",\"features\":[\n"
            "{\"type\":\"Feature\",\"geometry\":{\"type\":\"Point\",\"coordinates\":[-0.1,52.123456789012344,12.5]},"
            "\"properties\":{\"time\":\"2020-01-01T12:00:00.250Z\",\"timestamp\":43831.50000289352,"
            "\"Lat (degree)\":52.123456789012344,\"Lon (degree)\":-0.1,\"Height (m)\":3,\"HeightMSL (m)\":12.5,"
            "\"Depth (m)\":null,\"total_counts\":3.5}},\n"
            "{\"type\":\"Feature\",\"geometry\":null,"
            "\"properties\":{\"time\":\"2020-01-01T12:00:01.000Z\",\"timestamp\":43831.50001157408,"
            "\"Lat (degree)\":null,\"Lon (degree)\":null,\"Height (m)\":null,\"HeightMSL (m)\":null,"
            "\"Depth (m)\":0.1,\"total_counts\":0}},\n"
            "{\"type\":\"Feature\",\"geometry\":{\"type\":\"Point\",\"coordinates\":[4,52]},"
            "\"properties\":{\"time\":\"2020-01-01T12:00:03.000Z\",\"timestamp\":43831.50003472222,"
            "\"Lat (degree)\":52,\"Lon (degree)\":4,\"Height (m)\":2,\"HeightMSL (m)\":null,"
            "\"Depth (m)\":null,\"total_counts\":2}}\n"
            "]}\n");
}

// The spectrum itself gets no property. A heading is "label (unit)", or the bare label when there
// is no unit. A heading already in use gets " 2", including clashes with time and total_counts,
// and total_counts comes last.
TEST(ExporterGeoJSON, PropertyNamesNeverRepeat) {
  Survey s;
  // Two sensors' "Lat" in degrees share a heading; a quantity may not take
  // the name of one of the file's own properties, nor a name with quotes.
  s.addQuantity(s.addSensor("gps1", "GPS"), "Lat", "degree");
  s.addQuantity(s.gps, "time");
  s.addQuantity(s.gps, "total_counts");
  s.addQuantity(s.gps, "say \"hi\"\\");
  s.addSpectrum(kNewYear2020Noon);

  json::Document doc;
  ASSERT_TRUE(json::parse(s.exportText(), doc));
  const json::Value& properties = doc["features"][0]["properties"];
  std::vector<std::string> names;
  for (auto member = properties.MemberBegin(); member != properties.MemberEnd(); ++member) {
    names.push_back(member->name.GetString());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"time", "timestamp", "Lat (degree)", "Lon (degree)", "Height (m)",
                                             "HeightMSL (m)", "Lat (degree) 2", "time 2", "total_counts 2", "say \"hi\"\\",
                                             "total_counts"}));
}

TEST(ExporterGeoJSON, WithoutRowsTheCollectionIsEmpty) {
  Survey s;
  // With no features, the list holds nothing but the two line breaks.
  EXPECT_EQ(s.exportText(), "{\"type\":\"FeatureCollection\",\"features\":[\n\n]}\n");
}

// The unreadable calibration is reported as a single error, yet the file is still written with its
// total counts.
TEST(ExporterGeoJSON, AnUnreadableCalibrationLeavesTheQuantitiesAlone) {
  Survey s;
  s.project.addDCFString("not a calibration", false);
  s.addSpectrum(kNewYear2020Noon);
  std::vector<std::string> errors;
  const std::string text = s.exportText(&errors);
  EXPECT_EQ(errors, std::vector<std::string>{
                        "The imported DCF calibration data is invalid; the GeoJSON file holds no concentrations."});
  EXPECT_NE(text.find("\"total_counts\":3.5}}"), std::string::npos) << text;
  EXPECT_EQ(text.find("Stab"), std::string::npos);
}

}  // namespace
}  // namespace ostra
