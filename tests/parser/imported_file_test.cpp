/*
 * Checks that a parser given the records another parser already read from the first file gives the
 * same outcome as reading that file again. The first parser reads file 0 alone and yields a
 * default template and its imported file; the second parser reads both files with that template,
 * with or without the taken-over records. Errors, per-file counts and the project text must match
 * in both ways. A second test gives the taken-over records to a parser whose list lacks their file
 * and checks that none of them appear.
 */
#include "parser/imported_file.h"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "parser/ostra_parser.h"

namespace ostra {
namespace {

// The ofstream is a temporary, so the text is flushed and the file closed when the statement ends;
// any earlier file of the same name is replaced.
std::string writeFile(const std::string& name, const std::string& text) {
  const std::string path = ::testing::TempDir() + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// A first file whose unfiltered reading differs from a filtered one in every
// way the take-over must undo: a silent sensor (left out of the default
// template) whose description names the unit "m" before any other, a sensor
// that delivers only while paused, a sensor that never describes itself, and
// a repeated description.
const char kFirstFile[] =
    R"j([{"Hostname":"ostra-17","DorvakID":"DV-0042","objectVersion":1.0,"CarrierVersion":"3.1","PSUVersion":"1.4"}])j"
    "\n"
    R"j([{"classID":"Depth","eID":"DEPTH_9","sensorConfig":{},"sensorMeasures":[{"measureLabel":"Depth","measureUnit":"m","measureUnitEx":"meter"}]}])j"
    "\n"
    R"j([{"classID":"Spectrometer","eID":"SPECTRO_2878","sensorConfig":{},"sensorMeasures":[{"measureLabel":"Spectrum","measureType":"array","measureUnit":"cnts","measureUnitEx":"count(s)"},{"measureLabel":"Livetime","measureUnit":"s","measureUnitEx":"second(s)"}]}])j"
    "\n"
    R"j([{"classID":"GPS","eID":"GPS_external","sensorConfig":{},"sensorMeasures":[{"measureLabel":"Lat","measureUnit":"degree","measureUnitEx":"degree"},{"measureLabel":"Height","measureUnit":"m","measureUnitEx":"meter"}]}])j"
    "\n"
    R"j([{"classID":"Thermometer","eID":"TEMP_1","sensorConfig":{},"sensorMeasures":[{"measureLabel":"T","measureUnit":"C","measureUnitEx":"Celsius"}]}])j"
    "\n"
    R"j([{"classID":"GPS","eID":"GPS_external","sensorConfig":{},"sensorMeasures":[{"measureLabel":"Other"}]}])j"
    "\n"
    R"j([{"dcf_name":"x","encrypted_dcf_string":"{}"}])j"
    "\n"
    R"j([{"eID":"GPS_external","v":{"Lat":52.1,"Height":3},"vT":1577836799800}])j"
    "\n"
    R"j([{"eID":"SPECTRO_2878","v":{"Spectrum":[1,2,3],"Livetime":0.98},"vT":1577836800000}])j"
    "\n"
    R"j([{"eID":"MARKER","v":{"type":"startStop","value":"stop"},"vT":1577836800100}])j"
    "\n"
    R"j([{"eID":"TEMP_1","v":{"T":21.5},"vT":1577836800200}])j"
    "\n"
    R"j([{"eID":"SPECTRO_2878","v":{"Spectrum":[4,5,6],"Livetime":0.97},"vT":1577836800300}])j"
    "\n"
    R"j([{"eID":"MARKER","v":{"type":"startStop","value":"start"},"vT":1577836800400}])j"
    "\n"
    R"j([{"eID":"GPS_external","v":{"Lat":52.2,"Height":4},"vT":1577836800500}])j"
    "\n"
    R"j([{"eID":"SPECTRO_2878","v":{"Spectrum":[7,8,9],"Livetime":0.96},"vT":1577836801000}])j"
    "\n";

// Describes the spectrometer again without units, then gives one spectrum and one reading of
// TEMP_1, which this file never describes.
const char kSecondFile[] =
    R"j([{"classID":"Spectrometer","eID":"SPECTRO_2878","sensorConfig":{},"sensorMeasures":[{"measureLabel":"Spectrum","measureType":"array"},{"measureLabel":"Livetime"}]}])j"
    "\n"
    R"j([{"eID":"SPECTRO_2878","v":{"Spectrum":[1,1,1],"Livetime":1},"vT":1577836802000}])j"
    "\n"
    R"j([{"eID":"TEMP_1","v":{"T":22},"vT":1577836802100}])j"
    "\n";

// Everything a run's outputs can show of a project, records linked by ids.
std::vector<std::string> textsOf(TVeltanProject& project) {
  // Renumbers first so ids depend only on list order. Each measurement's text is prefixed by its
  // file number, so records moved to another file also differ.
  project.reIndex();
  std::vector<std::string> texts{project.system().asJSONString()};
  for (const std::string& dcf : project.DCFStrings()) texts.push_back(dcf);
  for (const auto& unit : project.units()) texts.push_back(unit->asJSONString());
  for (const auto& sensor : project.sensors()) texts.push_back(sensor->asJSONString());
  for (const auto& quantity : project.quantities()) texts.push_back(quantity->asJSONString());
  for (const auto& m : project.measurements())
    texts.push_back(std::to_string(m->fileNr()) + m->asJSONString());
  return texts;
}

// What both ways of importing must agree on: error messages, per-file measurement counts and
// project texts.
struct ImportRun {
  std::vector<std::string> errors;
  std::vector<int32_t> imported;
  std::vector<std::string> texts;
};

// The first file read on its own, as the default template is derived; then
// both files read with that template, taking up the first file's records
// or reading it again.
ImportRun importBoth(const std::vector<std::string>& files, bool skipPaused, bool takeUp) {
  // Reads the first file with paused lines kept, so its records and template cover everything the
  // file holds.
  TOstraParser first;
  first.addFile(files[0]);
  first.setSkipPaused(false);
  first.setWaitForThreads(true);
  first.importFiles();

  ImportRun run;
  TOstraParser parser;
  parser.setWaitForThreads(true);
  parser.setSkipPaused(skipPaused);
  parser.setTemplate(first.createDefaultTemplate());
  // The only difference between the two runs compared: with takeUp, the second parser gets the
  // first file's records instead of reading that file again.
  if (takeUp) parser.setImportedFile(first.takeImportedFile());
  parser.setOnError([&run](TOstraParser&, const std::string& msg, TErrorKind) { run.errors.push_back(msg); });
  parser.setOnFileImported(
      [&run](TOstraParser&, const std::string&, int32_t n) { run.imported.push_back(n); });
  for (const std::string& file : files) parser.addFile(file);
  parser.importFiles();
  run.texts = textsOf(parser.veltanProject());
  return run;
}

TEST(ImportedFile, TakingUpTheFirstFileGivesWhatReadingItAgainGives) {
  // Adds one more spectrum line whose Spectrum is a string and whose vT is 1, so the first file
  // also brings an error.
  const std::string bad = std::string(kFirstFile) +
                          R"j([{"eID":"SPECTRO_2878","v":{"Spectrum":"x"},"vT":1}])j"
                          "\n";
  const std::vector<std::vector<std::string>> runs = {
      {writeFile("first.json", kFirstFile), writeFile("second.json", kSecondFile)},
      {writeFile("first_with_error.json", bad), writeFile("second.json", kSecondFile)},
  };
  for (const auto& files : runs) {
    // Both settings are tried, since the first file was read with paused lines kept and the second
    // parser may skip them.
    for (bool skipPaused : {true, false}) {
      SCOPED_TRACE(files[0] + (skipPaused ? " skipping paused lines" : " with paused lines"));
      const ImportRun reread = importBoth(files, skipPaused, false);
      const ImportRun takenUp = importBoth(files, skipPaused, true);
      EXPECT_EQ(takenUp.errors, reread.errors);
      EXPECT_EQ(takenUp.imported, reread.imported);
      EXPECT_EQ(takenUp.texts, reread.texts);
    }
  }
}

TEST(ImportedFile, IsTakenUpOnlyForTheFileItHolds) {
  const std::string a = writeFile("a_only.json", kFirstFile);
  const std::string b = writeFile("b_only.json", kSecondFile);
  TOstraParser first;
  first.addFile(a);
  first.setSkipPaused(false);
  first.setWaitForThreads(true);
  first.importFiles();
  TOstraParser parser;
  parser.setWaitForThreads(true);
  parser.setTemplate(first.createDefaultTemplate());
  // The records belong to a_only.json, but only b_only.json is in the list.
  parser.setImportedFile(first.takeImportedFile());
  parser.addFile(b);
  parser.importFiles();
  EXPECT_EQ(parser.veltanProject().system().hostName(), "");  // a.json's system line is not in b.json
  // The count matches b_only.json alone, so none of a_only.json's measurements were added.
  EXPECT_EQ(parser.veltanProject().measurements().size(), 1u);
}

}  // namespace
}  // namespace ostra
