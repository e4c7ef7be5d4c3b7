/*
 * Checks that reading files ahead on several threads gives the same import as reading them one by
 * one on a single thread. Helpers build data lines as strings, and each case in cases() is a list
 * of files made of these lines. writeFiles puts a case's files in the temporary folder. importWith
 * then runs a fresh TOstraParser over those files with a given thread count. It turns the result
 * into an Outcome: the project rendered as text, the file number of each measurement, the callback
 * messages in arrival order, the import log and the failure flag. Outcomes compare whole, so any
 * difference between thread counts fails the test.
 */
#include "parser/file_import.h"

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gammatools/text_cipher.h"
#include "parser/ostra_parser.h"

namespace ostra {
namespace {

// Lines of data files, each a JSON array of one object.
const char kSystem[] =
    R"j([{"Hostname":"ostra-17","DorvakID":"DV-0042","objectVersion":"1","CarrierVersion":"3.1","PSUVersion":"1.4"}])j";
// Differs from kSystem only in Hostname and DorvakID, so a file that carries it describes another
// system.
const char kOtherSystem[] =
    R"j([{"Hostname":"ostra-99","DorvakID":"DV-0099","objectVersion":"1","CarrierVersion":"3.1","PSUVersion":"1.4"}])j";
const char kSpectrometer[] =
    R"j([{"classID":"Spectrometer","eID":"SPECTRO_2878","sensorConfig":{},"sensorMeasures":[{"measureLabel":"Spectrum","measureType":"array","measureUnit":"cnts","measureUnitEx":"count(s)"},{"measureLabel":"Livetime","measureUnit":"s","measureUnitEx":"second(s)"}]}])j";
// The same sensor with one more measure.
const char kSpectrometerWithTemperature[] =
    R"j([{"classID":"Spectrometer","eID":"SPECTRO_2878","sensorConfig":{},"sensorMeasures":[{"measureLabel":"Spectrum","measureType":"array","measureUnit":"cnts","measureUnitEx":"count(s)"},{"measureLabel":"Livetime","measureUnit":"s","measureUnitEx":"second(s)"},{"measureLabel":"Temp","measureUnit":"C","measureUnitEx":"Celsius"}]}])j";
// A description whose second measure fails to read: the line adds no sensor,
// but the unit of its first measure.
const char kBrokenSpectrometer[] =
    R"j([{"classID":"Spectrometer","eID":"SPECTRO_2878","sensorConfig":{},"sensorMeasures":[{"measureLabel":"Spectrum","measureUnit":"bq","measureUnitEx":"becquerel"},{"measureLabel":"Livetime","measureUnit":"s","measureAccuracy":"many"}]}])j";
// GPS Height uses the unit "m", which kThermometer's Depth uses too, so a later thermometer
// description brings one unit that is already known.
const char kGps[] =
    R"j([{"classID":"GPS","eID":"GPS_1","sensorConfig":{},"sensorMeasures":[{"measureLabel":"Lat","measureUnit":"degree","measureUnitEx":"degree"},{"measureLabel":"Height","measureUnit":"m","measureUnitEx":"meter"}]}])j";
// Its "C" is a new unit when it follows only kSpectrometer and kGps, and "m" is a known one.
const char kThermometer[] =
    R"j([{"classID":"Thermometer","eID":"TEMP_1","sensorConfig":{},"sensorMeasures":[{"measureLabel":"T","measureUnit":"C","measureUnitEx":"Celsius"},{"measureLabel":"Depth","measureUnit":"m","measureUnitEx":"meter"}]}])j";
// kCalibration is repeated across files in one case, so a calibration seen before meets the import
// again.
const char kCalibration[] = R"j([{"dcf_name":"cal A","encrypted_dcf_string":"{}"}])j";
const char kOtherCalibration[] = R"j([{"dcf_name":"cal B","encrypted_dcf_string":"{\"x\":1}"}])j";
// The marker times lie 1 ms and 2 ms after the base time that the data helpers add their seconds
// to.
const char kStop[] = R"j([{"eID":"MARKER","v":{"type":"startStop","value":"stop"},"vT":1577836800001}])j";
const char kStart[] = R"j([{"eID":"MARKER","v":{"type":"startStop","value":"start"},"vT":1577836800002}])j";

// Builds one spectrum line for a given second, with vT at the base time plus second * 1000 ms. The
// first channel is second % 7, so spectra of different seconds differ: second 9 gives [2,2,3] at
// base + 9000.
std::string spectrum(int second) {
  return R"j([{"eID":"SPECTRO_2878","v":{"Spectrum":[)j" + std::to_string(second % 7) +
         R"j(,2,3],"Livetime":0.98},"vT":)j" + std::to_string(1577836800000LL + second * 1000LL) + "}]";
}

// Carries a Temp value, which only kSpectrometerWithTemperature describes.
std::string warmSpectrum(int second) {
  return R"j([{"eID":"SPECTRO_2878","v":{"Spectrum":[5,6,7],"Livetime":0.9,"Temp":31.5},"vT":)j" +
         std::to_string(1577836800000LL + second * 1000LL) + "}]";
}

// Another member order and whitespace: the general parser's path.
std::string spacedSpectrum(int second) {
  // Same vT rule as spectrum(), but the members come in another order with spaces around them.
  return R"j([ {"vT": )j" + std::to_string(1577836800000LL + second * 1000LL) +
         R"j(, "eID": "SPECTRO_2878", "v": {"Livetime": 0.5, "Spectrum": [1, 1, 2]}} ])j";
}

// Each fix is 500 ms after the spectrum of the same second, so fixes and spectra alternate in
// time. Lat is the text "52." followed by the second's digits: second 12 gives 52.12.
std::string gps(int second) {
  return R"j([{"eID":"GPS_1","v":{"Lat":52.)j" + std::to_string(second) + R"j(,"Height":3},"vT":)j" +
         std::to_string(1577836800500LL + second * 1000LL) + "}]";
}

std::string temperature(int second) {
  // Readings fall 700 ms into each second, after that second's spectrum and fix.
  return R"j([{"eID":"TEMP_1","v":{"T":21.5,"Depth":2},"vT":)j" + std::to_string(1577836800700LL + second * 1000LL) +
         "}]";
}

using Lines = std::vector<std::string>;

// A file of a normal survey: the system, its sensors, then seconds of data.
Lines surveyFile(int firstSecond, int seconds) {
  // Holds 3 description lines plus 2 data lines per second: surveyFile(0, 3) has 9 lines, and its
  // data lines are 4 to 9 counted from 1.
  Lines lines{kSystem, kSpectrometer, kGps};
  for (int s = firstSecond; s < firstSecond + seconds; ++s) {
    lines.push_back(gps(s));
    lines.push_back(spectrum(s));
  }
  return lines;
}

// Takes a by value and appends b, so expressions such as surveyFile(0, 2) + Lines{...} build a new
// file without changing either operand.
Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Aggregate filled positionally in cases(): after name and files, a third, fourth and fifth value
// set withTemplate, skipPaused and ignoreErrors in that order. Cases that leave them out read
// every line, skip paused spectra and report errors.
struct Case {
  const char* name;
  std::vector<Lines> files;
  bool withTemplate = false;
  bool skipPaused = true;
  bool ignoreErrors = false;
};

// What a run shows of its import: the project as a project file, the file
// number of each measurement, what it told and what it logged.
struct Outcome {
  // Text of projectText, so two projects compare by content rather than by identity.
  std::string project;
  std::vector<int32_t> fileNumbers;
  // Error messages and per-file "name: count" lines, interleaved in the order the callbacks fired;
  // the order is part of what must match.
  std::vector<std::string> told;
  std::string log;
  bool failed = false;

  // Compares every field, so EXPECT_EQ on two outcomes fails on any difference in project,
  // numbering, messages, log or failure.
  bool operator==(const Outcome& other) const {
    return project == other.project && fileNumbers == other.fileNumbers && told == other.told &&
           log == other.log && failed == other.failed;
  }
};

// Lets gtest print an Outcome when EXPECT_EQ fails: log first, then the messages, then the project
// text.
std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  out << outcome.log << "\n";
  for (const std::string& line : outcome.told) out << line << "\n";
  return out << outcome.project;
}

// Every record of the project in list order, numbered by position.
std::string projectText(TVeltanProject& project) {
  // Renumbers the records first, so ids in the text depend on list order only and match between
  // runs.
  project.reIndex();
  // Records go in a fixed order, one per line: system, DCF strings, sensors, units, quantities,
  // then measurements.
  std::string text;
  project.system().appendJSONString(text);
  for (const std::string& dcf : project.DCFStrings()) text += "\n" + dcf;
  for (const auto& sensor : project.sensors()) sensor->appendJSONString(text += "\n");
  for (const auto& unit : project.units()) unit->appendJSONString(text += "\n");
  for (const auto& quantity : project.quantities()) {
    quantity->appendJSONString(text += "\n");
    // Each quantity's line names its sensor and its unit's id, or "-" when it has no unit, so a
    // link to the wrong record shows up in the text.
    text += " of " + quantity->sensor()->eId() + " in " +
            (quantity->qUnit() != nullptr ? std::to_string(quantity->qUnit()->id()) : "-");
  }
  for (const auto& measurement : project.measurements()) measurement->appendJSONString(text += "\n");
  return text;
}

std::string logText(const TImportLog& log) {
  // Renders the calibration, the paused count and every pause time, then one line per file. Each
  // file line has its name, its line count, " aborted" when set, and each error message with its
  // count, e.g. "b.json 8, Unknown data x1".
  std::string text = "calibration " + log.calibration + ", paused " + std::to_string(log.spectraPaused) + ":";
  for (double pause : log.pauses) text += " " + std::to_string(pause);
  for (const TImportedFileLog& file : log.files) {
    text += "\n" + file.name + " " + std::to_string(file.lines) + (file.aborted ? " aborted" : "");
    for (const auto& [message, count] : file.errors) text += ", " + message + " x" + std::to_string(count);
  }
  return text;
}

// Uses a fresh parser for each call, so runs with different thread counts share only the files on
// disk. Waiting for threads lets the project, log and messages be read as soon as importFiles
// returns.
Outcome importWith(const Case& c, const std::vector<std::string>& paths, int32_t threads) {
  TOstraParser parser;
  Outcome outcome;
  parser.setWaitForThreads(true);
  parser.setThreadCount(threads);
  parser.setReadAheadBytes(0);  // every file, however small
  parser.setSkipPaused(c.skipPaused);
  parser.setIgnoreErrors(c.ignoreErrors);
  // The template synchronises on any eID matching SPECTRO_.* and keeps only sensors S and G as
  // given.
  if (c.withTemplate) {
    auto filter = std::make_unique<TImportTemplate>();
    filter->setSynchronizer("SPECTRO_.*");
    // The thermometer and the GPS's height are left out.
    EXPECT_TRUE(filter->sensorFromString(
        R"j(S={"classID":"Spectrometer","eID":"SPECTRO_\\d{4}","sensorConfig":{},"sensorMeasures":[{"measureLabel":"Spectrum","measureUnit":"cnts","measureUnitEx":"count(s)"},{"measureLabel":"Livetime","measureUnit":"s","measureUnitEx":"second(s)"}]})j"));
    EXPECT_TRUE(filter->sensorFromString(
        R"j(G={"classID":"GPS","eID":"GPS_1","sensorConfig":{},"sensorMeasures":[{"measureLabel":"Lat","measureUnit":"degree","measureUnitEx":"degree"}]})j"));
    parser.setTemplate(std::move(filter));
  }
  // The per-file message keeps only the text after the last '/'. When there is no '/', rfind gives
  // npos and npos + 1 wraps to 0, so the whole name is kept.
  parser.setOnError([&outcome](TOstraParser&, const std::string& msg, TErrorKind) { outcome.told.push_back(msg); });
  parser.setOnFileImported([&outcome](TOstraParser&, const std::string& file, int32_t measurements) {
    outcome.told.push_back(file.substr(file.rfind('/') + 1) + ": " + std::to_string(measurements));
  });
  for (const std::string& path : paths) parser.addFile(path);
  parser.importFiles();
  outcome.project = projectText(parser.veltanProject());
  // File numbers are kept apart from the project text, so a measurement assigned to another file
  // makes the outcomes differ.
  for (const auto& measurement : parser.veltanProject().measurements()) {
    outcome.fileNumbers.push_back(measurement->fileNr());
  }
  outcome.log = logText(parser.importLog());
  outcome.failed = parser.runFailed();
  return outcome;
}

// The files of a case, named after the running test: the tests run at once,
// each in a process of its own, and share the temporary folder.
std::vector<std::string> writeFiles(const Case& c) {
  // Names start with the running test's name, e.g. "MessagesKeepTheOrderOfTheFiles_0.json", which
  // later tests rely on when they expect messages.
  const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::vector<std::string> paths;
  for (size_t i = 0; i < c.files.size(); ++i) {
    const std::string path = ::testing::TempDir() + test + "_" + std::to_string(i) + ".json";
    std::ofstream out(path, std::ios::binary);
    // Every line ends with "\n"; an empty Lines gives an empty file.
    for (const std::string& line : c.files[i]) out << line << "\n";
    paths.push_back(path);
  }
  return paths;
}

std::vector<Case> cases() {
  // The first insert puts the fieldless object before spectrum(20). The second lands before
  // gps(21) because the first shifted the lines, so the file has 9 lines.
  Lines faulty = surveyFile(20, 2);
  faulty.insert(faulty.begin() + 4, "[{\"no\":1}]");
  faulty.insert(faulty.begin() + 6, "not json");
  Lines manyFaults = surveyFile(30, 1);
  // Adds 70000 unparsable lines; the case sets ignoreErrors, so they are counted but not reported
  // one by one.
  for (int i = 0; i < 70000; ++i) manyFaults.push_back("x");
  // Second 42's spectrum and fix lie between the stop and start markers, and second 43's spectrum
  // follows the start.
  Lines paused = surveyFile(40, 2) + Lines{kStop, spectrum(42), gps(42), kStart} + Lines{spectrum(43)};
  // Each case lists its files in import order. Positional bools after the files set withTemplate,
  // skipPaused and ignoreErrors, as in the two paused cases, where only the second keeps paused
  // spectra.
  return {
      {"a survey of files that each describe their sensors",
       {surveyFile(0, 3), surveyFile(3, 3), surveyFile(6, 3), surveyFile(9, 3), surveyFile(12, 3)}},
      {"later files without descriptions, data of sensors the first one describes",
       {surveyFile(0, 2), Lines{gps(2), spectrum(2)}, Lines{spectrum(3), kGps, gps(3)}}},
      {"a sensor first described by a later file, with units new and known",
       {surveyFile(0, 2), surveyFile(2, 1) + Lines{kThermometer, temperature(3)}, Lines{temperature(4)},
        Lines{kThermometer, temperature(5)}}},
      {"a later file describes a sensor with one measure more",
       {surveyFile(0, 2), Lines{kSpectrometerWithTemperature, warmSpectrum(2)}}},
      {"a later file describes a sensor with one measure less",
       {Lines{kSystem, kSpectrometerWithTemperature, warmSpectrum(0)}, Lines{kSpectrometer, warmSpectrum(1)}}},
      {"a later file's description fails half-way",
       {surveyFile(0, 2), Lines{kBrokenSpectrometer, kSpectrometer, spectrum(2)},
        Lines{kBrokenSpectrometer, kGps, gps(3)}}},
      {"a later file of another system stops there",
       {surveyFile(0, 2), Lines{kSystem, kSpectrometer, spectrum(2), kOtherSystem, spectrum(3)},
        Lines{kOtherSystem, kSpectrometer, spectrum(4)}, surveyFile(5, 1)}},
      {"the first system line comes from a later file",
       {Lines{kSpectrometer, spectrum(0)}, surveyFile(1, 1), Lines{kOtherSystem, kSpectrometer, spectrum(3)}}},
      {"line faults, a missing file, an empty file and calibrations",
       {Lines{kCalibration} + surveyFile(0, 2), faulty, Lines{}, Lines{kOtherCalibration, kCalibration} + surveyFile(3, 1),
        Lines{kCalibration}}},
      {"more faults than a file read ahead may keep", {surveyFile(0, 1), manyFaults, surveyFile(50, 1)}, false, true,
       true},
      {"paused stretches, skipped", {surveyFile(0, 2), paused, paused}, true},
      {"paused stretches, kept", {surveyFile(0, 2), paused, paused}, true, false},
      {"a template that leaves out a sensor and a measure",
       {surveyFile(0, 2) + Lines{kThermometer, temperature(2)}, surveyFile(3, 2) + Lines{temperature(5)},
        Lines{kThermometer, temperature(6), spacedSpectrum(6)}},
       true},
      {"other member orders and whitespace", {surveyFile(0, 2), Lines{kSpectrometer, spacedSpectrum(2)}}},
  };
}

// Files read ahead on other threads join the project in file order: the
// project, every message and the import's log are those of reading the files
// one after another, whether a file joins as read or is read again because
// the files before it change what it means.
TEST(FileImport, ReadingAheadGivesWhatReadingOneByOneGives) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> paths = writeFiles(c);
    // Chosen by the case's name: an unreadable path goes in as the third file, between the faulty
    // file and the empty one.
    if (std::string(c.name).find("missing file") != std::string::npos) {
      paths.insert(paths.begin() + 2, ::testing::TempDir() + "no_such_file.json");
    }
    const Outcome oneByOne = importWith(c, paths, 1);
    // Each case must import something, so equal outcomes are not just two empty imports.
    EXPECT_FALSE(oneByOne.fileNumbers.empty());
    // Both 2 and 4 threads are compared with the single-thread run, which is the reference.
    for (const int32_t threads : {2, 4}) {
      SCOPED_TRACE(threads);
      EXPECT_EQ(importWith(c, paths, threads), oneByOne);
    }
  }
}

// The messages of a file read ahead wait for the files before it.
TEST(FileImport, MessagesKeepTheOrderOfTheFiles) {
  Case c{"faults in every file", {}};
  for (int i = 0; i < 6; ++i) c.files.push_back(surveyFile(i * 10, 3) + Lines{"broken " + std::to_string(i)});
  const std::vector<std::string> paths = writeFiles(c);
  const Outcome outcome = importWith(c, paths, 4);
  std::vector<std::string> expected;
  for (int i = 0; i < 6; ++i) {
    const std::string file = "MessagesKeepTheOrderOfTheFiles_" + std::to_string(i) + ".json";
    expected.push_back("Invalid data on line 10 of file " + file + ".");
    expected.push_back(file + ": 6");
  }
  EXPECT_EQ(outcome.told, expected);
}

// A file's errors come before the progress that says it is done, however
// small it is (its reader takes it whole with its first line), and whether
// it is read in its place or ahead on another thread.
TEST(FileImport, AFilesErrorsComeBeforeTheProgressThatEndsIt) {
  Case c{"the second file is enciphered from its second line on", {}};
  // The first file is plain and raises no message, so the encrypted second file's message must be
  // the first thing told.
  c.files.push_back(surveyFile(0, 3));
  // Only the first line of the second file is plain; the calibration after it is enciphered with
  // kCipherKeys[0].
  c.files.push_back(Lines{kSystem, encryptText(kCalibration, kCipherKeys[0])} + surveyFile(3, 3));
  const std::vector<std::string> paths = writeFiles(c);
  for (const int32_t threads : {1, 2}) {
    SCOPED_TRACE(threads);
    TOstraParser parser;
    parser.setWaitForThreads(true);
    parser.setThreadCount(threads);
    parser.setReadAheadBytes(0);
    std::vector<std::string> told;
    parser.setOnError([&told](TOstraParser&, const std::string& msg, TErrorKind) { told.push_back(msg); });
    // Only progress of exactly 1.0 is recorded as "done", so an error told after completion would
    // come after "done".
    parser.setOnProgress([&told](TOstraParser&, float progress) {
      if (progress == 1.0f) told.push_back("done");
    });
    for (const std::string& path : paths) parser.addFile(path);
    parser.importFiles();
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.front(), "The file AFilesErrorsComeBeforeTheProgressThatEndsIt_1.json is encrypted and will be "
                            "skipped.");
  }
}

}  // namespace
}  // namespace ostra
