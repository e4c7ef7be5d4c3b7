#include "import/sensor_lookup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostra {
namespace {

// The answers must be the project's own whatever the lines' order of labels,
// and records added between lines must show at once.
TEST(SensorLookup, AnswersAsTheProjectDoesLineAfterLine) {
  TVeltanProject project;
  TSensorLookup lookup(project);
  EXPECT_EQ(lookup.select("GPS"), nullptr);
  EXPECT_FALSE(lookup.hasQuantities());

  TRecordSensor* gps = project.getSensor("GPS", true);
  ASSERT_EQ(lookup.select("GPS"), gps);
  EXPECT_FALSE(lookup.hasQuantities()) << "a sensor without quantities";

  TRecordQuantity* lat = project.getQuantity(gps, "Lat", true);
  TRecordQuantity* lon = project.getQuantity(gps, "Lon", true);
  TRecordSensor* spectro = project.getSensor("SPECTRO", true);
  TRecordQuantity* spectrum = project.getQuantity(spectro, "Spectrum", true);

  struct Line {
    const char* eId;
    std::vector<std::string> labels;
    std::vector<TRecordQuantity*> expected;
  };
  const std::vector<Line> lines = {
      {"GPS", {"Lat", "Lon"}, {lat, lon}},
      {"GPS", {"Lat", "Lon"}, {lat, lon}},
      {"GPS", {"Lon", "Lat"}, {lon, lat}},        // another order
      {"SPECTRO", {"Spectrum"}, {spectrum}},       // another sensor in between
      {"GPS", {"Lon", "hDOP", "Lat"}, {lon, nullptr, lat}},  // an unknown label
      {"GPS", {"Lat"}, {lat}},                     // fewer labels
      {"GPS", {"Lat", "Lon", "Lat"}, {lat, lon, lat}},
  };
  for (size_t l = 0; l < lines.size(); ++l) {
    const Line& line = lines[l];
    ASSERT_NE(lookup.select(line.eId), nullptr) << "line " << l;
    ASSERT_TRUE(lookup.hasQuantities()) << "line " << l;
    for (size_t i = 0; i < line.labels.size(); ++i) {
      EXPECT_EQ(lookup.quantity(i, line.labels[i]), line.expected[i]) << "line " << l << ", value " << i;
    }
  }

  // A quantity added after its label was looked up in vain.
  TRecordQuantity* hdop = project.getQuantity(gps, "hDOP", true);
  ASSERT_EQ(lookup.select("GPS"), gps);
  EXPECT_EQ(lookup.quantity(1, "hDOP"), hdop);

  // A cleared project has no sensors, and one described anew is found again.
  project.clear();
  EXPECT_EQ(lookup.select("GPS"), nullptr);
  TRecordSensor* again = project.getSensor("GPS", true);
  TRecordQuantity* lat2 = project.getQuantity(again, "Lat", true);
  ASSERT_EQ(lookup.select("GPS"), again);
  EXPECT_EQ(lookup.quantity(0, "Lat"), lat2);
}

}  // namespace
}  // namespace ostra
