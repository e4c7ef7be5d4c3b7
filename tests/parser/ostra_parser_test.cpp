/*
 * Checks the parser's behaviour seen through its callbacks and results, using fixture files.
 * Recorder wraps a TOstraParser and logs every state change, error message, progress value and
 * per-file measurement count. Tests then cover importing and its report, starting each import
 * afresh, synchronising on a template's spectrometer, choosing an export by file extension, and
 * refusing exports without spectra. Others cover delivering completions when not waiting, bounds
 * of getFile and the default template derived from an import.
 */
#include "parser/ostra_parser.h"

#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "util/date_time.h"
#include "util/error.h"

namespace ostra {
namespace {

namespace fs = std::filesystem;

// OSTRA_FIXTURES_DIR comes from the build; cli/ and import/ hold the input files.
const std::string kCli = std::string(OSTRA_FIXTURES_DIR) + "/cli/";
const std::string kImport = std::string(OSTRA_FIXTURES_DIR) + "/import/";

using State = TParseState;

// A parser that waits for its workers and records what its events say.
struct Recorder {
  // The callbacks capture this, so a Recorder must stay where it was built; a copy or move would
  // leave them writing into the old object.
  explicit Recorder(bool wait = true) {
    parser.setWaitForThreads(wait);
    parser.setOnStateChange([this](TOstraParser&, State from, State to) { states.emplace_back(from, to); });
    parser.setOnError([this](TOstraParser&, const std::string& msg, TErrorKind) { errors.push_back(msg); });
    parser.setOnProgress([this](TOstraParser&, float p) { progress.push_back(p); });
    parser.setOnFileImported([this](TOstraParser&, const std::string&, int32_t n) { imported.push_back(n); });
  }

  // Each call replaces the parser's template; the synchronizer is matched as a regular expression
  // unless useRegEx is false.
  void useTemplate(const std::string& synchronizer, bool useRegEx = true) {
    auto t = std::make_unique<TImportTemplate>();
    t->setSynchronizer(synchronizer);
    t->setUseRegEx(useRegEx);
    parser.setTemplate(std::move(t));
  }

  TOstraParser parser;
  std::vector<std::pair<State, State>> states;
  std::vector<std::string> errors;
  std::vector<float> progress;
  std::vector<int32_t> imported;
};

TEST(OstraParser, ImportsFilesOneAfterAnotherWithOneStateChangeEachWay) {
  Recorder r;
  // a.json is listed twice, and each entry counts as its own file in the imported counts.
  for (const char* name : {"a.json", "b.json", "a.json"}) r.parser.addFile(kCli + name);
  r.parser.importFiles();
  // The whole list gives a single change into importing and one back, not one pair per file.
  EXPECT_EQ(r.states, (std::vector<std::pair<State, State>>{{State::psIdle, State::psImporting},
                                                            {State::psImporting, State::psIdle}}));
  ASSERT_EQ(r.imported.size(), 3u);
  EXPECT_EQ(r.imported[0] + r.imported[1] + r.imported[2],
            static_cast<int32_t>(r.parser.veltanProject().measurements().size()));
  EXPECT_EQ(r.imported[1], 3);
  // Progress never goes back, and ends at 1.
  for (size_t i = 1; i < r.progress.size(); ++i) EXPECT_LE(r.progress[i - 1], r.progress[i]);
  EXPECT_EQ(r.progress.back(), 1.0f);
  EXPECT_EQ(r.errors, std::vector<std::string>{"Unknown data on line 8 of file b.json."});
  EXPECT_EQ(r.parser.veltanProject().sets().size(), 1u);
  EXPECT_EQ(r.parser.veltanProject().sets()[0]->sLabel(), "Imported data.");
}

// What the quick-look report learns only from the import: per file its
// lines and line errors by message, and the paused spectra of the
// synchronising spectrometer (skipped or not), with their times.
TEST(OstraParser, ImportReportCountsLinesErrorsAndPausedSpectraPerFile) {
  for (const bool skipPaused : {true, false}) {
    SCOPED_TRACE(skipPaused);
    Recorder r;
    auto t = std::make_unique<TImportTemplate>();
    ASSERT_TRUE(t->readFromFile(kImport + "survey.parser"));
    r.parser.setTemplate(std::move(t));
    r.parser.setSkipPaused(skipPaused);
    // b.json comes twice so the report keeps one entry per listed file, each with its own error
    // count.
    for (const char* file : {"import/survey.json", "cli/b.json", "cli/b.json"}) {
      r.parser.addFile(std::string(OSTRA_FIXTURES_DIR) + "/" + file);
    }
    r.parser.importFiles();
    const TImportLog& report = r.parser.importLog();
    ASSERT_EQ(report.files.size(), 3u);
    EXPECT_EQ(report.files[0].name, "survey.json");
    EXPECT_EQ(report.files[0].lines, 16);  // its three empty lines do not count
    EXPECT_EQ(report.files[1].name, "b.json");
    EXPECT_EQ(report.files[1].lines, 8);
    using Errors = std::vector<std::pair<std::string, int64_t>>;
    // Errors are grouped by message with a count, without the line and file text of the callback
    // message.
    EXPECT_EQ(report.files[1].errors, (Errors{{"Unknown data", 1}}));
    EXPECT_EQ(report.files[2].errors, (Errors{{"Unknown data", 1}}));
    // Counts and times are the same whether the paused spectrum is skipped or kept.
    EXPECT_EQ(report.spectraPaused, 1);
    EXPECT_EQ(report.pauses, std::vector<double>{timestampFromUnixMs(1577836801000)});
  }
}

TEST(OstraParser, EveryImportStartsFromAFreshProject) {
  Recorder r;
  r.parser.addFile(kCli + "a.json");
  r.parser.importFiles();
  const size_t first = r.parser.veltanProject().measurements().size();
  // Importing the same list again replaces the project rather than adding to it.
  r.parser.importFiles();
  EXPECT_EQ(r.parser.veltanProject().measurements().size(), first);
  EXPECT_EQ(r.parser.veltanProject().sets().size(), 1u);
}

TEST(OstraParser, ImportWithoutFilesEndsAtOnce) {
  Recorder r;
  r.parser.importFiles();
  EXPECT_EQ(r.parser.parseState(), State::psIdle);
  // Even an empty list passes through importing and back to idle.
  EXPECT_EQ(r.states.size(), 2u);
}

TEST(OstraParser, IgnoreErrorsReportsNothingAndReadsEveryLine) {
  Recorder r;
  r.parser.setIgnoreErrors(true);
  r.parser.addFile(kImport + "error_limit.json");
  r.parser.importFiles();
  // error_limit.json's bad lines produce no messages at all, and reading goes on to its one
  // measurement.
  EXPECT_TRUE(r.errors.empty());
  EXPECT_EQ(r.parser.veltanProject().measurements().size(), 1u);
}

TEST(OstraParser, SynchronisesOnTheTemplatesSpectrometer) {
  Recorder r;
  r.parser.addFile(kCli + "a.json");
  r.parser.importFiles();
  // As a regular expression, "SPECTRO" matches within SPECTRO_2878, so synchronising finds spectra
  // and adds a second set.
  r.useTemplate("SPECTRO");
  r.parser.synchronize();
  EXPECT_TRUE(r.errors.empty());
  EXPECT_EQ(r.states.back(), std::make_pair(State::psSynchronising, State::psIdle));
  EXPECT_EQ(r.parser.veltanProject().sets().size(), 2u);

  // Without regular expressions the identifier must match exactly.
  r.useTemplate("SPECTRO", false);
  r.progress.clear();
  r.parser.synchronize();
  EXPECT_EQ(r.errors,
            std::vector<std::string>{
                "The spectra specified in the template were not found, unable to synchronize the project."});
  // A failed synchronisation still reports progress 1 once and returns to idle.
  EXPECT_EQ(r.progress, std::vector<float>{1.0f});
  EXPECT_EQ(r.states.back(), std::make_pair(State::psSynchronising, State::psIdle));
}

TEST(OstraParser, DispatchesExportsByExtension) {
  const fs::path dir = fs::path(::testing::TempDir()) / "parser_exports";
  fs::remove_all(dir);
  fs::create_directories(dir);
  Recorder r;
  r.parser.addFile(kCli + "a.json");
  r.parser.importFiles();
  r.useTemplate("SPECTRO");
  r.parser.synchronize();
  r.states.clear();

  // The extension is matched without regard to case: ".CSV" exports like ".csv".
  r.parser.exportToFile((dir / "upper.CSV").string());
  EXPECT_TRUE(fs::exists(dir / "upper.CSV"));
  EXPECT_EQ(r.states, (std::vector<std::pair<State, State>>{{State::psIdle, State::psExporting},
                                                            {State::psExporting, State::psIdle}}));
  r.states.clear();
  // A name without an extension, an unknown extension, or "csv" with no dot changes no state and
  // reports nothing.
  for (const char* ignored : {"no_extension", "table.txt", "csv"})
    r.parser.exportToFile((dir / ignored).string());
  EXPECT_TRUE(r.states.empty());
  EXPECT_TRUE(r.errors.empty());
}

TEST(OstraParser, RefusesToExportSpectraOfAProjectWithoutAny) {
  const fs::path dir = fs::path(::testing::TempDir()) / "parser_refusal";
  fs::create_directories(dir);
  Recorder r;
  r.parser.addFile(kCli + "no_spectra.json");
  r.parser.importFiles();
  r.useTemplate("SPECTRO");
  r.progress.clear();
  r.parser.exportToFile((dir / "none.csv").string());
  EXPECT_EQ(r.errors, std::vector<std::string>{"No spectra found, unable to export."});
  // The refusal comes before any progress, no file is created, and the parser stays idle.
  EXPECT_TRUE(r.progress.empty());
  EXPECT_FALSE(fs::exists(dir / "none.csv"));
  EXPECT_EQ(r.parser.parseState(), State::psIdle);
}

// The GeoJSON layer and the report are made of the synchronising
// spectrometer's spectra: with none (a template of another unit, or a
// synchroniser that names none), their rows would be GPS fixes passed off as
// a survey. They are refused as the CSV file is refused without any spectra;
// the CSV file of such a run keeps its rows.
TEST(OstraParser, RefusesAMapAndAReportWithoutTheSynchronisersSpectra) {
  const fs::path dir = fs::path(::testing::TempDir()) / "parser_no_sync_spectra";
  fs::create_directories(dir);
  // One synchronizer names no sensor, the other names a GPS, so neither has spectra to
  // synchronise.
  for (const char* synchronizer : {"SPECTRO_9999", "GPS_external"}) {
    SCOPED_TRACE(synchronizer);
    Recorder r;
    r.parser.addFile(kCli + "a.json");
    r.parser.importFiles();
    r.useTemplate(synchronizer);
    r.parser.synchronize();
    for (const char* name : {"rows.geojson", "rows.html"}) {
      r.errors.clear();
      r.parser.exportToFile((dir / name).string());
      EXPECT_EQ(r.errors, std::vector<std::string>{"No spectra found, unable to export."});
      EXPECT_FALSE(fs::exists(dir / name));
    }
    r.errors.clear();
    r.parser.exportToFile((dir / "rows.csv").string());
    EXPECT_TRUE(r.errors.empty());
    EXPECT_TRUE(fs::exists(dir / "rows.csv"));
    // The run counts as failed after the refusals, even though the last export wrote its file.
    EXPECT_TRUE(r.parser.runFailed());
  }
}

TEST(OstraParser, DeliversCompletionsOnRequestWhenNotWaiting) {
  Recorder r(false);
  r.parser.addFile(kCli + "a.json");
  r.parser.addFile(kCli + "b.json");
  // Without waiting, importFiles may return before the file events are delivered;
  // deliverCompletions hands over both and leaves the parser idle.
  r.parser.importFiles();
  r.parser.deliverCompletions();
  EXPECT_EQ(r.imported.size(), 2u);
  EXPECT_EQ(r.parser.parseState(), State::psIdle);
}

TEST(OstraParser, GetFileRaisesOutsideTheList) {
  TOstraParser parser;
  parser.addFile("x.json");
  EXPECT_EQ(parser.getFile(0), "x.json");
  // Indices are checked both ways: one past the end and -1 both throw OstraError.
  EXPECT_THROW(parser.getFile(1), OstraError);
  EXPECT_THROW(parser.getFile(-1), OstraError);
}

TEST(OstraParser, DerivesTheDefaultTemplateFromSensorsThatDeliveredData) {
  Recorder r;
  r.parser.addFile(kCli + "b.json");
  r.parser.importFiles();
  const auto t = r.parser.createDefaultTemplate();
  EXPECT_EQ(t->synchronizer(), "SPECTRO_2878");
  EXPECT_TRUE(t->useRegEx());
  std::vector<std::string> sensors;
  for (const auto& s : t->sensors()) sensors.push_back(s->eId());
  // Sensors are listed in this order, and they are the ones that delivered data in b.json.
  EXPECT_EQ(sensors, (std::vector<std::string>{"SPECTRO_2878", "GPS_external", "DEPTH_1"}));
  ASSERT_EQ(t->quantities().size(), 5u);
  for (const auto& q : t->quantities()) {
    EXPECT_TRUE(q->displayData());
    // Every quantity refers to the template's own sensor copies.
    EXPECT_NE(std::find_if(t->sensors().begin(), t->sensors().end(),
                           [&](const auto& s) { return s.get() == q->sensor(); }),
              t->sensors().end());
  }
  EXPECT_EQ(r.parser.getSpectrometerCount(), 1);

  Recorder described;  // a.json describes the depth sensor but never reads it
  described.parser.addFile(kCli + "a.json");
  described.parser.importFiles();
  // A sensor that is described but never delivers a reading is left out of the default template,
  // leaving 2 sensors.
  EXPECT_EQ(described.parser.createDefaultTemplate()->sensors().size(), 2u);

  Recorder two;
  two.parser.addFile(kCli + "two_spectrometers.json");
  two.parser.importFiles();
  // getSpectrometerCount counts every spectrometer imported, here 2.
  EXPECT_EQ(two.parser.getSpectrometerCount(), 2);
}

}  // namespace
}  // namespace ostra
