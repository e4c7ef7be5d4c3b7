/*
 * Exercises reading import templates, filtering with them and writing them. A template file holds
 * a description line, a synchronizer line and sensor lines of JSON, which become sensors and their
 * quantities; hasSensor and hasQuantity then use these to admit a data file's records. Helpers
 * write template texts to the test's temporary directory and build bare sensor and quantity
 * records to ask about. Tests cover the fixture template, the template store found through
 * PROGRAMDATA, broken files that must be refused without throwing, patterns too costly to match,
 * and a write-then-read round trip.
 */
#include "import/import_template.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "util/error.h"
#include "util/raised_kind.h"

namespace ostra {
namespace {

namespace fs = std::filesystem;

const std::string kSurveyTemplate = std::string(OSTRA_FIXTURES_DIR) + "/import/survey.parser";

std::string writeFile(const std::string& name, const std::string& text) {
  const std::string path = ::testing::TempDir() + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

std::unique_ptr<TRecordSensor> sensor(const std::string& classID, const std::string& eId) {
  auto result = std::make_unique<TRecordSensor>();
  result->setClassID(classID);
  result->setEId(eId);
  return result;
}

std::unique_ptr<TRecordQuantity> quantity(TRecordSensor* owner, const std::string& label) {
  auto result = std::make_unique<TRecordQuantity>();
  result->setSensor(owner);
  result->setQLabel(label);
  return result;
}

// A complete sensor line of a template: a name, '=', and the sensor as JSON with one measure.
const char kGpsLine[] =
    R"(GPS={"classID":"GPS","eID":"GPS","sensorConfig":{},"sensorMeasures":[{"measureLabel":"Lat"}]})";

TEST(ImportTemplate, ReadsTheTemplateFile) {
  TImportTemplate t;
  ASSERT_TRUE(t.readFromFile(kSurveyTemplate));
  EXPECT_EQ(t.name(), "survey");
  EXPECT_EQ(t.description(), "Airborne survey, 1024 channels");
  EXPECT_EQ(t.synchronizer(), "^SPECTRO_[0-9]{4}$");
  ASSERT_EQ(t.sensors().size(), 2u);
  ASSERT_EQ(t.quantities().size(), 5u);
  const TRecordTemplateQuantity& spectrum = *t.quantities()[0];
  EXPECT_EQ(spectrum.sensor(), t.sensors()[0].get());
  EXPECT_EQ(spectrum.qUnit()->uLabel(), "cnts");
  EXPECT_EQ(spectrum.floatFormat(), "0.");
  // A quantity without unit members gets "Unknown" for both labels.
  EXPECT_EQ(t.quantities()[3]->qUnit()->uLabel(), "Unknown");
  EXPECT_EQ(t.quantities()[3]->qUnit()->uLabelEx(), "Unknown");
}

TEST(ImportTemplate, AdmitsSensorsByClassAndIdentifierPattern) {
  TImportTemplate t;
  ASSERT_TRUE(t.readFromFile(kSurveyTemplate));
  EXPECT_TRUE(t.hasSensor(*sensor("Spectrometer", "SPECTRO_2878")));
  // The class is the same, but the fifth digit is one the fixture's pattern refuses.
  EXPECT_FALSE(t.hasSensor(*sensor("Spectrometer", "SPECTRO_28789")));
  // The identifier fits but the class does not; both must agree for a sensor to be admitted.
  EXPECT_FALSE(t.hasSensor(*sensor("GPS", "SPECTRO_2878")));
  EXPECT_TRUE(t.hasSensor(*sensor("GPS", "GPS_external")));  // the match may lie anywhere

  // Without regular expressions a pattern admits only an identifier equal to it.
  t.setUseRegEx(false);
  EXPECT_FALSE(t.hasSensor(*sensor("GPS", "GPS_external")));
  EXPECT_TRUE(t.hasSensor(*sensor("GPS", "GPS")));
}

// Sensor identifiers from a data file become patterns of the default
// template: a pattern that backtracks without end must neither stall the
// import nor pass unnoticed.
TEST(ImportTemplate, APatternTooCostlyToDecideMatchesNothingAndIsReportedOnce) {
  TImportTemplate filter;
  ASSERT_TRUE(filter.sensorFromString(R"({"classID":"GPS","eID":"(a+)+$","sensorConfig":{},"sensorMeasures":[]})"));
  std::vector<std::string> reports;
  filter.setOnPatternTooComplex([&](const std::string& message) { reports.push_back(message); });
  // Forty 'a's followed by '!' make (a+)+$ backtrack through exponentially many splits before it
  // fails.
  const auto hostile = sensor("GPS", std::string(40, 'a') + "!");
  // A thousand tries must stay fast and still produce only a single report.
  for (int line = 0; line < 1000; ++line) EXPECT_FALSE(filter.hasSensor(*hostile));
  EXPECT_FALSE(filter.hasSensor(*sensor("GPS", std::string(41, 'a') + "!")));
  // A match that is decided quickly still counts, so the pattern as a whole is not dropped.
  EXPECT_TRUE(filter.hasSensor(*sensor("GPS", "aaa")));
  EXPECT_EQ(reports, std::vector<std::string>{
                         "The sensor pattern (a+)+$ takes too long to match; identifiers it cannot decide "
                         "are taken as not matching."});
}

TEST(ImportTemplate, AdmitsQuantitiesByDisplayFlag) {
  TImportTemplate t;
  ASSERT_TRUE(t.readFromFile(kSurveyTemplate));
  auto spectro = sensor("Spectrometer", "SPECTRO_0042");
  EXPECT_TRUE(t.hasQuantity(*quantity(spectro.get(), "Livetime")));
  EXPECT_FALSE(t.hasQuantity(*quantity(spectro.get(), "Realtime")));  // displayData false
  EXPECT_FALSE(t.hasQuantity(*quantity(spectro.get(), "Temperature")));
  auto other = sensor("Spectrometer", "OTHER_0042");
  // A quantity is refused when its sensor is not admitted, even if its label is.
  EXPECT_FALSE(t.hasQuantity(*quantity(other.get(), "Livetime")));
}

TEST(ImportTemplate, FindsABareNameInTheTemplateStore) {
  const std::string store = ::testing::TempDir() + "store";
  ::setenv("PROGRAMDATA", store.c_str(), 1);
  // getTemplateStore reads the variable just set, so the copy lands under store/Veltan/, where a
  // bare name is looked up.
  fs::copy_file(kSurveyTemplate, TImportTemplate::getTemplateStore() + "stored.parser",
                fs::copy_options::overwrite_existing);
  TImportTemplate t;
  EXPECT_TRUE(t.readFromFile("stored"));
  // The name is the bare name that was read, not the fixture's name.
  EXPECT_EQ(t.name(), "stored");
  EXPECT_EQ(t.defaultFilename(), store + "/Veltan/stored.parser");
  TImportTemplate missing;
  // A failed read leaves the name empty.
  EXPECT_FALSE(missing.readFromFile("no_such_template"));
  EXPECT_TRUE(missing.name().empty());
  ::unsetenv("PROGRAMDATA");
}

TEST(ImportTemplate, RefusesShortOrBrokenFilesWithoutThrowing) {
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
    size_t sensors;
  };
  const std::string sync = "Synchronizer=SPECTRO\n";
  // Each case rewrites the same file name. A refused file may still keep sensors it read, as the
  // 'two lines' and 'empty line' cases show.
  const Case cases[] = {
      {"complete", "Description=a=b\n" + sync + kGpsLine + "\n", true, 1},
      {"two lines", sync + kGpsLine + "\n", false, 1},
      {"not json", "Description=\n" + sync + "X={\"classID\":\n" + kGpsLine, false, 0},
      {"empty line", "Description=\n" + sync + kGpsLine + "\n\n" + kGpsLine, false, 1},
      {"no config", "Description=\n" + sync + R"(X={"classID":"GPS","eID":"G"})", false, 0},
      {"measures not array", "Description=\n" + sync + R"(X={"sensorConfig":1,"sensorMeasures":5})", true, 1},
      {"bad number", "Description=\n" + sync +
                         R"(X={"sensorConfig":1,"sensorMeasures":[{"measureLow":"low"}]})", false, 1},
      {"not an object", "Description=\n" + sync + "X=[1,2]", false, 0},
      {"binary", std::string("Description=\n\xff\xfe\x00\x01garbage\n", 22) + sync, false, 0},
  };
  for (const auto& c : cases) {
    TImportTemplate t;
    // This starts true, so a throw caught by EXPECT_NO_THROW leaves it true, and the refusal check
    // then fails as well.
    bool accepted = true;
    EXPECT_NO_THROW(accepted = t.readFromFile(writeFile("case.parser", c.text))) << c.name;
    EXPECT_EQ(accepted, c.accepted) << c.name;
    EXPECT_EQ(t.sensors().size(), c.sensors) << c.name;
  }
  TImportTemplate t;
  // Only the first '=' splits the line, so the description keeps 'a=b'.
  ASSERT_TRUE(t.readFromFile(writeFile("desc.parser", "Description=a=b\n" + sync + kGpsLine)));
  EXPECT_EQ(t.description(), "a=b");
}

TEST(ImportTemplate, WritesSerialsAsPatternsAndReadsThemBack) {
  TImportTemplate t;
  t.setDescription("written");
  t.setSynchronizer("SPECTRO_2878");
  ASSERT_TRUE(t.sensorFromString(
      R"(={"classID":"Spectrometer","eID":"SPECTRO_2878","sensorConfig":{"a":"\"q\""},"sensorMeasures":[{"measureLabel":"Spectrum","measureUnit":"c\"n","measureUnitEx":"x\\y","displayData":false}]})"));
  ASSERT_TRUE(t.sensorFromString(R"(={"classID":"GPS","eID":"GPS_external","sensorConfig":{}})"));
  const std::string path = ::testing::TempDir() + "written.parser";
  // Writing with true turns the serial SPECTRO_2878 into a four-digit pattern, for the
  // synchronizer as well; GPS_external stays as it is.
  t.writeToFile(path, true);

  TImportTemplate back;
  ASSERT_TRUE(back.readFromFile(path));
  EXPECT_EQ(back.synchronizer(), "^SPECTRO_[0-9]{4}$");
  ASSERT_EQ(back.sensors().size(), 2u);
  EXPECT_EQ(back.sensors()[0]->eId(), "^SPECTRO_[0-9]{4}$");
  EXPECT_EQ(back.sensors()[1]->eId(), "GPS_external");
  ASSERT_EQ(back.quantities().size(), 1u);
  EXPECT_EQ(back.quantities()[0]->qUnit()->uLabel(), "c\"n");
  EXPECT_EQ(back.quantities()[0]->qUnit()->uLabelEx(), "x\\y");
  EXPECT_FALSE(back.quantities()[0]->displayData());
  // A sensor without measures is written with an empty objectVersion and an empty measure list.
  EXPECT_EQ(back.sensorToString(*back.sensors()[1]),
            R"({"classID":"GPS","eID":"GPS_external","objectVersion":"","sensorConfig":{},"sensorMeasures":[]})");

  std::ifstream file(path, std::ios::binary);
  std::string first;
  std::getline(file, first);
  // Lines end in CR LF; getline stops at the LF and keeps the CR.
  EXPECT_EQ(first, "Description=written\r");
}

TEST(ImportTemplate, WritingToAnImpossiblePathRaises) {
  TImportTemplate t;
  // raisedKind gives the kind of error the call raises; writing into a missing directory fails.
  EXPECT_EQ(testing::raisedKind([&t] { t.writeToFile(::testing::TempDir() + "no/such/dir/x.parser", false); }),
            TErrorKind::ekFailedWrite);
}

}  // namespace
}  // namespace ostra
