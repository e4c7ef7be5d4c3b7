/*
 * Runs the command-line front end as the program would and checks its complete console text, exit
 * status and written files. runFrontEnd puts standard output and standard error on one stream,
 * while runFrontEndApart keeps them separate. The arguments come from fixture data files and a
 * parsing template, and outputs go to a fresh temporary folder per test. The console redraws
 * progress with "\r" and ends each stage with "\r\n\n", so the expected strings hold those bytes
 * exactly. The cases cover usage and version, refusals before any work, a full conversion, quiet
 * mode, failed exports, duplicate data files, processing profiles, how output names are collected,
 * and a sensor pattern that backtracks.
 */
#include "cli/front_end.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <gtest/gtest.h>

#include "cli/cli_test_support.h"
#include "util/read_file.h"

namespace ostra {
namespace {

using testing_support::freshOutputDir;
using testing_support::Outcome;
using testing_support::runFrontEnd;
using testing_support::runFrontEndApart;

namespace fs = std::filesystem;

// The trailing '/' lets fixture names be appended directly.
const std::string kFixtures = std::string(OSTRA_FIXTURES_DIR) + "/cli/";
// When this template is given with -t, the default-template notice is not printed, as the quiet
// cases show.
const std::string kTemplate = std::string(OSTRA_FIXTURES_DIR) + "/import/survey.parser";

using testing::readFile;

// The exact text printed for no arguments or a help request. Its version line matches what -V
// prints alone.
const char kUsage[] =
    "Imports Ostra data, synchronizes the data and exports to various output formats.\n"
    "Version 1.2.14\n"
    "\n"
    "Usage: ostra_parser <file(s)> [-q] [-v] [-t <file>] [-l] [-s <time>] [-p] [-o <file(s)>]\n"
    "\n"
    "<file(s)>             JSON file(s) to be process, *.json is allowed.\n"
    "-q, --quiet           Quiet mode.\n"
    "-v, --version         Prints the program's version.\n"
    "-t, --template        Selects a parsing template. When omitted, default settings are used.\n"
    "-l, --list-sensors    List the sensors found on import.\n"
    "-s, --max-time-diff   Maximum time difference for synchronizing in seconds. Defaults to 30.\n"
    "-p, --include-paused  Include paused records. Paused records are skipped by default.\n"
    "-e, --ignore-errors   Ignore errors when possible. By default, errors are printed and\n"
    "                      importing a file is aborted after 10 errors.\n"
    "--profile             Processing profile (JSON) for the airborne chain: background,\n"
    "                      height correction, units.\n"
    "-o, --output-file     Output file(s). Extension (*.gsf, *.dvp, *.csv, *.gpx, *.geojson, *.html)\n"
    "                      determines the format.\n"
    "                      Defaults to project.csv when omitted.\n"
    "\n"
    "Examples: ostra_parser *.json -t template.parser -o my_project.csv\n";

// Printed before the import whenever no usable template is given, including when the -t template
// fails to load.
const char kDefaultTemplateNotice[] =
    "No parsing template provided. Determining default configuration from the first file...\r\n\n";

TEST(FrontEnd, PrintsUsageAndVersionWithoutRunning) {
  // Upper-case option names such as --HELP are accepted, and a help request is answered with usage
  // even when -v is also present.
  const Outcome cases[] = {runFrontEnd({}), runFrontEnd({"-h"}), runFrontEnd({"--HELP", "-v"})};
  for (const auto& c : cases) {
    EXPECT_EQ(c.output, kUsage);
    EXPECT_EQ(c.status, 0);
  }
  // With -V only the version is printed, although a data file and an output are also given.
  const Outcome version = runFrontEnd({kFixtures + "a.json", "-V", "-o", "never.csv"});
  EXPECT_EQ(version.output, "1.2.14\n");
  EXPECT_EQ(version.status, 0);
}

TEST(FrontEnd, RefusesToStartWithAClearMessage) {
  const std::string dir = freshOutputDir("refusals");
  struct Case {
    std::vector<std::string> arguments;
    std::string output;
  };
  // Each case fails with status 1. ".CSV" is refused because the output extensions are matched in
  // lower case, and the check then goes on to report that no data file was given. Under -q, the
  // template load failure and the default-template faults still reach the console.
  const Case cases[] = {
      {{dir + "nothing*.json"}, "No files to process.\n"},
      {{"-o", "a.CSV"},
       "Invalid output format. *.csv, *.dvp, *.gsf, *.gpx, *.geojson and *.html are allowed.\n"
       "No files to process.\n"},
      {{kFixtures + "a.json", "-o", dir + "missing/x.csv"}, "Output directory does not exist.\n"},
      {{kFixtures + "a.json", "-t", dir + "nope.parser", "-q", "-o", dir + "missing/x.csv"},
       "Unable to load the template.\nOutput directory does not exist.\n"},
      {{kFixtures + "two_spectrometers.json"},
       std::string(kDefaultTemplateNotice) +
           "Multi sensor system detected, unable to generate a default template.\n"
           "Please provide a template using the --template parameter.\n"},
      {{kFixtures + "no_spectra.json", "-q"}, std::string(kDefaultTemplateNotice) + "Invalid template.\n"},
  };
  for (const auto& c : cases) {
    const Outcome result = runFrontEnd(c.arguments);
    // The first argument identifies the failing case.
    EXPECT_EQ(result.output, c.output) << c.arguments[0];
    EXPECT_EQ(result.status, 1) << c.arguments[0];
  }
}

TEST(FrontEnd, ConvertsASurveyWithTheConsoleOutputOfEveryStage) {
  const std::string dir = freshOutputDir("survey");
  // "?.json" matches the single-letter fixture names, here a.json and b.json, so the progress
  // steps 0.0% then 50.0% per file. b.json's line error is printed, starting with "\r", before its
  // progress reaches 100.0%. -l adds the list of sensors found.
  const Outcome result = runFrontEnd({kFixtures + "?.json", "-o", dir + "x.csv", "-l"});
  EXPECT_EQ(result.output, std::string(kDefaultTemplateNotice) +
                               // A file's errors come before the progress that says it is done.
                               "Importing 2 file(s)...\r\n0.0%\r50.0%"
                               "\rError: Unknown data on line 8 of file b.json.\n"
                               "\r100.0%\r100.0%\r\n\n"
                               "Sensors found on import:\n - SPECTRO_2878\n - GPS_external\n\n"
                               "Synchronizing...\r\n0.0%\r100.0%\r\n\n"
                               "Exporting to x.csv...\r\n0.0%\r100.0%\r\n\n");
  EXPECT_EQ(result.status, 0);
  // Fields are separated by ';' and the spectrum counts by ','. Each row ends with ';' and "\r\n".
  // Timestamps are counted in days, so rows one second apart differ by 1/86400 ≈ 0.00001157.
  EXPECT_EQ(readFile(dir + "x.csv"),
            "Timestamp;Spectrum (cnts);Livetime (s);Lat (degree);Lon (degree)\r\n"
            "43831.00000000;1,2,3,4;0.980;52.0500000;5.2500000;\r\n"
            "43831.00001157;2,3,4,5;0.980;52.2499999;5.2500000;\r\n"
            "43831.00002315;3,4,5,6;0.980;52.4000000;5.2500000;\r\n");
}

TEST(FrontEnd, QuietModePrintsNothingButStillExportsEveryOutput) {
  const std::string dir = freshOutputDir("quiet");
  const Outcome result =
      runFrontEnd({"--quiet", kFixtures + "a.json", "-t", kTemplate, "-o", dir + "1.csv", dir + "2.csv"});
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(fs::exists(dir + "1.csv"));
  // Both outputs are CSV, so they hold the same content.
  EXPECT_EQ(readFile(dir + "1.csv"), readFile(dir + "2.csv"));
}

// Quiet mode drops progress and the errors that do not fail the run (line
// errors, a sync without spectra); what fails it still reaches standard error,
// so that a script running quietly can tell why.
TEST(FrontEnd, QuietModeSaysOnStandardErrorWhatFailedTheRunAndNothingElse) {
  const std::string dir = freshOutputDir("quiet_failures");
  // A folder in the output file's place makes the export to blocked.csv fail.
  fs::create_directory(dir + "blocked.csv");  // a folder in the output file's place
  struct Case {
    std::vector<std::string> arguments;
    std::string output;
    std::string errors;
    int status;
  };
  // Under -q, the default-template notice and "Unable to load the template." still go to standard
  // output, and the run falls back to the default template with status 0. Failures of the run go
  // to standard error, once per failed output. A missing output folder goes to standard error with
  // -q and to standard output without it.
  const Case cases[] = {
      {{"-q", kFixtures + "a.json", "-t", kTemplate, "-o", dir + "a.csv"}, "", "", 0},
      {{"-q", kFixtures + "?.json", "-o", dir + "both.csv"}, kDefaultTemplateNotice, "", 0},
      {{"-q", kFixtures + "a.json", "-t", dir + "nope.parser", "-o", dir + "fallback.csv"},
       std::string("Unable to load the template.\n") + kDefaultTemplateNotice,
       "",
       0},
      {{"-q", kFixtures + "?.json", "-o", dir + "blocked.csv", dir + "after.csv"},
       kDefaultTemplateNotice,
       "Error: Writing to file blocked.csv failed.\n",
       1},
      {{"-q", kFixtures + "no_spectra.json", "-t", kTemplate, "-o", dir + "y.csv", dir + "z.csv"},
       "",
       "Error: No spectra found, unable to export.\nError: No spectra found, unable to export.\n",
       1},
      {{"-q", kFixtures + "a.json", "-o", dir + "missing/x.csv"},
       "",
       "Output directory does not exist.\n",
       1},
      {{"-q", kFixtures + "two_spectrometers.json"},
       kDefaultTemplateNotice,
       "Multi sensor system detected, unable to generate a default template.\n"
       "Please provide a template using the --template parameter.\n",
       1},
      // Without -q every message stays where it always was.
      {{kFixtures + "a.json", "-o", dir + "missing/x.csv"}, "Output directory does not exist.\n", "", 1},
      {{kFixtures + "no_spectra.json", "-t", kTemplate, "-o", dir + "y.csv"},
       "Importing 1 file(s)...\r\n0.0%\r100.0%\r100.0%\r\n\n"
       "Synchronizing...\r\n0.0%"
       "\rError: The spectra specified in the template were not found, unable to synchronize the project.\n"
       "\r100.0%\r\n\n"
       "Exporting to y.csv...\r\n0.0%\rError: No spectra found, unable to export.\n\r100.0%\r\n\n",
       "",
       1},
  };
  // The index identifies the case, since several cases share their arguments.
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Outcome result = runFrontEndApart(cases[i].arguments);
    EXPECT_EQ(result.output, cases[i].output) << "case " << i;
    EXPECT_EQ(result.errors, cases[i].errors) << "case " << i;
    EXPECT_EQ(result.status, cases[i].status) << "case " << i;
  }
  // A failed output does not stop the ones after it.
  EXPECT_TRUE(fs::exists(dir + "after.csv"));  // the outputs after a failed one are still written
}

TEST(FrontEnd, AnOutputThatCannotBeWrittenFailsTheRun) {
  const std::string dir = freshOutputDir("failing");
  const Outcome result =
      runFrontEnd({kFixtures + "no_spectra.json", "-t", kTemplate, "-o", dir + "y.csv", dir + "z.csv"});
  // Without -q everything is on one stream. Each output repeats the export failure inside its own
  // progress line.
  EXPECT_EQ(
      result.output,
      "Importing 1 file(s)...\r\n0.0%\r100.0%\r100.0%\r\n\n"
      "Synchronizing...\r\n0.0%"
      "\rError: The spectra specified in the template were not found, unable to synchronize the project.\n"
      "\r100.0%\r\n\n"
      "Exporting to y.csv...\r\n0.0%\rError: No spectra found, unable to export.\n\r100.0%\r\n\n"
      "Exporting to z.csv...\r\n0.0%\rError: No spectra found, unable to export.\n\r100.0%\r\n\n");
  EXPECT_EQ(result.status, 1);
  // A failed export leaves no file behind.
  EXPECT_FALSE(fs::exists(dir + "y.csv"));
}

// A data file given with its copy doubles every spectrum of it. The outputs
// keep them all, but the console names the two files and the report's
// verdict fails.
TEST(FrontEnd, AFileAndItsCopyAreNamedAndFailTheVerdict) {
  const std::string dir = freshOutputDir("copied");
  // "a (1).json" and "a.json" are byte-for-byte copies, and both are matched by the pattern
  // "a*.json".
  fs::copy_file(kFixtures + "a.json", dir + "a.json");
  fs::copy_file(kFixtures + "a.json", dir + "a (1).json");
  const Outcome result = runFrontEnd({dir + "a*.json", "-t", kTemplate, "-o", dir + "day.html"});
  // A repeated file is only a warning, so the run still succeeds with status 0.
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.output.find("\r\n\nWarning: The files a (1).json and a.json hold the same stretch of time: if "
                               "one is a copy of the other, every spectrum of it is exported twice.\n"),
            std::string::npos)
      << result.output;
  const std::string page = readFile(dir + "day.html");
  // The HTML report embeds the check result as JSON, with the status fail.
  EXPECT_NE(page.find(R"j({"check":"Repeated spectra","status":"fail")j"), std::string::npos);
  EXPECT_NE(page.find("a (1).json and a.json overlap"), std::string::npos);
}

// A profile is checked as its option is read: one that is refused ends the
// run with its reason before anything is imported, whatever follows it.
TEST(FrontEnd, ARefusedProcessingProfileFailsTheRunBeforeTheImport) {
  const std::string dir = freshOutputDir("refused_profile");
  // The misspelled key makes the profile refused.
  std::ofstream(dir + "air.json", std::ios::binary) << R"({"nominal_height": 80})";
  struct Case {
    std::vector<std::string> arguments;
    std::string output;
    std::string errors;
  };
  // A refused profile is printed on standard output, while an unreadable one under -q goes to
  // standard error. The upper-case --PROFILE is accepted. --profile as the last argument, with no
  // name after it, has a message of its own.
  const Case cases[] = {
      {{kFixtures + "a.json", "--profile", dir + "air.json", "-t", kTemplate, "-o", dir + "x.csv"},
       "The processing profile air.json is invalid: unknown key \"nominal_height\".\n",
       ""},
      {{"-q", kFixtures + "a.json", "--PROFILE", dir + "missing.json", "-o", dir + "x.csv"},
       "",
       "The processing profile missing.json cannot be read.\n"},
      {{kFixtures + "a.json", "-o", dir + "x.csv", "--profile"},
       "The option --profile needs the name of a processing profile.\n",
       ""},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Outcome result = runFrontEndApart(cases[i].arguments);
    EXPECT_EQ(result.output, cases[i].output) << "case " << i;
    EXPECT_EQ(result.errors, cases[i].errors) << "case " << i;
    EXPECT_EQ(result.status, 1) << "case " << i;
  }
  // No output file is written in any case, because the run stops at the profile before the import.
  EXPECT_FALSE(fs::exists(dir + "x.csv"));
}

TEST(FrontEnd, AGoodProcessingProfileLetsTheRunGoOn) {
  const std::string dir = freshOutputDir("good_profile");
  // This is the same example profile that the processing profile tests read.
  const std::string profile = std::string(OSTRA_FIXTURES_DIR) + "/../../examples/airborne.profile.json";
  const Outcome result =
      runFrontEnd({"-q", kFixtures + "a.json", "--profile", profile, "-t", kTemplate, "-o", dir + "x.csv"});
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(fs::exists(dir + "x.csv"));
}

TEST(FrontEnd, OutputsStopAtTheFirstArgumentWithoutAnOutputExtension) {
  const std::string dir = freshOutputDir("collect");
  // a.json ends the list of outputs and is read as a data file.
  const Outcome result = runFrontEnd(
      {"-q", "-t", kTemplate, "-o", dir + "one.csv", kFixtures + "a.json", "-o", dir + "two.csv"});
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(fs::exists(dir + "one.csv"));
  EXPECT_TRUE(fs::exists(dir + "two.csv"));
}

// The extension runs from the last '.' of the file-name part, so ".csv" alone
// names a CSV file; the command line and the export dispatch agree on it.
TEST(FrontEnd, ANameThatIsOnlyAnExtensionIsWrittenInItsFormat) {
  const std::string dir = freshOutputDir("bare_extension");
  // The files named ".csv" and ".gpx" have no name before their extension.
  const Outcome result =
      runFrontEnd({"-q", kFixtures + "a.json", "-t", kTemplate, "-o", dir + ".csv", dir + ".gpx"});
  EXPECT_EQ(result.status, 0);
  // Each file is written in the format of its extension: a CSV header, and a GPX root element.
  EXPECT_NE(readFile(dir + ".csv").find("Timestamp;Spectrum (cnts)"), std::string::npos);
  EXPECT_NE(readFile(dir + ".gpx").find("<gpx"), std::string::npos);
}

// A data file names a sensor by a pattern that backtracks without end; the
// default template takes it, and every later identifier meets it.
TEST(FrontEnd, AHostileSensorPatternIsReportedOnceAndTheRunGoesOn) {
  const std::string dir = freshOutputDir("hostile_pattern");
  std::string text = readFile(kFixtures + "a.json");
  // A sensor is appended to a copy of a.json whose identifier is the pattern "(a+)+$", together
  // with one record for it.
  text += R"([{"classID":"GPS","eID":"(a+)+$","sensorConfig":{},"sensorMeasures":[{"measureLabel":"Lat"}]}])"
          "\n";
  text += R"([{"eID":"(a+)+$","vT":1577836800500,"v":{"Lat":1}}])"
          "\n";
  std::ofstream(dir + "first.json", std::ios::binary) << text;
  std::string second;
  for (int i = 0; i < 200; ++i) {
    // There are 200 sensors whose identifiers are 30 to 39 'a's followed by '!'. The length cycles
    // with i % 10, and each of these identifiers makes the pattern backtrack.
    second += R"([{"classID":"GPS","eID":")" + std::string(30 + i % 10, 'a') +
              R"(!","sensorConfig":{},"sensorMeasures":[{"measureLabel":"Lat"}]}])"
              "\n";
  }
  std::ofstream(dir + "second.json", std::ios::binary) << second;
  const Outcome result = runFrontEnd({dir + "first.json", dir + "second.json", "-o", dir + "x.csv"});
  const std::string report = "Error: The sensor pattern (a+)+$ takes too long to match";
  const size_t first = result.output.find(report);
  ASSERT_NE(first, std::string::npos) << result.output;
  // Searching again from just after the first report finds nothing, so the report appears only
  // once although every one of the 200 identifiers meets the pattern.
  EXPECT_EQ(result.output.find(report, first + 1), std::string::npos);
  // The slow pattern is reported as an error, but the run still succeeds and writes its output.
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(fs::exists(dir + "x.csv"));
}

}  // namespace
}  // namespace ostra
