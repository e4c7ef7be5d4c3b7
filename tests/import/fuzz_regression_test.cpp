// Inputs found by fuzzing the data-file importer and the template reader: each
// must end in the promised messages or results, never in a crash or an
// escaped error.

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "import/import_template.h"
#include "import/importer_json.h"

namespace ostra {
namespace {

const std::string kFuzzFixtures = std::string(OSTRA_FIXTURES_DIR) + "/import/fuzz/";

struct Message {
  uint32_t lineNr;
  std::string text;
  bool operator==(const Message& other) const {
    return lineNr == other.lineNr && text == other.text;
  }
};

std::ostream& operator<<(std::ostream& out, const Message& m) {
  return out << m.lineNr << ": " << m.text;
}

std::string writeFile(const std::string& name, const std::string& text) {
  const std::string path = ::testing::TempDir() + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Imports `path` into `project` (which gets the import set when it has none)
// and gives back the messages.
std::vector<Message> import(TVeltanProject& project, const std::string& path) {
  if (project.sets().empty()) {
    project.sets().push_back(
        std::make_unique<TRecordSet>("Imported data.", "", nullptr, true, false, false));
  }
  std::vector<Message> messages;
  TImporterJSON importer(project);
  importer.setOnError([&messages](TImporterGeneric&, uint32_t lineNr, const std::string& text) {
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
  const std::vector<Message> expected = {invalidData(1, file), invalidData(3, file),
                                         invalidData(4, file), invalidData(5, file),
                                         invalidData(7, file), invalidData(8, file)};
  EXPECT_EQ(import(project, kFuzzFixtures + file), expected);

  ASSERT_EQ(project.sensors().size(), 1u);
  const TRecordSensor& sensor = *project.sensors()[0];
  EXPECT_EQ(sensor.eId(), "SPECTRO_2879");
  EXPECT_EQ(json::writeCompact(*sensor.sensorConfig()), R"({"note":"\uD83D\uDE00 \\uDC00"})");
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
  EXPECT_EQ(again.sensorToString(*again.sensors()[0]),
            accepted.sensorToString(*accepted.sensors()[0]));
}

}  // namespace
}  // namespace ostra
