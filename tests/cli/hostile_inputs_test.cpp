// Every hostile data file the tests and the fuzzers' seeds hold, converted to
// all six outputs at once: the run ends with status 0 or 1, and whatever it
// writes reads as what it claims to be (a GeoJSON file is strict JSON, the
// report a closed page). The sanitizer build runs the same cases.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/cli_test_support.h"
#include "util/json.h"
#include "util/read_file.h"

namespace ostra {
namespace {

using testing_support::freshOutputDir;
using testing_support::Outcome;
using testing_support::runFrontEnd;

namespace fs = std::filesystem;

const std::string kFixtures = std::string(OSTRA_FIXTURES_DIR) + "/";
const char* const kOutputs[] = {"x.csv", "x.gpx", "x.dvp", "x.gsf", "x.geojson", "x.html"};

using testing::readFile;

// The data files of the fixtures and of the importer fuzzer's seeds.
std::vector<std::string> hostileFiles() {
  std::vector<std::string> files;
  for (const std::string& folder : {kFixtures + "cli", kFixtures + "import", kFixtures + "import/fuzz",
                                   kFixtures + "../../fuzz/corpus/importer_fuzzer"}) {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (entry.is_regular_file() && name.find(".sha256") == std::string::npos &&
          name.find(".parser") == std::string::npos) {
        files.push_back(entry.path().string());
      }
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> allOutputsOf(const std::string& file, const std::string& dir) {
  std::vector<std::string> arguments = {file, "-q", "-o"};
  for (const char* output : kOutputs) arguments.push_back(dir + output);
  return arguments;
}

void expectReadableOutputs(const std::string& dir, const std::string& file) {
  if (fs::exists(dir + "x.geojson")) {
    json::Document doc;
    EXPECT_TRUE(json::parse(readFile(dir + "x.geojson"), doc)) << file << ": the GeoJSON file is no JSON text";
  }
  if (fs::exists(dir + "x.html")) {
    const std::string page = readFile(dir + "x.html");
    const std::string end = "</body></html>\n";
    EXPECT_TRUE(page.size() >= end.size() && page.compare(page.size() - end.size(), end.size(), end) == 0)
        << file << ": the report is not a closed page";
    for (const char* broken : {"nan", "inf"}) {
      EXPECT_EQ(page.find(std::string("=\"") + broken), std::string::npos) << file << " draws " << broken;
    }
  }
}

TEST(HostileInputs, EveryOutputOfEveryHostileFileIsWrittenWholeOrRefused) {
  const std::vector<std::string> files = hostileFiles();
  ASSERT_FALSE(files.empty());
  for (const std::string& file : files) {
    const std::string dir = freshOutputDir("hostile");
    const Outcome result = runFrontEnd(allOutputsOf(file, dir));
    EXPECT_TRUE(result.status == 0 || result.status == 1) << file << ": status " << result.status;
    expectReadableOutputs(dir, file);
  }
}

// A clock repaired from GPS dates of ±1e308 ms puts every spectrum beyond any
// calendar date: the report's charts once looped for ever over such points.
// Now the report says what it left out, and the GeoJSON file has no time text
// for a time that has no date.
TEST(HostileInputs, TimeStampsBeyondAnyCalendarDateEndTheRunWithEveryOutput) {
  const std::string dir = freshOutputDir("absurd_clock");
  const Outcome result = runFrontEnd(allOutputsOf(kFixtures + "cli/absurd_clock.json", dir));
  // The file carries no calibration, so the GSF export alone is refused.
  EXPECT_EQ(result.status, 1) << result.output;
  expectReadableOutputs(dir, "absurd_clock.json");
  const std::string page = readFile(dir + "x.html");
  EXPECT_NE(page.find("6 points lie outside the range this chart can draw"), std::string::npos);
  EXPECT_NE(page.find("beyond any calendar date</td>"), std::string::npos);
  EXPECT_NE(readFile(dir + "x.geojson").find("\"time\":null"), std::string::npos);
}

}  // namespace
}  // namespace ostra
