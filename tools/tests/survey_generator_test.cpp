#include "survey_gen/survey_generator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "gammatools/text_cipher.h"
#include "survey_gen/calibration_text.h"
#include "survey_gen/flight_model.h"
#include "util/error.h"
#include "util/json.h"
#include "util/read_file.h"

namespace ostra {
namespace {

namespace fs = std::filesystem;

std::string folderFor(const std::string& name) {
  const std::string path = ::testing::TempDir() + "survey_gen_" + name;
  fs::remove_all(path);
  return path;
}

using testing::readFile;

std::vector<std::string> readLines(const fs::path& path) {
  std::vector<std::string> lines;
  std::istringstream in(readFile(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The values of a "timestamp_ms,value" truth file after its header `header`,
// with their timestamps.
std::vector<std::pair<int64_t, double>> readTruth(const fs::path& path, const std::string& header) {
  const std::vector<std::string> lines = readLines(path);
  EXPECT_EQ(lines.at(0), header) << path;
  std::vector<std::pair<int64_t, double>> rows;
  for (size_t i = 1; i < lines.size(); ++i) {
    const size_t comma = lines[i].find(',');
    rows.emplace_back(std::stoll(lines[i].substr(0, comma)), std::stod(lines[i].substr(comma + 1)));
  }
  return rows;
}

// The object inside a data-file line.
json::Document item(const std::string& line) {
  json::Document doc;
  EXPECT_TRUE(json::parse(line, doc)) << line.substr(0, 200);
  EXPECT_TRUE(doc.IsArray() && doc.Size() == 1) << line.substr(0, 200);
  json::Document object;
  object.CopyFrom(doc[0], object.GetAllocator());
  return object;
}

SurveyOptions options(const std::string& folder, int spectra, int channels, int files, uint64_t seed) {
  SurveyOptions o;
  o.outputDir = folder;
  o.spectra = spectra;
  o.channels = channels;
  o.files = files;
  o.seed = seed;
  return o;
}

struct Spectrum {
  int64_t time;
  double liveTime;
  std::vector<double> counts;
  std::optional<double> cosmics;  // counts above the last channel, airborne surveys only
};

struct Recording {
  std::vector<Spectrum> spectra;
  std::vector<std::pair<double, double>> positions;  // latitude, longitude
  std::vector<double> heights;                       // above the ground, of every fix
  std::vector<std::string> spectrometerMeasures;     // labels, in order
  int depthReadings = 0;
  std::vector<std::string> markers;
  std::string dcf;  // enciphered calibration text
};

// Reads a data file, checking the layout every file must have.
Recording readRecording(const fs::path& path) {
  Recording r;
  const std::vector<std::string> lines = readLines(path);
  EXPECT_TRUE(json::find(item(lines.at(0)), "Hostname"));
  size_t i = 1;
  std::vector<std::string> classes;
  for (; i < lines.size() && json::find(item(lines[i]), "classID"); ++i) {
    const json::Document sensor = item(lines[i]);
    classes.push_back(json::toText(json::require(sensor, "classID")));
    if (classes.back() != "Spectrometer") continue;
    for (const json::Value& q : json::require(sensor, "sensorMeasures").GetArray()) {
      r.spectrometerMeasures.push_back(json::toText(json::require(q, "measureLabel")));
    }
  }
  EXPECT_GE(classes.size(), 2u);
  EXPECT_EQ(classes.at(0), "Spectrometer");
  EXPECT_EQ(classes.at(1), "GPS");
  r.dcf = json::toText(json::require(item(lines.at(i++)), "encrypted_dcf_string"));
  int64_t last = 0;
  for (; i < lines.size(); ++i) {
    const json::Document m = item(lines[i]);
    const int64_t time = json::toInt64(json::require(m, "vT"));
    EXPECT_GE(time, last) << "line " << i + 1;
    last = time;
    const std::string eId = json::toText(json::require(m, "eID"));
    const json::Value& v = json::require(m, "v");
    if (eId == "MARKER") {
      r.markers.push_back(json::toText(json::require(v, "value")));
    } else if (eId == "GPS_external") {
      r.positions.emplace_back(json::toDouble(json::require(v, "Lat")),
                               json::toDouble(json::require(v, "Lon")));
      EXPECT_EQ(json::toInt64(json::require(v, "Date")) % 200, 0);
      r.heights.push_back(json::toDouble(json::require(v, "Height")));
    } else if (eId.rfind("DEPTH_", 0) == 0) {
      ++r.depthReadings;
    } else {
      EXPECT_EQ(eId, "SPECTRO_2716");
      const double live = json::toDouble(json::require(v, "Livetime"));
      const double real = json::toDouble(json::require(v, "Realtime"));
      EXPECT_LT(live, real);
      EXPECT_NEAR(real, 1.0, 0.01);
      Spectrum s{time, live, {}, std::nullopt};
      for (const json::Value& c : json::require(v, "Spectrum").GetArray())
        s.counts.push_back(json::toInt32(c));
      if (const json::Value* cosmics = json::find(v, "Cosmics")) s.cosmics = json::toDouble(*cosmics);
      r.spectra.push_back(std::move(s));
    }
  }
  return r;
}

TEST(SurveyGenerator, WritesRecordingsOfAllSensorsInTimeOrder) {
  const std::string folder = folderFor("layout");
  SurveyOptions o = options(folder, 400, 512, 3, 9);
  o.depthSensor = true;
  SurveyGenerator(o).run();
  EXPECT_FALSE(fs::exists(fs::path(folder) / "survey_004.json"));

  const std::vector<std::string> gains = readLines(fs::path(folder) / "true_gain.csv");
  ASSERT_EQ(gains.size(), 401u);
  EXPECT_EQ(gains[0], "timestamp_ms,a1");
  size_t row = 1;
  std::vector<std::string> markers;
  for (int f = 0; f < 3; ++f) {
    const Recording r = readRecording(fs::path(folder) / SurveyGenerator::dataFileName(f));
    EXPECT_NEAR(r.spectra.size(), 133.3, 1.0);
    EXPECT_NEAR(r.positions.size(), 5.0 * r.spectra.size(), 3.0);
    for (size_t i = 1; i < r.positions.size(); ++i) {  // 2 m/s plus GPS noise, every 200 ms
      const double north = (r.positions[i].first - r.positions[i - 1].first) * 111320.0;
      const double east = (r.positions[i].second - r.positions[i - 1].second) * 111320.0 * 0.6155;
      ASSERT_LT(std::hypot(north, east), 1.0) << "fix " << i;
    }
    EXPECT_NEAR(r.depthReadings, r.spectra.size(), 1.0);
    for (const Spectrum& s : r.spectra) {
      ASSERT_EQ(s.counts.size(), 512u);
      ASSERT_LT(row, gains.size());
      const std::string& g = gains[row++];
      EXPECT_EQ(g.substr(0, g.find(',')), std::to_string(s.time));
      const double a1 = std::stod(g.substr(g.find(',') + 1));
      EXPECT_NEAR(a1, SurveyScene::kNominalGain, SurveyScene::kNominalGain * SurveyScene::kMaxGainDrift);
    }
    markers.insert(markers.end(), r.markers.begin(), r.markers.end());
  }
  // Pauses around the turns; none carries over into the next recording.
  ASSERT_FALSE(markers.empty());
  for (size_t i = 0; i < markers.size(); ++i) EXPECT_EQ(markers[i], i % 2 == 0 ? "stop" : "start");
}

// The parsed calibration text of a data file.
json::Document readCalibration(const Recording& r) {
  json::Document dcf;
  EXPECT_TRUE(json::parse(decryptText(r.dcf, kStartKey), dcf));
  EXPECT_TRUE(dcf.IsObject());
  return dcf;
}

TEST(SurveyGenerator, CalibrationCarriesTheModelsStandardSpectra) {
  const SpectrumModel model;
  struct Case {
    bool radon;
    int standards;
  };
  for (const Case& c : {Case{false, 4}, Case{true, 5}}) {
    SCOPED_TRACE(c.radon ? "with radon" : "without radon");
    SurveyOptions o = options(folderFor(c.radon ? "calibration_radon" : "calibration"), 5, 1024, 1, 3);
    o.radon = c.radon;
    SurveyGenerator(o).run();
    const json::Document dcf = readCalibration(readRecording(fs::path(o.outputDir) / "survey_001.json"));
    EXPECT_EQ(json::toInt32(json::require(dcf, "FMCAChannels")), 512);
    EXPECT_EQ(json::toText(json::require(dcf, "FDetectorID")), "NaI-3x3-2716");
    EXPECT_EQ(json::toInt32(json::require(dcf, "FDetectorType")), 0);
    EXPECT_EQ(json::toInt32(json::require(dcf, "FToolDiameter")), 0);
    EXPECT_FLOAT_EQ(json::toFloat(json::require(dcf, "FStabPar")[1]), 0.6f);
    const json::Value& interval = json::require(dcf, "FStabInterval");
    EXPECT_LT(json::toFloat(interval[0]), 0.6f * (1 - SurveyScene::kMaxGainDrift));
    EXPECT_GT(json::toFloat(interval[1]), 0.6f * (1 + SurveyScene::kMaxGainDrift));

    const json::Value& spectra = json::require(dcf, "FNuclideSpectra");
    ASSERT_EQ(spectra.Size(), static_cast<size_t>(c.standards));
    ASSERT_EQ(json::require(dcf, "FScalingFactors").Size(), spectra.Size());
    for (int n = 0; n < c.standards; ++n) {
      EXPECT_EQ(json::toText(json::require(dcf, "FNuclideNames")[n]), SpectrumModel::componentName(n));
      EXPECT_EQ(json::toInt32(json::require(dcf, "FNuclideCodes")[n]), SpectrumModel::nuclideCode(n));
      EXPECT_EQ(json::toFloat(json::require(dcf, "FScalingFactors")[n]), 1.0f);
      const json::Value& counts = json::require(spectra[n], "Counts");
      ASSERT_EQ(counts.Size(), 300u);
      const SpectrumModel::EnergySpectrum expected = model.standardSpectrum(n);
      float total = 0.0f;
      for (int j = 0; j < 300; ++j) {
        ASSERT_EQ(json::toFloat(counts[j]), expected[j]) << n << " " << j;
        total += expected[j];
      }
      EXPECT_EQ(json::toFloat(json::require(dcf, "FNuclideCts")[n]), total) << n;
    }
  }
}

// A detector F times as sensitive has standard spectra F times the model's.
TEST(CalibrationText, ScalesTheStandardSpectraByTheDetector) {
  const SpectrumModel model;
  CalibrationSettings settings;
  settings.radon = true;
  settings.detector = 2.5;
  json::Document dcf;
  ASSERT_TRUE(json::parse(calibrationJson(model, settings), dcf));
  const json::Value& spectra = json::require(dcf, "FNuclideSpectra");
  ASSERT_EQ(spectra.Size(), 5u);
  for (int n = 0; n < 5; ++n) {
    const SpectrumModel::EnergySpectrum expected = model.standardSpectrum(n);
    double total = 0.0;
    for (int j = 0; j < 300; ++j) {
      const float count = json::toFloat(json::require(spectra[n], "Counts")[j]);
      ASSERT_FLOAT_EQ(count, 2.5f * expected[j]) << n << " " << j;
      total += count;
    }
    EXPECT_NEAR(json::toFloat(json::require(dcf, "FNuclideCts")[n]), total, 1e-5 * total) << n;
  }
}

// 64-bit FNV-1a of a text.
uint64_t fingerprint(const std::string& text) {
  uint64_t hash = 0xCBF29CE484222325ULL;
  for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ULL;
  return hash;
}

// Surveys without the newer options are the very bytes they were before those
// options existed (the calibration, the draws, the sums), so hashed sample
// surveys stay valid. The fingerprints are those of the four-component generator.
TEST(SurveyGenerator, DefaultSurveysKeepTheirBytes) {
  SurveyOptions o = options(folderFor("bytes"), 20, 512, 2, 3);
  o.depthSensor = true;
  SurveyGenerator(o).run();
  const std::pair<const char*, uint64_t> files[] = {{"survey_001.json", 0xB6030E5780E80679ULL},
                                                    {"survey_002.json", 0x23128155CD6B888BULL},
                                                    {"true_gain.csv", 0xFAE953AC48542CF3ULL}};
  for (const auto& [name, hash] : files) {
    EXPECT_EQ(fingerprint(readFile(fs::path(o.outputDir) / name)), hash) << name;
  }
  EXPECT_FALSE(fs::exists(fs::path(o.outputDir) / "true_radon.csv"));
}

// The keys of the item of a data-file line, in order.
std::vector<std::string> keysOf(const json::Value& item) {
  std::vector<std::string> keys;
  for (const auto& member : item.GetObject())
    keys.emplace_back(member.name.GetString(), member.name.GetStringLength());
  return keys;
}

// Another layout changes the text of measurement lines and markers only: each
// holds what the default line holds, in the order asked, spectra with their
// number in the file as "id" when asked, with a space after every ':' and ','
// when asked.
TEST(SurveyGenerator, WritesMeasurementLinesInTheLayoutAsked) {
  using Member = LineLayout::Member;
  using Keys = std::vector<std::string>;
  struct Case {
    std::vector<Member> order;
    bool ids;
    bool spaces;
    Keys keys;          // of every measurement line and marker but spectra
    Keys spectrumKeys;  // of spectrum lines
  };
  const std::vector<Case> cases = {
      {{Member::kEId, Member::kVT, Member::kV}, false, false, {"eID", "vT", "v"}, {"eID", "vT", "v"}},
      {{Member::kEId, Member::kId, Member::kVT, Member::kV},
       true,
       false,
       {"eID", "vT", "v"},
       {"eID", "id", "vT", "v"}},
      {{Member::kV, Member::kVT, Member::kEId, Member::kId},
       true,
       true,
       {"v", "vT", "eID"},
       {"v", "vT", "eID", "id"}},
      {{Member::kEId, Member::kV, Member::kVT}, false, true, {"eID", "v", "vT"}, {"eID", "v", "vT"}},
  };
  SurveyOptions plain = options(folderFor("layout_plain"), 120, 512, 2, 5);
  plain.depthSensor = true;
  SurveyGenerator(plain).run();
  for (size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(k);
    SurveyOptions o = plain;
    o.outputDir = folderFor("layout_" + std::to_string(k));
    o.layout.order = cases[k].order;
    o.layout.ids = cases[k].ids;
    o.layout.spaces = cases[k].spaces;
    SurveyGenerator(o).run();
    EXPECT_EQ(readFile(fs::path(o.outputDir) / "true_gain.csv"),
              readFile(fs::path(plain.outputDir) / "true_gain.csv"));
    size_t measurements = 0;
    size_t markers = 0;
    for (const char* name : {"survey_001.json", "survey_002.json"}) {
      const std::vector<std::string> expected = readLines(fs::path(plain.outputDir) / name);
      const std::vector<std::string> lines = readLines(fs::path(o.outputDir) / name);
      ASSERT_EQ(lines.size(), expected.size()) << name;
      int64_t spectra = 0;
      for (size_t i = 0; i < lines.size(); ++i) {
        const json::Document want = item(expected[i]);
        if (json::find(want, "vT") == nullptr) {
          EXPECT_EQ(lines[i], expected[i]) << "a line other than a measurement changed";
          continue;
        }
        ++measurements;
        const json::Document got = item(lines[i]);
        const std::string eId = json::toText(json::require(got, "eID"));
        const bool spectrum = eId == "SPECTRO_2716";
        markers += eId == "MARKER";
        EXPECT_EQ(keysOf(got), spectrum ? cases[k].spectrumKeys : cases[k].keys) << lines[i].substr(0, 80);
        for (const char* key : {"eID", "v", "vT"}) {
          EXPECT_TRUE(json::require(got, key) == json::require(want, key)) << key << " of line " << i + 1;
        }
        if (spectrum && cases[k].ids) {
          EXPECT_EQ(json::toInt64(json::require(got, "id")), spectra);
        }
        spectra += spectrum;
        // The generator's texts hold neither ':' nor ','.
        size_t separators = 0, spaced = 0;
        for (size_t c = 0; c < lines[i].size(); ++c) {
          if (lines[i][c] != ':' && lines[i][c] != ',') continue;
          ++separators;
          spaced += c + 1 < lines[i].size() && lines[i][c + 1] == ' ';
        }
        EXPECT_EQ(spaced, cases[k].spaces ? separators : 0) << lines[i].substr(0, 80);
      }
    }
    EXPECT_GT(measurements, 800u);
    EXPECT_GT(markers, 0u);
  }
}

TEST(SurveyGenerator, RadonVariesWithinItsRangeAndIsWrittenPerSpectrum) {
  SurveyOptions o = options(folderFor("radon"), 600, 512, 2, 4);
  o.radon = true;
  SurveyGenerator(o).run();
  const auto gains = readTruth(fs::path(o.outputDir) / "true_gain.csv", "timestamp_ms,a1");
  const auto radon = readTruth(fs::path(o.outputDir) / "true_radon.csv", "timestamp_ms,radon");
  ASSERT_EQ(radon.size(), 600u);
  ASSERT_EQ(gains.size(), radon.size());
  double lowest = 1e300, highest = 0.0;
  for (size_t i = 0; i < radon.size(); ++i) {
    ASSERT_EQ(radon[i].first, gains[i].first) << "row " << i + 1;
    lowest = std::min(lowest, radon[i].second);
    highest = std::max(highest, radon[i].second);
  }
  EXPECT_GE(lowest, SurveyScene::kMinRadon);
  EXPECT_LE(highest, SurveyScene::kMaxRadon);
  EXPECT_GT(highest - lowest, 3.0) << "radon changes along the track and in time";
}

// The spectra and the calibration's standards scale alike, so a fit still
// finds the same concentrations.
TEST(SurveyGenerator, DetectorScalesTheCountsAndTheStandards) {
  double countRate[2], standardRate[2];
  const double factors[2] = {1.0, 2.5};
  for (int i = 0; i < 2; ++i) {
    SurveyOptions o = options(folderFor("detector_" + std::to_string(i)), 60, 512, 1, 6);
    o.detector = factors[i];
    SurveyGenerator(o).run();
    const Recording r = readRecording(fs::path(o.outputDir) / "survey_001.json");
    double counts = 0.0, liveTime = 0.0;
    for (const Spectrum& s : r.spectra) {
      for (double c : s.counts) counts += c;
      liveTime += s.liveTime;
    }
    countRate[i] = counts / liveTime;
    standardRate[i] = 0.0;
    const auto calibration = readCalibration(r);  // the loop below reads into it
    for (const json::Value& total : json::require(calibration, "FNuclideCts").GetArray()) {
      standardRate[i] += json::toDouble(total);
    }
  }
  EXPECT_NEAR(countRate[1] / countRate[0], 2.5, 0.03);
  EXPECT_NEAR(standardRate[1] / standardRate[0], 2.5, 1e-5);
}

// The spectra of all the survey's files, in order.
std::vector<Spectrum> surveySpectra(const SurveyOptions& o) {
  std::vector<Spectrum> spectra;
  for (int f = 0; f < o.files; ++f) {
    Recording r = readRecording(fs::path(o.outputDir) / SurveyGenerator::dataFileName(f));
    std::move(r.spectra.begin(), r.spectra.end(), std::back_inserter(spectra));
  }
  return spectra;
}

// The mean channel of the counts of spectra `first` on: it goes as one over the gain.
double meanChannel(const std::vector<Spectrum>& spectra, size_t first) {
  double counts = 0.0, moment = 0.0;
  for (size_t i = first; i < spectra.size(); ++i) {
    for (size_t k = 0; k < spectra[i].counts.size(); ++k) {
      counts += spectra[i].counts[k];
      moment += (k + 0.5) * spectra[i].counts[k];
    }
  }
  return moment / counts;
}

// The step starts at the survey's spectrum S, whichever file holds it: the
// spectra from S on are drawn with the stepped gain, which true_gain.csv shows.
TEST(SurveyGenerator, GainStepsAtTheSurveysSpectrum) {
  SurveyOptions plain = options(folderFor("step_plain"), 180, 512, 3, 8);
  SurveyGenerator(plain).run();
  const auto plainGains = readTruth(fs::path(plain.outputDir) / "true_gain.csv", "timestamp_ms,a1");
  const std::vector<Spectrum> plainSpectra = surveySpectra(plain);
  // Spectrum 60 is the first of the second file, 100 one inside it.
  for (const GainStep& step : {GainStep{0, 5.0}, GainStep{60, -3.0}, GainStep{100, 8.0}}) {
    SCOPED_TRACE(step.fromSpectrum);
    SurveyOptions o = plain;
    o.outputDir = folderFor("step_" + std::to_string(step.fromSpectrum));
    o.gainStep = step;
    SurveyGenerator(o).run();
    const auto gains = readTruth(fs::path(o.outputDir) / "true_gain.csv", "timestamp_ms,a1");
    ASSERT_EQ(gains.size(), plainGains.size());
    const double factor = 1.0 + step.percent / 100.0;
    for (size_t i = 0; i < gains.size(); ++i) {
      EXPECT_EQ(gains[i].first, plainGains[i].first) << "row " << i + 1;
      // The file holds six decimals.
      const double expected =
          plainGains[i].second * (static_cast<int32_t>(i) < step.fromSpectrum ? 1.0 : factor);
      ASSERT_NEAR(gains[i].second, expected, 2e-6) << "row " << i + 1;
    }
    EXPECT_NEAR(
        meanChannel(surveySpectra(o), step.fromSpectrum) / meanChannel(plainSpectra, step.fromSpectrum),
        1.0 / factor, 0.01);
  }
}

// A detector gone bad draws broader peaks, but its calibration is still that
// of the healthy detector, and nothing but the spectra changes.
TEST(SurveyGenerator, BroadenedPeaksKeepTheHealthyCalibration) {
  SurveyOptions plain = options(folderFor("broaden_plain"), 60, 512, 1, 4);
  SurveyGenerator(plain).run();
  SurveyOptions o = plain;
  o.outputDir = folderFor("broaden");
  o.peakBroadening = 3.0;
  SurveyGenerator(o).run();
  const fs::path file = SurveyGenerator::dataFileName(0);
  const Recording broad = readRecording(fs::path(o.outputDir) / file);
  const Recording healthy = readRecording(fs::path(plain.outputDir) / file);
  EXPECT_EQ(broad.dcf, healthy.dcf);
  EXPECT_EQ(broad.positions, healthy.positions);
  EXPECT_EQ(readFile(fs::path(o.outputDir) / "true_gain.csv"),
            readFile(fs::path(plain.outputDir) / "true_gain.csv"));
  // The potassium peak (1461 keV, channel 243 at the nominal gain) of the
  // summed spectra: a third of the width gives it well under half the height.
  const auto potassiumPeak = [](const Recording& r) {
    std::vector<double> summed(512, 0.0);
    for (const Spectrum& s : r.spectra) {
      for (size_t k = 0; k < summed.size(); ++k) summed[k] += s.counts[k];
    }
    return *std::max_element(summed.begin() + 215, summed.begin() + 265);
  };
  EXPECT_LT(potassiumPeak(broad), 0.6 * potassiumPeak(healthy));
}

// The logger's file and the copy a file manager made of it, side by side.
TEST(SurveyGenerator, DuplicateWritesACopyOfTheFirstFile) {
  SurveyOptions plain = options(folderFor("duplicate_plain"), 20, 512, 2, 3);
  SurveyGenerator(plain).run();
  SurveyOptions o = plain;
  o.outputDir = folderFor("duplicate");
  o.duplicateFirstFile = true;
  SurveyGenerator(o).run();
  EXPECT_EQ(SurveyGenerator::copyFileName(0), "survey_001 (1).json");
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(o.outputDir))
    names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"survey_001.json", "survey_001 (1).json", "survey_002.json",
                                          "true_gain.csv"}));
  const fs::path folder(o.outputDir);
  EXPECT_EQ(readFile(folder / "survey_001 (1).json"),
            readFile(fs::path(plain.outputDir) / "survey_001.json"));
  for (const char* name : {"survey_001.json", "survey_002.json", "true_gain.csv"}) {
    EXPECT_EQ(readFile(folder / name), readFile(fs::path(plain.outputDir) / name)) << name;
  }
}

// A row of true_ground.csv.
struct GroundTruth {
  int64_t time = 0;
  double height = 0.0;
  std::array<double, 3> ground{};  // K40, U238, Th232
  double cosmic = 0.0;
  double cosmicsPerSecond = 0.0;
  double radon = 0.0;
};

// The rows of true_ground.csv.
std::vector<GroundTruth> readGroundTruth(const fs::path& path) {
  const std::vector<std::string> lines = readLines(path);
  EXPECT_EQ(lines.at(0), "timestamp_ms,height_m,K40,U238,Th232,cosmic,cosmic_cps,radon");
  std::vector<GroundTruth> rows;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::istringstream in(lines[i]);
    GroundTruth row;
    char comma[7];
    in >> row.time >> comma[0] >> row.height >> comma[1] >> row.ground[0] >> comma[2] >> row.ground[1] >>
        comma[3] >> row.ground[2] >> comma[4] >> row.cosmic >> comma[5] >> row.cosmicsPerSecond >> comma[6] >>
        row.radon;
    EXPECT_TRUE(in && in.peek() == EOF && std::string(comma, 7) == ",,,,,,,") << lines[i];
    rows.push_back(row);
  }
  return rows;
}

// The standards stand for the nominal height: there the ground components are
// drawn from the ground's very amounts (plus the aircraft's). Radon in the air
// and cosmic radiation do not depend on the height; cosmic radiation grows
// with the altitude.
TEST(FlightModel, NominalHeightDrawsTheGroundsAmounts) {
  const SpectrumModel::Amounts ground = {380.0, 32.0, 38.0, 1.0, 13.0};
  const SpectrumModel::Amounts& aircraft = FlightModel::kAircraftBackground;
  const SpectrumModel::Amounts nominal = FlightModel::seenFrom(ground, FlightModel::kNominalHeight, 95.0);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(nominal[c], ground[c] + aircraft[c]) << c;
  EXPECT_EQ(nominal[SpectrumModel::kRadon], ground[SpectrumModel::kRadon]);
  for (const double height : {FlightModel::kMinHeight, FlightModel::kMaxHeight}) {
    const SpectrumModel::Amounts seen = FlightModel::seenFrom(ground, height, 95.0);
    for (const int c : {SpectrumModel::kCosmic, SpectrumModel::kRadon}) EXPECT_EQ(seen[c], nominal[c]) << c;
  }
  EXPECT_GT(FlightModel::seenFrom(ground, 80.0, 160.0)[SpectrumModel::kCosmic],
            1.05 * nominal[SpectrumModel::kCosmic]);
}

// An airborne survey flies within its heights, gives every spectrum a Cosmics
// count drawn from the cosmic component true_ground.csv holds, and leaves the
// gain and the radon as a survey on the ground has them.
TEST(SurveyGenerator, AirborneSurveyWritesHeightsCosmicsAndTheGroundTruth) {
  SurveyOptions onGround = options(folderFor("airborne_on_ground"), 600, 512, 2, 2);
  onGround.radon = true;
  SurveyGenerator(onGround).run();
  SurveyOptions o = onGround;
  o.outputDir = folderFor("airborne");
  o.airborne = true;
  SurveyGenerator(o).run();
  const fs::path folder(o.outputDir);
  for (const char* name : {"true_gain.csv", "true_radon.csv"}) {
    EXPECT_EQ(readFile(folder / name), readFile(fs::path(onGround.outputDir) / name)) << name;
  }
  const std::vector<GroundTruth> truth = readGroundTruth(folder / "true_ground.csv");
  const auto radon = readTruth(folder / "true_radon.csv", "timestamp_ms,radon");
  std::vector<Spectrum> spectra;
  std::vector<double> heights;
  for (int f = 0; f < o.files; ++f) {
    Recording r = readRecording(folder / SurveyGenerator::dataFileName(f));
    EXPECT_EQ(r.spectrometerMeasures,
              (std::vector<std::string>{"Spectrum", "Livetime", "Realtime", "Cosmics"}));
    std::move(r.spectra.begin(), r.spectra.end(), std::back_inserter(spectra));
    heights.insert(heights.end(), r.heights.begin(), r.heights.end());
  }
  ASSERT_EQ(truth.size(), 600u);
  ASSERT_EQ(spectra.size(), truth.size());
  ASSERT_EQ(radon.size(), truth.size());
  for (const GroundTruth& row : truth) heights.push_back(row.height);
  const auto [lowest, highest] = std::minmax_element(heights.begin(), heights.end());
  EXPECT_GE(*lowest, FlightModel::kMinHeight);
  EXPECT_LE(*highest, FlightModel::kMaxHeight);
  EXPECT_LT(*lowest, 60.0) << "the height varies over most of its range";
  EXPECT_GT(*highest, 120.0) << "the height varies over most of its range";

  double counted = 0.0, expected = 0.0;
  double leastCosmic = 1e300, mostCosmic = 0.0;
  for (size_t i = 0; i < truth.size(); ++i) {
    ASSERT_EQ(truth[i].time, spectra[i].time) << "row " << i + 1;
    ASSERT_TRUE(spectra[i].cosmics.has_value()) << "spectrum " << i;
    EXPECT_NEAR(truth[i].radon, radon[i].second, 5e-4) << "row " << i + 1;
    counted += *spectra[i].cosmics;
    expected += truth[i].cosmicsPerSecond * spectra[i].liveTime;
    // The stated mean follows the cosmic component, the same for every row.
    EXPECT_NEAR(truth[i].cosmicsPerSecond / truth[i].cosmic, truth[0].cosmicsPerSecond / truth[0].cosmic, 1e-3)
        << "row " << i + 1;
    leastCosmic = std::min(leastCosmic, truth[i].cosmic);
    mostCosmic = std::max(mostCosmic, truth[i].cosmic);
  }
  EXPECT_NEAR(counted, expected, 3.0 * std::sqrt(expected));
  EXPECT_GT(mostCosmic / leastCosmic, 1.05) << "the cosmic component follows the altitude";
}

// Ground radiation weakens with height, its shape kept: relative to the ground
// below them, spectra flown high hold exp(-mu dh) times the counts of those
// flown low, less the part that is not attenuated (cosmic radiation, the
// aircraft's background), about a tenth.
TEST(SurveyGenerator, AirborneCountsFallWithHeight) {
  SurveyOptions o = options(folderFor("airborne_attenuation"), 600, 512, 2, 2);
  o.airborne = true;
  SurveyGenerator(o).run();
  const std::vector<GroundTruth> truth = readGroundTruth(fs::path(o.outputDir) / "true_ground.csv");
  const std::vector<Spectrum> spectra = surveySpectra(o);
  ASSERT_EQ(spectra.size(), truth.size());
  const SpectrumModel model;
  struct Band {
    double relativeRate = 0.0;
    double height = 0.0;
    int spectra = 0;
  };
  Band high, low;
  for (size_t i = 0; i < truth.size(); ++i) {
    if (truth[i].height >= 60.0 && truth[i].height <= 120.0) continue;
    Band& band = truth[i].height > 120.0 ? high : low;
    double counts = 0.0;
    for (const double c : spectra[i].counts) counts += c;
    double atNominalHeight = 0.0;
    for (int c = 0; c < 3; ++c) {
      atNominalHeight += truth[i].ground[c] * model.cumulativeRate(c, SpectrumModel::kMaxEnergyKeV);
    }
    band.relativeRate += counts / spectra[i].liveTime / atNominalHeight;
    band.height += truth[i].height;
    ++band.spectra;
  }
  ASSERT_GT(high.spectra, 50);
  ASSERT_GT(low.spectra, 50);
  // Uranium's mu lies between potassium's and thorium's.
  const double attenuation =
      std::exp(-FlightModel::kAttenuation[1] * (high.height / high.spectra - low.height / low.spectra));
  EXPECT_NEAR((high.relativeRate / high.spectra) / (low.relativeRate / low.spectra), attenuation,
              0.2 * attenuation);
}

TEST(SurveyGenerator, SameSeedGivesTheSameFiles) {
  const std::string a = folderFor("seed_a"), b = folderFor("seed_b"), c = folderFor("seed_c");
  SurveyGenerator(options(a, 30, 1024, 2, 77)).run();
  SurveyGenerator(options(b, 30, 1024, 2, 77)).run();
  SurveyGenerator(options(c, 30, 1024, 2, 78)).run();
  for (const char* name : {"survey_001.json", "survey_002.json", "true_gain.csv"}) {
    EXPECT_EQ(readFile(fs::path(a) / name), readFile(fs::path(b) / name)) << name;
    EXPECT_NE(readFile(fs::path(a) / name), readFile(fs::path(c) / name)) << name;
  }
}

TEST(SurveyGenerator, TemplateAdmitsEverySensorOfTheSurvey) {
  SurveyOptions o = options(folderFor("template"), 10, 512, 1, 1);
  o.depthSensor = true;
  o.templateFile = o.outputDir + ".parser";
  SurveyGenerator(o).run();
  const std::vector<std::string> lines = readLines(o.templateFile);
  ASSERT_EQ(lines.size(), 5u);
  for (const std::string& line : lines) EXPECT_EQ(line.back(), '\r');
  EXPECT_EQ(lines[0].rfind("Description=", 0), 0u);
  EXPECT_EQ(lines[1], "Synchronizer=^SPECTRO_[0-9]{4}$\r");
  const std::array<std::pair<const char*, size_t>, 3> sensors = {
      {{"^SPECTRO_[0-9]{4}$", 3}, {"GPS_external", 7}, {"^DEPTH_[0-9]{4}$", 1}}};
  for (size_t s = 0; s < sensors.size(); ++s) {
    const std::string& line = lines[2 + s];
    json::Document sensor;
    ASSERT_TRUE(json::parse(std::string_view(line).substr(line.find('=') + 1), sensor)) << line;
    EXPECT_EQ(json::toText(json::require(sensor, "eID")), sensors[s].first);
    EXPECT_TRUE(json::find(sensor, "sensorConfig"));
    const json::Value& quantities = json::require(sensor, "sensorMeasures");
    ASSERT_EQ(quantities.Size(), sensors[s].second);
    for (const json::Value& q : quantities.GetArray())
      EXPECT_TRUE(json::toBool(json::require(q, "displayData")));
  }
}

TEST(SurveyGenerator, ReportsAFolderThatCannotBeCreated) {
  const std::string blocker = folderFor("blocker");
  std::ofstream(blocker) << "a file, not a folder";
  EXPECT_THROW(SurveyGenerator(options(blocker + "/inner", 5, 512, 1, 1)).run(), OstraError);
}

// --- Recovery of the truth: the promise the GSF export's re-stabilisation,
// and any fit of the standard spectra, rely on.

using Standards = std::vector<std::vector<double>>;

// Counts of a 512-channel spectrum on the 300-bin energy scale at gain a1:
// each channel is spread over the bins it overlaps.
std::vector<double> toEnergyBins(const std::vector<double>& channels, double a1) {
  std::vector<double> bins(300, 0.0);
  for (size_t k = 0; k < channels.size(); ++k) {
    const double lo = a1 * k, hi = lo + a1;
    for (int j = static_cast<int>(lo); j < 300 && j < hi; ++j) {
      bins[j] += (std::min(hi, j + 1.0) - std::max(lo, static_cast<double>(j))) / a1 * channels[k];
    }
  }
  return bins;
}

struct Fit {
  double chi2 = 0.0;
  std::vector<double> amounts;  // of each standard, in its units times seconds of live time
};

// Least-squares fit of the standards to `measured` over the bins `first` to
// `last`: one unweighted pass, then one weighted by the first pass's model.
Fit fitStandards(const std::vector<double>& measured, const Standards& standards, int first, int last) {
  const int n = static_cast<int>(standards.size());
  std::vector<double> model(measured.size(), 1.0);
  Fit fit;
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<std::vector<double>> a(n, std::vector<double>(n + 1, 0.0));
    for (int j = first; j <= last; ++j) {
      const double w = pass == 0 || model[j] < 1.0 ? 1.0 : 1.0 / model[j];
      for (int p = 0; p < n; ++p) {
        for (int q = 0; q < n; ++q) a[p][q] += w * standards[p][j] * standards[q][j];
        a[p][n] += w * standards[p][j] * measured[j];
      }
    }
    for (int p = 0; p < n; ++p) {  // Gauss-Jordan, the normal matrix is positive definite
      for (int r = 0; r < n; ++r) {
        if (r == p) continue;
        const double f = a[r][p] / a[p][p];
        for (int q = p; q <= n; ++q) a[r][q] -= f * a[p][q];
      }
    }
    fit.amounts.assign(n, 0.0);
    for (int p = 0; p < n; ++p) fit.amounts[p] = a[p][n] / a[p][p];
    fit.chi2 = 0.0;
    for (int j = first; j <= last; ++j) {
      double f = 0.0;
      for (int p = 0; p < n; ++p) f += fit.amounts[p] * standards[p][j];
      model[j] = f;
      fit.chi2 += (f - measured[j]) * (f - measured[j]) / std::max(f, 1.0);
    }
  }
  return fit;
}

constexpr size_t kBlock = 60;  // one minute, as the exporter sums

// The 512-channel sum of the spectra of the block starting at `first`: the
// exporter's 1024 -> 512 rebinning.
std::vector<double> blockSum(const Recording& r, size_t first) {
  std::vector<double> summed(512, 0.0);
  for (size_t i = first; i < first + kBlock; ++i) {
    const std::vector<double>& counts = r.spectra[i].counts;
    for (size_t k = 0; k < counts.size(); ++k) summed[k * 512 / counts.size()] += counts[k];
  }
  return summed;
}

// The mean of the truth file's values over the block starting at `first`.
double blockMean(const std::vector<std::pair<int64_t, double>>& truth, size_t first) {
  double sum = 0.0;
  for (size_t i = first; i < first + kBlock; ++i) sum += truth[i].second;
  return sum / kBlock;
}

TEST(SurveyGenerator, FitOfTheCalibrationsStandardsRecoversTheTrueGain) {
  for (const bool radon : {false, true}) {
    SCOPED_TRACE(radon ? "with radon" : "without radon");
    SurveyOptions o = options(folderFor(radon ? "gain_radon" : "gain"), 360, 1024, 1, 5);
    o.radon = radon;
    SurveyGenerator(o).run();
    const Recording r = readRecording(fs::path(o.outputDir) / "survey_001.json");
    const auto gains = readTruth(fs::path(o.outputDir) / "true_gain.csv", "timestamp_ms,a1");
    const json::Document dcf = readCalibration(r);
    Standards standards;
    for (const json::Value& spectrum : json::require(dcf, "FNuclideSpectra").GetArray()) {
      standards.emplace_back();
      for (const json::Value& c : json::require(spectrum, "Counts").GetArray()) {
        standards.back().push_back(json::toDouble(c));
      }
    }
    const int window[2] = {json::toInt32(json::require(dcf, "FAnalysisWindow")[0]),
                           json::toInt32(json::require(dcf, "FAnalysisWindow")[1])};

    for (size_t first = 0; first + kBlock <= r.spectra.size(); first += kBlock) {
      const std::vector<double> summed = blockSum(r, first);
      double best = 0.0, bestChi2 = 1e300;
      for (double a1 = 0.55; a1 <= 0.65; a1 += 0.0005) {
        const double chi2 = fitStandards(toEnergyBins(summed, a1), standards, window[0], window[1]).chi2;
        if (chi2 < bestChi2) {
          bestChi2 = chi2;
          best = a1;
        }
      }
      EXPECT_NEAR(best, blockMean(gains, first), 0.001) << "block at spectrum " << first;
      const int freedom = window[1] - window[0] + 1 - static_cast<int>(standards.size());
      EXPECT_LT(bestChi2 / freedom, 2.0) << "the standards describe the spectra";
    }
  }
}

// Fitted on the spectra's own channels at their true gain, radon comes out as
// true_radon.csv has it. (Fits on 10 keV bins come out about 10 % low: spreading
// each channel evenly over the bins blurs the peaks towards uranium's shape.)
TEST(SurveyGenerator, SpectraHoldTheRadonOfTheTruthFile) {
  SurveyOptions o = options(folderFor("radon_recovery"), 1200, 512, 1, 5);
  o.radon = true;
  SurveyGenerator(o).run();
  const Recording r = readRecording(fs::path(o.outputDir) / "survey_001.json");
  const auto gains = readTruth(fs::path(o.outputDir) / "true_gain.csv", "timestamp_ms,a1");
  const auto radon = readTruth(fs::path(o.outputDir) / "true_radon.csv", "timestamp_ms,radon");
  const SpectrumModel model;
  double fitted = 0.0, truth = 0.0;  // sums of the blocks' means
  int blocks = 0;
  for (size_t first = 0; first + kBlock <= r.spectra.size(); first += kBlock, ++blocks) {
    Standards standards(SpectrumModel::kComponents, std::vector<double>(512));
    for (int c = 0; c < SpectrumModel::kComponents; ++c) {
      SpectrumModel::Amounts unit{};
      unit[c] = 1.0;
      model.expectedChannelCounts(unit, 1.0, EnergyScale{0.0, blockMean(gains, first), 0.0}, standards[c]);
    }
    double liveTime = 0.0;
    for (size_t i = first; i < first + kBlock; ++i) liveTime += r.spectra[i].liveTime;
    // Channels 50 to 465 hold 300 to 2800 keV, the analysis window.
    const Fit fit = fitStandards(blockSum(r, first), standards, 50, 465);
    fitted += fit.amounts[SpectrumModel::kRadon] / liveTime;
    truth += blockMean(radon, first);
  }
  // A minute fixes radon to about 5 Bq/m^3 only, its spectrum being much like
  // uranium's; the mean of 20 minutes is good to about 1 Bq/m^3.
  EXPECT_NEAR(fitted / blocks, truth / blocks, 3.0);
  EXPECT_GT(truth / blocks, 5.0) << "enough radon to tell a survey without it";
}

}  // namespace
}  // namespace ostra
