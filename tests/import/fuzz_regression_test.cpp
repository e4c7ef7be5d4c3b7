// Inputs found by fuzzing the data-file importer and the template reader, and
// the large inputs that once took time quadratic in their size: each must end
// in the promised messages or results, never in a crash or an escaped error.

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "import/import_template.h"
#include "import/importer_json.h"
#include "import/legacy_fixer.h"

namespace ostra {
namespace {

const std::string kFuzzFixtures = std::string(OSTRA_FIXTURES_DIR) + "/import/fuzz/";

struct Message {
  uint32_t lineNr;
  std::string text;
  bool operator==(const Message& other) const { return lineNr == other.lineNr && text == other.text; }
};

std::ostream& operator<<(std::ostream& out, const Message& m) { return out << m.lineNr << ": " << m.text; }

std::string writeFile(const std::string& name, const std::string& text) {
  const std::string path = ::testing::TempDir() + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Imports `path` into `project` (which gets the import set when it has none)
// and gives back the messages.
std::vector<Message> import(TVeltanProject& project, const std::string& path) {
  if (project.sets().empty()) {
    project.sets().push_back(std::make_unique<TRecordSet>("Imported data.", "", nullptr, true, false, false));
  }
  std::vector<Message> messages;
  TImporterJSON importer(project);
  importer.setOnError([&messages](TImporterGeneric&, uint32_t lineNr, const std::string& text, TErrorKind) {
    messages.push_back({lineNr, text});
  });
  importer.start(path);
  importer.waitFor();
  return messages;
}

Message invalidData(uint32_t lineNr, const std::string& file) {
  return {lineNr, "Invalid data on line " + std::to_string(lineNr + 1) + " of file " + file + "."};
}

// Every record writes a JSON text that parses: the project-file exporter and
// the default template copy records through their texts.
void expectRecordsWriteJSON(const TVeltanProject& project) {
  std::vector<const TRecordGeneric*> records = {&project.system()};
  for (const auto& r : project.sensors()) records.push_back(r.get());
  for (const auto& r : project.quantities()) records.push_back(r.get());
  for (const auto& r : project.units()) records.push_back(r.get());
  for (const auto& r : project.measurements()) records.push_back(r.get());
  for (const TRecordGeneric* record : records) {
    std::string text;
    ASSERT_NO_THROW(text = record->asJSONString());
    json::Document doc;
    EXPECT_TRUE(json::parse(text, doc)) << text;
  }
}

// An escaped low surrogate without its high half ("\uDE00") once reached the
// records as bytes that are not UTF-8: writing the sensor raised, and the
// default template's copy of it ended the program. Such lines are invalid
// data now, wherever the escape stands; a surrogate pair, and a text that only
// looks like an escape ("\\uDC00"), are read as before.
TEST(FuzzRegression, LoneSurrogateEscapesAreInvalidData) {
  TVeltanProject project;
  const std::string file = "lone_surrogate.json";
  const std::vector<Message> expected = {invalidData(1, file), invalidData(3, file), invalidData(4, file),
                                         invalidData(5, file), invalidData(7, file), invalidData(8, file)};
  EXPECT_EQ(import(project, kFuzzFixtures + file), expected);

  ASSERT_EQ(project.sensors().size(), 1u);
  const TRecordSensor& sensor = *project.sensors()[0];
  EXPECT_EQ(sensor.eId(), "SPECTRO_2879");
  EXPECT_EQ(sensor.sensorConfig(), R"({"note":"\uD83D\uDE00 \\uDC00"})");
  EXPECT_EQ(project.measurements().size(), 1u);
  expectRecordsWriteJSON(project);
  EXPECT_NO_THROW(sensor.clone());
}

TEST(FuzzRegression, ParseTellsEscapedPairsFromLoneSurrogates) {
  const struct {
    const char* text;
    bool parses;
  } cases[] = {
      {R"(["\uDC00"])", false},
      {R"(["a\udfffb"])", false},
      {R"({"\uDE00":1})", false},
      {R"(["\\\uDC00"])", false},  // a backslash, then the escape
      {R"(["\"\uDE00"])", false},
      {R"(["\uD800"])", false},  // a lone high surrogate, which the library refuses itself
      {R"(["\uD83D\uDE00"])", true},
      {R"(["\uDBFF\uDFFF\u0041"])", true},
      {R"(["\uD7FF\uE000"])", true},
      {R"(["\\uDC00"])", true},  // a backslash, then text
  };
  for (const auto& c : cases) {
    json::Document doc;
    EXPECT_EQ(json::parse(c.text, doc), c.parses) << c.text;
    if (c.parses) {
      EXPECT_NO_THROW(json::writeCompact(doc)) << c.text;
    }
  }
}

TEST(FuzzRegression, TemplateWithALoneSurrogateIsRefused) {
  TImportTemplate refused;
  EXPECT_FALSE(refused.readFromFile(kFuzzFixtures + "lone_surrogate.parser"));
  EXPECT_TRUE(refused.sensors().empty());

  // A pair is a character like any other, and survives writing and reading.
  TImportTemplate accepted;
  ASSERT_TRUE(accepted.readFromFile(writeFile("pair.parser", R"(Description=
Synchronizer=
={"classID":"\uD83D\uDE00","sensorConfig":[{"":"\uD83D\uDE00"}]}
)")));
  const std::string copy = ::testing::TempDir() + "pair_copy.parser";
  accepted.writeToFile(copy, false);
  TImportTemplate again;
  ASSERT_TRUE(again.readFromFile(copy));
  ASSERT_EQ(again.sensors().size(), 1u);
  EXPECT_EQ(again.sensors()[0]->classID(), "\xF0\x9F\x98\x80");
  EXPECT_EQ(again.sensorToString(*again.sensors()[0]), accepted.sensorToString(*accepted.sensors()[0]));
}

// The library reads a number just beyond the largest double ("2e308") as
// infinity. In a sensor's configuration it once aborted the run when the
// sensor was written or copied; as a value it reached the project file as
// INF, which is no JSON. Such lines are invalid data now; the largest finite
// numbers are read as before.
TEST(FuzzRegression, NumbersBeyondTheLargestDoubleAreInvalidData) {
  TVeltanProject project;
  const std::string file = "non_finite.json";
  const std::vector<Message> expected = {invalidData(1, file), invalidData(3, file), invalidData(4, file),
                                         invalidData(5, file), invalidData(7, file)};
  EXPECT_EQ(import(project, kFuzzFixtures + file), expected);
  ASSERT_EQ(project.sensors().size(), 1u);
  EXPECT_EQ(project.sensors()[0]->eId(), "SPECTRO_2879");
  ASSERT_EQ(project.measurements().size(), 1u);
  EXPECT_EQ(project.measurements()[0]->data()[1]->value(), 1.7e308);
  expectRecordsWriteJSON(project);

  TImportTemplate refused;
  EXPECT_FALSE(refused.readFromFile(kFuzzFixtures + "non_finite.parser"));
}

std::string sensorLine(const std::string& eId, const std::string& classID,
                       const std::vector<std::string>& labels, const std::string& unit = "u") {
  std::string line =
      R"([{"classID":")" + classID + R"(","eID":")" + eId + R"(","sensorConfig":{},"sensorMeasures":[)";
  for (size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) line += ',';
    line += R"({"measureLabel":")" + labels[i] + R"(","measureUnit":")" + unit + R"("})";
  }
  return line + "]}]\n";
}

std::string measurementLine(const std::string& eId, const std::vector<std::string>& labels, int64_t vT) {
  std::string line = R"([{"eID":")" + eId + R"(","vT":)" + std::to_string(vT) + R"(,"v":{)";
  for (size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) line += ',';
    line += '"' + labels[i] + "\":" + std::to_string(i);
  }
  return line + "}}]\n";
}

// Lookups of sensors and quantities once walked the project's lists for every
// value, which a file of many sensors or many values made quadratic; they are
// indexed now. More sensors and values than the short memo lists hold must
// still find exactly the project's records.
TEST(FuzzRegression, ManySensorsAndValuesFindTheirOwnQuantities) {
  constexpr int kCount = 45;
  std::vector<std::string> labels;
  for (int i = 0; i < kCount; ++i) labels.push_back("q" + std::to_string(i));
  std::string text;
  for (int s = 0; s < kCount; ++s) text += sensorLine("S" + std::to_string(s), "c", labels);
  for (int s = kCount - 1; s >= 0; --s) {
    std::vector<std::string> values = labels;
    values.push_back("unknown");
    text += measurementLine("S" + std::to_string(s), values, 1 + s);
    text += measurementLine("X" + std::to_string(s), values, 1 + s);  // no such sensor: dropped
  }
  TVeltanProject project;
  EXPECT_EQ(import(project, writeFile("many_sensors.json", text)), std::vector<Message>{});
  EXPECT_EQ(project.units().size(), 1u);
  ASSERT_EQ(project.measurements().size(), static_cast<size_t>(kCount));
  for (int m = 0; m < kCount; ++m) {
    const auto& data = project.measurements()[m]->data();
    ASSERT_EQ(data.size(), static_cast<size_t>(kCount));
    for (int i = 0; i < kCount; ++i) {
      EXPECT_EQ(data[i]->quantity()->sensor()->eId(), "S" + std::to_string(kCount - 1 - m));
      EXPECT_EQ(data[i]->quantity()->qLabel(), labels[i]);
      EXPECT_EQ(data[i]->value(), i);
    }
  }
}

// The indexes answer as the project's lookups do: the last sensor of an eID,
// quantities of any sensor record identical to it (same eID and class), and
// units told apart by both labels however the texts divide.
TEST(FuzzRegression, IndexedLookupsFollowTheProjectsRules) {
  TVeltanProject project;
  TRecordSensor* first = project.getSensor("A", true);
  first->setClassID("c");
  TRecordQuantity* x = project.getQuantity(first, "x", true);
  project.addUnit(std::make_unique<TRecordUnit>("ab", "c"));
  TRecordSensor* second = project.getSensor("A", true);  // a record identical to the first
  second->setClassID("c");

  const std::string text = measurementLine("A", {"x"}, 1) + sensorLine("B", "c", {"y"}, "a") +
                           R"([{"classID":"c","eID":"C","sensorConfig":{},"sensorMeasures":[)"
                           R"({"measureUnit":"ab","measureUnitEx":"c"},)"
                           R"({"measureLabel":"z","measureUnit":"a","measureUnitEx":"bc"}]}])"
                           "\n";
  EXPECT_EQ(import(project, writeFile("rules.json", text)), std::vector<Message>{});
  ASSERT_EQ(project.measurements().size(), 1u);
  EXPECT_EQ(project.measurements()[0]->data()[0]->quantity(), x);
  ASSERT_EQ(project.units().size(), 3u);  // ab|c, then a| for B's y, then a|bc for C's z
  EXPECT_EQ(project.quantities()[1]->qUnit(), project.units()[1].get());
  EXPECT_EQ(project.quantities()[2]->qUnit(), project.units()[0].get());
  EXPECT_EQ(project.quantities()[3]->qUnit(), project.units()[2].get());
}

// The GPS description goes out while the project lacks GPS_external's "Lat";
// each check looks only at records added since the last one, yet a "Lat" of
// another sensor never counts, and one of GPS_external added later does.
TEST(FuzzRegression, GpsDescriptionWhileLatitudeIsMissingAmongManyRecords) {
  TVeltanProject project;
  std::vector<std::string> handed;
  TLegacyFixer fixer([&handed](const std::string& line) { handed.push_back(line); });
  fixer.setVeltanProject(&project);
  json::Document parsed;
  const auto fix = [&] {
    std::string line = R"([{"eID":"GPS_external","vT":5,"v":{"Lat":52.1}}])";
    fixer.parseLine(line, 1, parsed);
  };
  for (int i = 0; i < 40; ++i) {
    project.getQuantity(project.getSensor("S" + std::to_string(i), true), "Lat", true);
    fix();
  }
  EXPECT_EQ(handed.size(), 40u);
  TRecordSensor* gps = project.getSensor("GPS_external", true);
  fix();
  EXPECT_EQ(handed.size(), 41u);
  project.getQuantity(gps, "Lat", true);
  fix();
  EXPECT_EQ(handed.size(), 41u);
}

}  // namespace
}  // namespace ostra
