// The GSF export of a whole run, on a survey written by the sample-survey
// generator (ostra_survey_gen --spectra 90 --channels 1024 --files 1
// --seed 3 --template survey.parser), whose true_gain.csv holds the gain
// every spectrum was drawn with.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_test_support.h"
#include "cli/front_end.h"
#include "gammatools/gamma_spectra.h"
#include "gammatools/gsf.h"
#include "gammatools/memory_stream.h"
#include "model/record_measurement.h"
#include "util/json.h"

namespace ostra {
namespace {

using testing_support::freshOutputDir;
using testing_support::Outcome;
using testing_support::runFrontEnd;

namespace fs = std::filesystem;

const std::string kSurvey = std::string(OSTRA_FIXTURES_DIR) + "/gsf/";
constexpr size_t kSpectra = 90;



// Reads the whole file as raw bytes; the braced argument is a default-constructed stream iterator,
// which marks the end of input, so a missing file gives an empty vector.
std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Converts the fixture survey with its parser into `output`, adding "-q" unless `quiet` is false;
// the other tests pass the same input and parser arguments to the front end themselves.
Outcome exportSurvey(const std::string& output, bool quiet = true) {
  std::vector<std::string> arguments = {kSurvey + "survey_001.json", "-t", kSurvey + "survey.parser", "-o", output};
  if (quiet) arguments.push_back("-q");
  return runFrontEnd(arguments);
}

// The generator's true gain of each spectrum, by its "vT".
std::map<int64_t, double> trueGains() {
  // The first line is a heading and each later line is "vT,gain"; a repeated vT keeps the later
  // gain.
  std::ifstream in(kSurvey + "true_gain.csv");
  std::string line;
  std::getline(in, line);  // heading
  // The map keeps the gains sorted by vT, and the tests walk it in step with the GSF rows, so the
  // rows must come out in time order.
  std::map<int64_t, double> gains;
  while (std::getline(in, line)) {
    const size_t comma = line.find(',');
    gains[std::stoll(line.substr(0, comma))] = std::stod(line.substr(comma + 1));
  }
  return gains;
}

// Parses a whole GSF file from memory.
std::unique_ptr<TGSF> readGSF(const std::vector<uint8_t>& bytes) {
  auto gsf = std::make_unique<TGSF>();
  TMemoryStream stream(bytes);
  gsf->serializeFromStream(stream);
  // The reader must consume every byte, so output bytes that the reader does not consume fail the
  // calling test.
  EXPECT_EQ(stream.position(), stream.size());
  return gsf;
}

// The file with the date-times of its log events zeroed: the sections
// before the log are skipped by their own readers.
std::vector<uint8_t> withoutLogTimes(std::vector<uint8_t> bytes) {
  TMemoryStream stream(bytes);
  TMPA table;
  table.serializeFromStream(stream);
  // Skips a fixed-size run of bytes between the first table and the spectra; each skip here must
  // follow the writer's layout exactly, or the zeroing below lands on the wrong bytes.
  stream.skip(12 + 3 * 1200);
  TGammaSpectra spectra;
  spectra.serializeFromStream(stream);
  table.serializeFromStream(stream);  // the output table
  // Four bytes come before the count of log events.
  stream.skip(4);
  const int32_t events = stream.readInt32();
  for (int32_t e = 0; e < events; ++e) {
    // Each event begins with its 8-byte date-time, zeroed in the returned vector at the position
    // the stream has reached; after it come 4 more bytes and two fields, each prefixed by its
    // int32 length.
    std::fill_n(bytes.begin() + stream.position(), 8, 0);
    stream.skip(8 + 4);
    stream.skip(stream.readInt32());
    stream.skip(stream.readInt32());
  }
  return bytes;
}

TEST(GSFExport, AWholeRunWritesEverySpectrumWithItsGainAndTheCalibration) {
  const std::string dir = freshOutputDir("gsf_survey");
  const Outcome outcome = exportSurvey(dir + "survey.gsf");
  ASSERT_EQ(outcome.status, 0) << outcome.output;
  const std::unique_ptr<TGSF> gsf = readGSF(readBytes(dir + "survey.gsf"));

  // The column order of the file; Stab, the gain, comes last, which the loop below uses through
  // cols() - 1.
  EXPECT_THAT(gsf->getHeaders(),
              ::testing::ElementsAre("Spectrum No", "Timestamp", "Spectrum", "Livetime", "Realtime", "Date", "Lat",
                                     "Lon", "Height", "HeightMSL", "noSat", "hDOP", "Stab"));
  ASSERT_EQ(gsf->rows(), static_cast<int32_t>(kSpectra));
  ASSERT_EQ(gsf->getSpectra().count(), static_cast<int32_t>(kSpectra));
  EXPECT_EQ(gsf->tags().size(), kSpectra);
  EXPECT_EQ(gsf->gammaTools().detectorID(), "NaI-3x3-2716");
  // The survey was generated with 1024 channels, yet the file must hold 512 per spectrum.
  EXPECT_EQ(gsf->gammaTools().getMCAchannels(), 512);
  EXPECT_EQ(gsf->gammaTools().getNoOfSS(), 4);
  EXPECT_EQ(gsf->getOutput().getHeaders(), gsf->getheadersIncludingFitResults());

  const std::map<int64_t, double> gains = trueGains();
  ASSERT_EQ(gains.size(), kSpectra);
  const int32_t stab = gsf->cols() - 1;
  auto gain = gains.begin();
  size_t accepted = 0;
  // Row r pairs with the r-th smallest vT: column 0 holds r and column 1 the timestamp converted
  // from that vT, which the spectrum must also carry.
  for (int32_t r = 0; r < gsf->rows(); ++r, ++gain) {
    const TGammaSpectrum& spectrum = gsf->spectrum(r);
    EXPECT_EQ(gsf->value(0, r), r);
    EXPECT_NEAR(gsf->value(1, r), timestampFromUnixMs(gain->first), 1e-9) << r;
    EXPECT_EQ(spectrum.timeStamp(), gsf->value(1, r)) << r;
    EXPECT_EQ(spectrum.getLength(), 512) << r;
    EXPECT_GT(spectrum.liveTime(), 0.9f) << r;
    EXPECT_EQ(gsf->value(stab, r), spectrum.a1()) << r;
    // A row without a valid stabilisation skips the gain check, but the final count requires all
    // 90 to be valid, each within 0.002 of its true gain.
    if (!spectrum.stabValid()) continue;
    ++accepted;
    EXPECT_NEAR(spectrum.a1(), gain->second, 0.002) << r;
  }
  EXPECT_EQ(accepted, kSpectra);
}

TEST(GSFExport, TwoRunsWriteTheSameBytesBesidesTheLogTimes) {
  const std::string dir = freshOutputDir("gsf_twice");
  ASSERT_EQ(exportSurvey(dir + "first.gsf").status, 0);
  ASSERT_EQ(exportSurvey(dir + "second.gsf").status, 0);
  const std::vector<uint8_t> first = readBytes(dir + "first.gsf");
  // 90 spectra × 512 channels × 4 bytes is 184320 bytes, a floor the file must exceed for the
  // comparison to mean anything.
  ASSERT_GT(first.size(), kSpectra * 512 * 4);
  // Only the log events' date-times may differ between two runs; any other differing byte fails.
  EXPECT_TRUE(withoutLogTimes(first) == withoutLogTimes(readBytes(dir + "second.gsf")));
}

// The survey with spectrum `index` (0 for the first) replaced by one of
// 1e15 counts in every channel, written into `dir`.
std::string surveyWithAbsurdSpectrum(const std::string& dir, int index) {
  std::ifstream in(kSurvey + "survey_001.json");
  std::ofstream out(dir + "survey_001.json");
  const std::string spectrumLine = "[{\"eID\":\"SPECTRO_2716\",\"v\":";
  const std::string channelsKey = "\"Spectrum\":[";
  int seen = 0;
  for (std::string line; std::getline(in, line);) {
    // rfind at position 0 tests the prefix, and the post-increment counts only spectrum lines, so
    // index 0 picks the first of them.
    if (line.rfind(spectrumLine, 0) == 0 && seen++ == index) {
      // The text between "Spectrum":[ and the next ] becomes 1024 values, the generator's channel
      // count.
      const size_t first = line.find(channelsKey) + channelsKey.size();
      const size_t end = line.find(']', first);
      std::string channels = "1e15";
      for (int k = 1; k < 1024; ++k) channels += ",1e15";
      line.replace(first, end - first, channels);
    }
    out << line << '\n';
  }
  return dir + "survey_001.json";
}

TEST(GSFExport, ASpectrumThatBreaksTheFitCostsItsBlockItsGainButNotTheFile) {
  const std::string dir = freshOutputDir("gsf_absurd");
  constexpr int32_t kAbsurd = 38;
  const Outcome outcome = runFrontEnd({surveyWithAbsurdSpectrum(dir, kAbsurd), "-t", kSurvey + "survey.parser", "-o",
                                       dir + "survey.gsf"});
  const std::string reported = "Error: Re-stabilisation failed for spectra 0 to ";
  ASSERT_THAT(outcome.output, ::testing::HasSubstr(reported));
  EXPECT_EQ(outcome.status, 0);  // bad input, reported: the file is complete
  // The first and last occurrence coincide only when the message appears exactly once.
  EXPECT_EQ(outcome.output.find(reported), outcome.output.rfind(reported));  // one block, one report
  ASSERT_TRUE(fs::exists(dir + "survey.gsf"));
  const std::unique_ptr<TGSF> gsf = readGSF(readBytes(dir + "survey.gsf"));
  ASSERT_EQ(gsf->rows(), static_cast<int32_t>(kSpectra));

  // The first block holds the absurd spectrum: tagged, at the calibration's gain.
  int32_t failed = 0;
  while (failed < gsf->rows() && !gsf->spectrum(failed).stabValid()) ++failed;
  // The leading run of unstabilised rows is the failed block; it must reach past row 38, and the
  // report must name its last row, failed - 1, followed by a semicolon.
  EXPECT_GT(failed, kAbsurd);
  EXPECT_THAT(outcome.output, ::testing::HasSubstr(reported + std::to_string(failed - 1) + ";"));
  const std::map<int64_t, double> gains = trueGains();
  auto gain = gains.begin();
  for (int32_t r = 0; r < gsf->rows(); ++r, ++gain) {
    // Rows in the failed block carry the failure tag and the calibration's gain; every later row
    // is stabilised near its true gain.
    if (r < failed) {
      EXPECT_EQ(gsf->tags()[r].reason, TGSF::kStabilizationFailed) << r;
      EXPECT_EQ(gsf->spectrum(r).a1(), gsf->gammaTools().getA1()) << r;
    } else {
      EXPECT_TRUE(gsf->spectrum(r).stabValid()) << r;
      EXPECT_NEAR(gsf->spectrum(r).a1(), gain->second, 0.002) << r;
    }
  }
}

// The GSF file, the GeoJSON layer and the report share one re-stabilisation:
// its failed block is reported once, and every output shows the same gains.
TEST(GSFExport, EveryOutputOfARunSharesOneRestabilisation) {
  const std::string dir = freshOutputDir("gsf_shared");
  const Outcome outcome = runFrontEnd({surveyWithAbsurdSpectrum(dir, 38), "-t", kSurvey + "survey.parser", "-o",
                                       dir + "survey.gsf", dir + "survey.geojson", dir + "survey.html"});
  const std::string reported = "Error: Re-stabilisation failed for spectra 0 to ";
  ASSERT_THAT(outcome.output, ::testing::HasSubstr(reported));
  EXPECT_EQ(outcome.output.find(reported), outcome.output.rfind(reported));
  EXPECT_EQ(outcome.status, 0);
  const std::unique_ptr<TGSF> gsf = readGSF(readBytes(dir + "survey.gsf"));
  json::Document layer;
  const std::vector<uint8_t> layerBytes = readBytes(dir + "survey.geojson");
  ASSERT_TRUE(json::parse(std::string(layerBytes.begin(), layerBytes.end()), layer));
  const json::Value& features = layer["features"];
  // One feature per GSF row, in the same order.
  ASSERT_EQ(static_cast<int32_t>(features.Size()), gsf->rows());
  for (int32_t r = 0; r < gsf->rows(); ++r) {
    // The layer's Stab must equal the file's a1 exactly, which holds when both outputs take their
    // gains from one stabilisation.
    EXPECT_EQ(features[static_cast<rapidjson::SizeType>(r)]["properties"]["Stab"].GetDouble(),
              static_cast<double>(gsf->spectrum(r).a1()))
        << r;
  }
  const std::vector<uint8_t> page = readBytes(dir + "survey.html");
  EXPECT_THAT(std::string(page.begin(), page.end()), ::testing::HasSubstr("</html>"));
}

TEST(GSFExport, AFileThatCannotBeWrittenFailsTheRun) {
  // A folder in the file's place.
  const std::string dir = freshOutputDir("gsf_unwritable");
  // A directory at the output path makes opening the file fail.
  fs::create_directory(dir + "survey.gsf");
  const Outcome outcome = runFrontEnd({kSurvey + "survey_001.json", "-t", kSurvey + "survey.parser", "-o",
                                       dir + "survey.gsf", dir + "after.geojson"});
  // The run ends with status 1 and names the file, yet the GeoJSON output listed after it is still
  // written.
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.output, ::testing::HasSubstr("Writing to file survey.gsf failed."));
  // The file held the run's spectra while it failed; the output after it
  // still finds every one of them.
  ASSERT_EQ(exportSurvey(dir + "alone.geojson").status, 0);
  // Byte equality with a GeoJSON exported alone shows that the failed GSF write left the run's
  // spectra unchanged for the outputs after it.
  EXPECT_EQ(readBytes(dir + "after.geojson"), readBytes(dir + "alone.geojson"));
}

}  // namespace
}  // namespace ostra
