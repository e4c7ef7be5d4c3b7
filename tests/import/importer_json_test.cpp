#include "import/importer_json.h"

#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "gammatools/text_cipher.h"
#include "model/record_data_array.h"
#include "util/raised_kind.h"

namespace ostra {
namespace {

const std::string kFixtures = std::string(OSTRA_FIXTURES_DIR) + "/import/";

struct Message {
  uint32_t lineNr;
  std::string text;
  bool operator==(const Message& other) const { return lineNr == other.lineNr && text == other.text; }
};

std::ostream& operator<<(std::ostream& out, const Message& m) { return out << m.lineNr << ": " << m.text; }

// A project with the import set, and the messages of every file imported into it.
class ImportRun {
 public:
  ImportRun() {
    project.sets().push_back(std::make_unique<TRecordSet>("Imported data.", "", nullptr, true, false, false));
  }

  void import(const std::string& path, const std::function<void(TImporterJSON&)>& configure = {}) {
    TImporterJSON importer(project);
    importer.setFileNr(fileNr++);
    importer.setOnError([this](TImporterGeneric&, uint32_t lineNr, const std::string& text, TErrorKind) {
      messages.push_back({lineNr, text});
    });
    importer.setOnProgress([this](TImporterGeneric&, float p) { progress.push_back(p); });
    if (configure) configure(importer);
    bool completed = false;
    importer.OnTerminate = [&](TWorkerThread&) { completed = true; };
    importer.start(path);
    importer.waitFor();
    EXPECT_TRUE(completed);
    failed = failed || importer.reportedFailure();
    endsInIncompleteLine = importer.endsInIncompleteLine();
  }

  std::vector<float> values(size_t measurement) const {
    std::vector<float> result;
    for (const auto& item : project.measurements()[measurement]->data()) {
      if (auto* array = dynamic_cast<TRecordDataArray*>(item.get())) {
        for (int i = 0; i < array->arrayLength(); ++i) result.push_back(array->getValue(i));
      } else {
        result.push_back(static_cast<float>(item->value()));
      }
    }
    return result;
  }

  TVeltanProject project;
  std::vector<Message> messages;
  std::vector<float> progress;
  int32_t fileNr = 0;
  bool failed = false;  // whether an importer reported an error that fails the run
  bool endsInIncompleteLine = false;  // of the last file imported
};

std::string writeFile(const std::string& name, const std::string& text) {
  const std::string path = ::testing::TempDir() + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

const char kSystemLine[] =
    R"([{"Hostname":"ostra-17","DorvakID":"DV-0042","objectVersion":"2","CarrierVersion":"3.1","PSUVersion":"1.4"}])";
const char kSpectrometerLine[] =
    R"([{"classID":"Spectrometer","eID":"SPECTRO_2878","sensorConfig":{},"sensorMeasures":[{"measureLabel":"Spectrum","measureType":"array"}]}])";

TEST(ImporterJSON, ImportsEveryKindOfLine) {
  ImportRun run;
  run.import(kFixtures + "survey.json");
  EXPECT_EQ(run.messages, std::vector<Message>{});
  const TVeltanProject& p = run.project;
  EXPECT_EQ(p.system().hostName(), "ostra-17");
  ASSERT_EQ(p.sensors().size(), 2u);  // SPECTRO_sum is ignored
  ASSERT_EQ(p.quantities().size(), 4u);
  EXPECT_EQ(p.units().size(), 3u);
  // Whatever the file says, quantities synchronise by interpolation.
  EXPECT_EQ(p.quantities()[1]->synchronisationMethod(), TSynchronisationMethod::smInterpolate);
  EXPECT_EQ(p.quantities()[1]->qUnit()->uLabel(), "s");
  EXPECT_EQ(p.DCFStrings(), std::vector<std::string>{"hJ2Y"});

  // Paused lines are skipped; the "v" array line and the unknown sensor add nothing.
  ASSERT_EQ(p.measurements().size(), 4u);
  EXPECT_EQ(run.values(0), (std::vector<float>{1, 2, 3, 4, 0.98f}));
  EXPECT_EQ(run.values(3), (std::vector<float>{9, 10, 11, 12, 0.98f}));
  // Members without a quantity ("Speed") are dropped.
  EXPECT_EQ(run.values(1), (std::vector<float>{52.1f, 5.25f}));
  EXPECT_DOUBLE_EQ(p.measurements()[0]->timestamp(), 43831.0);
  EXPECT_EQ(p.measurements()[0]->data()[0]->dSet(), p.sets()[0].get());
  ASSERT_FALSE(run.progress.empty());
  EXPECT_EQ(run.progress.back(), 1.0f);
}

// The importer sets every quantity to interpolation, so no number the file
// gives for the rule can cost the sensor and its data.
TEST(ImporterJSON, ImportsAQuantityWhateverSynchronisationMethodItNames) {
  const std::string text =
      std::string(kSystemLine) + "\n" +
      R"([{"classID":"Spectrometer","eID":"SPECTRO_2878","sensorConfig":{},"sensorMeasures":[)"
      R"({"measureLabel":"Spectrum","measureType":"array","synchronisation_method":300},)"
      R"({"measureLabel":"Livetime","synchronisation_method":4294967295}]}])"
      "\n"
      R"([{"eID":"SPECTRO_2878","vT":1577836800000,"v":{"Spectrum":[1,2],"Livetime":0.5}}])"
      "\n";
  ImportRun run;
  run.import(writeFile("method.json", text));
  EXPECT_EQ(run.messages, std::vector<Message>{});
  ASSERT_EQ(run.project.quantities().size(), 2u);
  for (const auto& quantity : run.project.quantities()) {
    EXPECT_EQ(quantity->synchronisationMethod(), TSynchronisationMethod::smInterpolate);
  }
  ASSERT_EQ(run.project.measurements().size(), 1u);
  EXPECT_EQ(run.values(0), (std::vector<float>{1, 2, 0.5f}));
}

TEST(ImporterJSON, ImportsPausedLinesWhenAskedTo) {
  ImportRun run;
  run.import(kFixtures + "survey.json", [](TImporterJSON& i) { i.setSkipPaused(false); });
  EXPECT_EQ(run.project.measurements().size(), 6u);
}

// Measurement lines in the acquisition system's own layout are read without a
// document; the same lines in any other spacing take the general path. Both
// must give the same records, values, line errors and handed-over lines.
TEST(ImporterJSON, AMeasurementLineReadsTheSameInTheSystemsLayoutAsInAnyOther) {
  const std::vector<std::string> lines = {
      kSystemLine,
      R"([{"classID":"Spectrometer","eID":"SPECTRO_2878","sensorConfig":{},"sensorMeasures":[)"
      R"({"measureLabel":"Spectrum","measureType":"array"},{"measureLabel":"Livetime","measureAccuracy":0.001}]}])",
      R"([{"eID":"GPS_external","v":{"Lat":99.43893516703915,"Lon":-0.0,"noSat":9},"vT":1577836800000}])",
      R"([{"eID":"SPECTRO_2878","v":{"Spectrum":[0,1,65535],"Livetime":1.00500000000000001},"vT":1577836800500}])",
      R"([{"eID":"SPECTRO_2878","v":{"Spectrum":[70000,2,16777217],"Livetime":1e3},"vT":1577836801000}])",
      R"([{"eID":"SPECTRO_2878","v":{"Spectrum":[1.5,-2,3e2],"Unknown":4,"Livetime":0},"vT":1577836801500}])",
      R"([{"eID":"SPECTRO_2878","v":{"Spectrum":[1,2],"Livetime":1},"vT":0}])",
      R"([{"eID":"MARKER","v":{"type":"startStop","value":"stop"},"vT":1577836802000}])",
      R"([{"eID":"SPECTRO_2878","v":{"Spectrum":[5,6],"Livetime":1},"vT":1577836802500}])",
      R"([{"eID":"MARKER","v":{"type":"startStop","value":"start"},"vT":1577836803000}])",
      R"([{"eID":"OTHER","v":{"Spectrum":[5,6]},"vT":1577836803500}])",
      R"([{"eID":"SPECTRO_2878","v":{"Spectrum":[7,8],"Livetime":2},"vT":1577836804000}])",
  };
  std::string asWritten;
  std::string escapedKeys;
  for (const std::string& line : lines) {
    asWritten += line + "\n";
    // An escaped key is for the general path: the scanner reads none.
    std::string escaped = line;
    const size_t key = escaped.find("\"eID\"");
    if (key != std::string::npos) escaped.replace(key, 5, "\"e\\u0049D\"");
    escapedKeys += escaped + "\n";
  }
  for (bool skipPaused : {true, false}) {
    SCOPED_TRACE(skipPaused);
    ImportRun scanned;
    ImportRun general;
    const auto configure = [skipPaused](TImporterJSON& importer) { importer.setSkipPaused(skipPaused); };
    // One file name for both, as the messages name the file.
    scanned.import(writeFile("layout.json", asWritten), configure);
    general.import(writeFile("layout.json", escapedKeys), configure);
    EXPECT_EQ(scanned.messages, general.messages);
    EXPECT_EQ(scanned.messages.size(), 1u);           // the line without a time stamp
    ASSERT_EQ(scanned.project.sensors().size(), 2u);  // GPS_external described by the fixer
    ASSERT_EQ(scanned.project.measurements().size(), general.project.measurements().size());
    EXPECT_EQ(scanned.project.measurements().size(), skipPaused ? 5u : 6u);
    for (size_t i = 0; i < scanned.project.measurements().size(); ++i) {
      const TRecordMeasurement& a = *scanned.project.measurements()[i];
      const TRecordMeasurement& b = *general.project.measurements()[i];
      EXPECT_EQ(a.asJSONString(), b.asJSONString()) << i;
      EXPECT_TRUE(a.isIdentical(b)) << i;
      EXPECT_EQ(scanned.values(i), general.values(i)) << i;
    }
  }
}

TEST(ImporterJSON, AppliesTheTemplate) {
  TImportTemplate filter;
  ASSERT_TRUE(filter.readFromFile(kFixtures + "survey.parser"));
  ImportRun run;
  run.import(kFixtures + "survey.json", [&](TImporterJSON& i) { i.setTemplate(&filter); });
  // The template's GPS pattern "GPS" admits GPS_external; Livetime and Spectrum are admitted.
  ASSERT_EQ(run.project.sensors().size(), 2u);
  std::vector<std::string> labels;
  for (const auto& q : run.project.quantities()) labels.push_back(q->qLabel());
  EXPECT_EQ(labels, (std::vector<std::string>{"Spectrum", "Livetime", "Lat", "Lon"}));

  TImportTemplate gpsOnly;
  gpsOnly.setUseRegEx(false);
  ASSERT_TRUE(gpsOnly.sensorFromString(
      R"({"classID":"GPS","eID":"GPS_external","sensorConfig":{},"sensorMeasures":[{"measureLabel":"Lat"}]})"));
  ImportRun filtered;
  filtered.import(kFixtures + "survey.json", [&](TImporterJSON& i) { i.setTemplate(&gpsOnly); });
  ASSERT_EQ(filtered.project.sensors().size(), 1u);
  ASSERT_EQ(filtered.project.quantities().size(), 1u);
  EXPECT_EQ(filtered.project.measurements().size(), 2u);  // the two unpaused GPS lines
}

TEST(ImporterJSON, ReportsEveryBadLineWithItsNumberAmongNonEmptyLines) {
  ImportRun run;
  run.import(kFixtures + "line_errors.json", [](TImporterJSON& i) { i.setMaxLineErrorCount(100); });
  const std::string suffix = " of file line_errors.json.";
  const std::vector<Message> expected = {
      {3, "Invalid timestamp on line 4" + suffix}, {4, "Invalid data on line 5" + suffix},
      {5, "Invalid data on line 6" + suffix},      {6, "Unknown data on line 7" + suffix},
      {7, "Invalid data on line 8" + suffix},      {8, "Invalid data on line 9" + suffix},
      {9, "Invalid data on line 10" + suffix},     {10, "Invalid data on line 11" + suffix},
      {11, "Invalid data on line 12" + suffix},    {12, "Invalid data on line 13" + suffix},
      {13, "Unknown data on line 14" + suffix},    {15, "Invalid data on line 16" + suffix},
  };
  EXPECT_EQ(run.messages, expected);
  // The measurement read before its sensor's description is dropped silently;
  // the good line after the bad ones is imported; the half-bad spectrum adds nothing.
  ASSERT_EQ(run.project.measurements().size(), 1u);
  EXPECT_EQ(run.values(0), (std::vector<float>{2, 2, 2, 2, 0.98f}));
  EXPECT_EQ(run.project.sensors().size(), 1u);  // not the sensor without a configuration
}

TEST(ImporterJSON, GivesUpAfterTheErrorLimit) {
  ImportRun run;
  run.import(kFixtures + "error_limit.json");
  ASSERT_EQ(run.messages.size(), 11u);
  EXPECT_EQ(run.messages[9], (Message{11, "Unknown data on line 12 of file error_limit.json."}));
  EXPECT_EQ(run.messages[10],
            (Message{11, "10 errors encountered in file error_limit.json, further processing is aborted."}));
  EXPECT_TRUE(run.project.measurements().empty());

  ImportRun lenient;
  lenient.import(kFixtures + "error_limit.json",
                 [](TImporterJSON& i) { i.setMaxLineErrorCount(2147483647); });
  EXPECT_EQ(lenient.messages.size(), 11u);
  EXPECT_EQ(lenient.project.measurements().size(), 1u);
}

TEST(ImporterJSON, RefusesDataOfAnotherSystem) {
  ImportRun run;
  run.import(kFixtures + "same_system.json");
  run.import(kFixtures + "other_system.json");
  EXPECT_EQ(run.messages, (std::vector<Message>{{0,
                                                 "The file other_system.json contains data from a "
                                                 "different system. Mixing data is not allowed."}}));
  EXPECT_EQ(run.project.sensors().size(), 2u);  // nothing after the system line
  EXPECT_EQ(run.project.measurements().size(), 1u);
  EXPECT_EQ(run.project.measurements()[0]->fileNr(), 0);

  ImportRun twice;
  twice.import(kFixtures + "same_system.json");
  twice.import(kFixtures + "same_system.json");
  EXPECT_TRUE(twice.messages.empty());
  EXPECT_EQ(twice.project.sensors().size(), 2u);  // the first description of a sensor wins
  EXPECT_EQ(twice.project.quantities().size(), 4u);
  ASSERT_EQ(twice.project.measurements().size(), 2u);
  EXPECT_EQ(twice.project.measurements()[1]->fileNr(), 1);
}

TEST(ImporterJSON, SkipsAnEncipheredFile) {
  const std::string line = encryptText(std::string(kSystemLine), kCipherKeys[1]);
  ImportRun run;
  run.import(
      writeFile("enciphered.json", std::string(kSystemLine) + "\n" + line + "\n" + kSpectrometerLine + "\n"));
  EXPECT_EQ(run.messages,
            (std::vector<Message>{{0, "The file enciphered.json is encrypted and will be skipped."}}));
  EXPECT_TRUE(run.project.sensors().empty());
}

// A line cut off at the end of the file (a logger that stopped while writing
// it, or a file still being written) is invalid data as any broken line is,
// and the import tells that the file ends in it. A last line without its
// line end that reads whole is no such line, nor is a broken line before it.
TEST(ImporterJSON, TellsAFileThatEndsInAnIncompleteLine) {
  const std::string head = std::string(kSystemLine) + "\n" + kSpectrometerLine + "\n";
  const std::string spectrum = R"([{"eID":"SPECTRO_2878","v":{"Spectrum":[1,2,3]},"vT":1577836800000}])";
  struct Case {
    const char* name;
    std::string text;
    bool incomplete;
  };
  const Case cases[] = {
      {"cut_off.json", head + spectrum + "\n" + spectrum.substr(0, 30), true},
      {"unended.json", head + spectrum, false},
      {"broken_inside.json", head + spectrum.substr(0, 30) + "\n" + spectrum + "\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImportRun run;
    run.import(writeFile(c.name, c.text));
    EXPECT_EQ(run.endsInIncompleteLine, c.incomplete);
    EXPECT_EQ(run.messages.size(), c.incomplete || std::string(c.name) == "broken_inside.json" ? 1u : 0u);
  }
}

TEST(ImporterJSON, ReportsMissingFiles) {
  ImportRun run;
  run.import(::testing::TempDir() + "nowhere/missing.json");
  run.import(::testing::TempDir());
  ASSERT_EQ(run.messages.size(), 2u);
  EXPECT_EQ(run.messages[0], (Message{0, "File missing.json does not exist."}));
  EXPECT_EQ(run.messages[1].text.rfind("Unable to open file ", 0), 0u);
}

TEST(ImporterJSON, ReportsAProjectWithoutSetsThroughItsErrorEvent) {
  ImportRun run;
  run.project.sets().clear();
  run.import(kFixtures + "survey.json");
  EXPECT_EQ(run.messages,
            (std::vector<Message>{{0, "Failed to import, as the project does not contain any sets."}}));
}

// A line error is bad input. An error of another kind raised while a line is
// handled (here by the calibration handler) is no fault of the line: it keeps
// its message and kind, so that the run fails, and ends the file's import.
TEST(ImporterJSON, AnErrorRaisedWhileALineIsHandledKeepsItsKind) {
  const std::string path = writeFile(
      "handler_error.json", std::string(kSystemLine) + "\n" + kSpectrometerLine + "\n" +
                                R"([{"dcf_name":"pads","encrypted_dcf_string":"hJ2Y"}])"
                                "\n"
                                R"([{"eID":"SPECTRO_2878","vT":1577836800000,"v":{"Spectrum":[1,2]}}])"
                                "\n");
  const struct {
    TErrorKind kind;
    std::vector<Message> messages;
    bool failed;
    size_t measurements;
  } cases[] = {
      {TErrorKind::ekBadInput, {{2, "Invalid data on line 3 of file handler_error.json."}}, false, 1},
      {TErrorKind::ekFailedWrite, {{0, "The handler failed."}}, true, 0},
      {TErrorKind::ekInternalFault, {{0, "The handler failed."}}, true, 0},
  };
  for (const auto& c : cases) {
    ImportRun run;
    run.import(path, [&c](TImporterJSON& importer) {
      importer.setOnCalibration(
          [&c](const std::string&) { throw OstraError("The handler failed.", c.kind); });
    });
    EXPECT_EQ(run.messages, c.messages) << c.kind;
    EXPECT_EQ(run.failed, c.failed) << c.kind;
    EXPECT_EQ(run.project.measurements().size(), c.measurements) << c.kind;
  }
}

TEST(ImporterJSON, SurvivesHostileLines) {
  const std::string spectrum = R"([{"eID":"SPECTRO_2878","vT":1577836800000,"v":{"Spectrum":[)";
  std::string huge = spectrum;
  for (int i = 0; i < 65536; ++i) huge += i ? ",1" : "1";
  huge += "]}}]";
  std::string longText = R"([{"eID":"SPECTRO_2878","vT":1577836800000,"v":{"Note":")" +
                         std::string(4 * 1024 * 1024, 'n') + "\",\"Spectrum\":[5]}}]";
  const std::string lines[] = {
      std::string(100000, '[') + std::string(100000, ']'),
      std::string(100000, '['),
      huge,
      longText,
      std::string(3 * 1024 * 1024, '{'),
  };
  std::string text = std::string(kSystemLine) + "\n" + kSpectrometerLine + "\n";
  for (const auto& line : lines) text += line + "\n";
  text += spectrum + "7,8]}}]";
  ImportRun run;
  run.import(writeFile("hostile.json", text));
  const std::vector<Message> expected = {
      {2, "Invalid data on line 3 of file hostile.json."},
      {3, "Invalid data on line 4 of file hostile.json."},
      {4, "Invalid data on line 5 of file hostile.json."},
      {6, "Invalid data on line 7 of file hostile.json."},
  };
  EXPECT_EQ(run.messages, expected);
  ASSERT_EQ(run.project.measurements().size(), 2u);  // the long-text line and the last one
  EXPECT_EQ(run.values(0), (std::vector<float>{5}));
  EXPECT_EQ(run.values(1), (std::vector<float>{7, 8}));
}

// Room for a file's measurements: one per 32 bytes, bounded whatever the
// file's size, so that no size asks for more address space than a run can
// give.
TEST(ImporterJSON, MakesRoomForAFilesMeasurementsWithinABound) {
  EXPECT_EQ(TImporterJSON::measurementRoom(0), 0u);
  EXPECT_EQ(TImporterJSON::measurementRoom(3200), 100u);
  EXPECT_EQ(TImporterJSON::measurementRoom(uint64_t{1} << 50), size_t{1} << 22);
}

}  // namespace
}  // namespace ostra
