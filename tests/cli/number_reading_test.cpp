// Numbers travel from a data file's text to every output: each must be read as
// the nearest double, and a number read into a text field keeps its text.

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "cli/cli_test_support.h"
#include "util/read_file.h"

namespace ostra {
namespace {

using testing_support::freshOutputDir;
using testing_support::Outcome;
using testing_support::runFrontEnd;

using testing::readFile;

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

const char kSensors[] =
    R"j([{"classID":"Spectrometer","eID":"SPECTRO_2878","objectVersion":"1","sensorConfig":{},"sensorMeasures":[)j"
    R"j({"measureLabel":"Spectrum","measureType":"array","measureAccuracy":1,"measureUnit":"cnts","measureUnitEx":"count(s)"},)j"
    R"j({"measureLabel":"Livetime","measureAccuracy":0.01,"measureUnit":"s","measureUnitEx":"second(s)"}]}])j"
    "\n"
    R"j([{"classID":"GPS","eID":"GPS_external","objectVersion":1,"sensorConfig":{},"sensorMeasures":[)j"
    R"j({"measureLabel":"Lat","measureAccuracy":1e-7,"measureUnit":"degree","measureUnitEx":"degree"},)j"
    R"j({"measureLabel":"Lon","measureAccuracy":1e-7,"measureUnit":"degree","measureUnitEx":"degree"}]}])j"
    "\n";

// One spectrum each, with a GPS reading at its very time stamp, so that the
// resampled latitude is the reading itself. The expected texts round the
// nearest double of the written number: 2 decimals for the live time, 7 for
// the latitude in the CSV and project files, 15 significant digits in the GPX
// file.
struct NumberCase {
  const char* livetime;
  const char* csvLivetime;
  const char* latitude;
  const char* csvLatitude;
  const char* gpxLatitude;
};

const NumberCase kCases[] = {
    // 1.005 + 1e-17 lies just above the double closest to 1.005, which is below it.
    {"1.00500000000000001", "1.01", "99.43893516703915", "99.4389352", "99.4389351670391"},
    {"12.50", "12.50", "52.036120312345678", "52.0361203", "52.0361203123457"},
    {"1e3", "1000.00", "-33.999999999999996447", "-34.0000000", "-34"},
    {"2.675", "2.67", "179.99999999999997", "180.0000000", "180"},
    {"-0", "0.00", "-0.0", "0.0000000", "0"},
    {"1e22", "10000000000000000000000.00", "1E-400", "0.0000000", "0"},
    {"2.5e-320", "0.00", "5.2500000000000001", "5.2500000", "5.25"},
};

TEST(NumberReading, EveryNumberIsTheNearestDoubleInEveryOutput) {
  const std::string dir = freshOutputDir("numbers");
  std::string lines = kSensors;
    long long time = 1577836800000;
  for (const NumberCase& c : kCases) {
    const std::string vT = std::to_string(time);
    lines += R"([{"eID":"GPS_external","vT":)" + vT + R"(,"v":{"Lat":)" + c.latitude + R"(,"Lon":5.25}}])" "\n";
    lines += R"([{"eID":"SPECTRO_2878","vT":)" + vT + R"(,"v":{"Spectrum":[1,2],"Livetime":)" + c.livetime +
             "}}]\n";
    time += 1000;
  }
  // The reading after the last spectrum closes its gap.
  lines += R"([{"eID":"GPS_external","vT":)" + std::to_string(time) + R"(,"v":{"Lat":0,"Lon":5.25}}])" "\n";
  writeFile(dir + "numbers.json", lines);

  const Outcome result = runFrontEnd({"-q", dir + "numbers.json", "-o", dir + "x.csv", dir + "x.gpx", dir + "x.dvp"});
  ASSERT_EQ(result.status, 0) << result.output;
  const std::string csvText = readFile(dir + "x.csv");
  const std::string gpxText = readFile(dir + "x.gpx");
  const std::string dvpText = readFile(dir + "x.dvp");
  for (const NumberCase& c : kCases) {
    SCOPED_TRACE(std::string(c.livetime) + " / " + c.latitude);
    const std::string row = std::string(";1,2;") + c.csvLivetime + ";" + c.csvLatitude + ";5.2500000;\r\n";
    EXPECT_NE(csvText.find(row), std::string::npos) << csvText;
    EXPECT_NE(gpxText.find(std::string("<trkpt lat=\"") + c.gpxLatitude + "\" lon=\"5.25\">"), std::string::npos);
    // The project file writes each value with the decimals of the CSV file.
    EXPECT_NE(dvpText.find(std::string("\"v\":") + c.csvLivetime + "}"), std::string::npos);
    EXPECT_NE(dvpText.find(std::string("\"v\":") + c.csvLatitude + "}"), std::string::npos);
  }
}

TEST(NumberReading, ANumberBeyondTheLargestDoubleMakesItsLineInvalid) {
  const std::string dir = freshOutputDir("huge_number");
  writeFile(dir + "huge.json", std::string(kSensors) +
                                   R"([{"eID":"SPECTRO_2878","vT":1577836800000,"v":{"Spectrum":[1,2],"Livetime":1}}])"
                                   "\n"
                                   R"([{"eID":"SPECTRO_2878","vT":1577836801000,"v":{"Livetime":1e309}}])"
                                   "\n");
  const Outcome result = runFrontEnd({dir + "huge.json", "-o", dir + "x.dvp"});
  EXPECT_NE(result.output.find("Error: Invalid data on line 4 of file huge.json."), std::string::npos)
      << result.output;
}

// System lines are compared as texts: a version written 1.0 in one file and 1
// in the next are different systems, and every text keeps its digits.
TEST(NumberReading, SystemTextsKeepTheirNumberTextsAndRefuseAnotherSpelling) {
  const std::string dir = freshOutputDir("system_numbers");
  const std::string system = R"([{"Hostname":12.50,"DorvakID":-0,"objectVersion":1.0,"CarrierVersion":"3.1","PSUVersion":1e3}])";
  const std::string data = std::string(kSensors) +
                           R"([{"eID":"SPECTRO_2878","vT":1577836800000,"v":{"Spectrum":[1,2],"Livetime":1}}])" "\n";
  writeFile(dir + "a.json", system + "\n" + data);
  std::string other = system;
  other.replace(other.find("1.0"), 3, "1");
  writeFile(dir + "b.json", other + "\n" + data);
  writeFile(dir + "c.json", system + "\n" + data);

  const Outcome result =
      runFrontEnd({dir + "a.json", dir + "b.json", dir + "c.json", "-o", dir + "x.dvp"});
  EXPECT_NE(result.output.find("The file b.json contains data from a different system. "
                               "Mixing data is not allowed."),
            std::string::npos)
      << result.output;
  EXPECT_EQ(result.output.find("The file c.json"), std::string::npos) << result.output;
  EXPECT_NE(readFile(dir + "x.dvp")
                .find(R"("Hostname":"12.50","DorvakID":"-0","objectVersion":"1.0","CarrierVersion":"3.1",)"
                      R"("PSUVersion":"1e3")"),
            std::string::npos);
}

}  // namespace
}  // namespace ostra
