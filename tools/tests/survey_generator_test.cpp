#include "survey_gen/survey_generator.h"

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "gammatools/text_cipher.h"
#include "util/error.h"
#include "util/json.h"

namespace ostra {
namespace {

namespace fs = std::filesystem;

std::string folderFor(const std::string& name) {
  const std::string path = ::testing::TempDir() + "survey_gen_" + name;
  fs::remove_all(path);
  return path;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> readLines(const fs::path& path) {
  std::vector<std::string> lines;
  std::istringstream in(readFile(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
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
  std::vector<double> counts;
};

struct Recording {
  std::vector<Spectrum> spectra;
  std::vector<std::pair<double, double>> positions;  // latitude, longitude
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
    classes.push_back(json::toText(json::require(item(lines[i]), "classID")));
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
      r.positions.emplace_back(json::toDouble(json::require(v, "Lat")), json::toDouble(json::require(v, "Lon")));
      EXPECT_EQ(json::toInt64(json::require(v, "Date")) % 200, 0);
    } else if (eId.rfind("DEPTH_", 0) == 0) {
      ++r.depthReadings;
    } else {
      EXPECT_EQ(eId, "SPECTRO_2716");
      const double live = json::toDouble(json::require(v, "Livetime"));
      const double real = json::toDouble(json::require(v, "Realtime"));
      EXPECT_LT(live, real);
      EXPECT_NEAR(real, 1.0, 0.01);
      Spectrum s{time, {}};
      for (const json::Value& c : json::require(v, "Spectrum").GetArray()) s.counts.push_back(json::toInt32(c));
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

TEST(SurveyGenerator, CalibrationCarriesTheModelsStandardSpectra) {
  const std::string folder = folderFor("calibration");
  SurveyGenerator(options(folder, 5, 1024, 1, 3)).run();
  const Recording r = readRecording(fs::path(folder) / "survey_001.json");

  json::Document dcf;
  ASSERT_TRUE(json::parse(decryptText(r.dcf, kStartKey), dcf));
  ASSERT_TRUE(dcf.IsObject());
  EXPECT_EQ(json::toInt32(json::require(dcf, "FMCAChannels")), 512);
  EXPECT_EQ(json::toText(json::require(dcf, "FDetectorID")), "NaI-3x3-2716");
  EXPECT_EQ(json::toInt32(json::require(dcf, "FDetectorType")), 0);
  EXPECT_EQ(json::toInt32(json::require(dcf, "FToolDiameter")), 0);
  EXPECT_FLOAT_EQ(json::toFloat(json::require(dcf, "FStabPar")[1]), 0.6f);
  const json::Value& interval = json::require(dcf, "FStabInterval");
  EXPECT_LT(json::toFloat(interval[0]), 0.6f * (1 - SurveyScene::kMaxGainDrift));
  EXPECT_GT(json::toFloat(interval[1]), 0.6f * (1 + SurveyScene::kMaxGainDrift));

  const SpectrumModel model;
  const json::Value& spectra = json::require(dcf, "FNuclideSpectra");
  ASSERT_EQ(spectra.Size(), 4u);
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(json::toInt32(json::require(dcf, "FNuclideCodes")[c]), SpectrumModel::nuclideCode(c));
    const json::Value& counts = json::require(spectra[c], "Counts");
    ASSERT_EQ(counts.Size(), 300u);
    const SpectrumModel::EnergySpectrum expected = model.standardSpectrum(c);
    for (int j = 0; j < 300; ++j) ASSERT_EQ(json::toFloat(counts[j]), expected[j]) << c << " " << j;
  }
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
    for (const json::Value& q : quantities.GetArray()) EXPECT_TRUE(json::toBool(json::require(q, "displayData")));
  }
}

TEST(SurveyGenerator, ReportsAFolderThatCannotBeCreated) {
  const std::string blocker = folderFor("blocker");
  std::ofstream(blocker) << "a file, not a folder";
  EXPECT_THROW(SurveyGenerator(options(blocker + "/inner", 5, 512, 1, 1)).run(), OstraError);
}

// --- Gain recovery: the promise the GSF export's re-stabilisation relies on.

// Counts of a 512-channel spectrum on the 300-bin energy scale at gain a1:
// each channel is spread over the bins it overlaps.
std::array<double, 300> toEnergyBins(const std::vector<double>& channels, double a1) {
  std::array<double, 300> bins{};
  for (size_t k = 0; k < channels.size(); ++k) {
    const double lo = a1 * k, hi = lo + a1;
    for (int j = static_cast<int>(lo); j < 300 && j < hi; ++j) {
      bins[j] += (std::min(hi, j + 1.0) - std::max(lo, static_cast<double>(j))) / a1 * channels[k];
    }
  }
  return bins;
}

// Chi-square of the least-squares fit of the standard spectra to `measured`
// over the analysis window: one unweighted pass, then one weighted by the
// first pass's model.
double fitChiSquare(const std::array<double, 300>& measured, const std::vector<SpectrumModel::EnergySpectrum>& standards) {
  const int n = static_cast<int>(standards.size());
  std::vector<double> model(300, 1.0);
  double chi2 = 0.0;
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<std::vector<double>> a(n, std::vector<double>(n + 1, 0.0));
    for (int j = 30; j <= 280; ++j) {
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
    chi2 = 0.0;
    for (int j = 30; j <= 280; ++j) {
      double f = 0.0;
      for (int p = 0; p < n; ++p) f += a[p][n] / a[p][p] * standards[p][j];
      model[j] = f;
      chi2 += (f - measured[j]) * (f - measured[j]) / std::max(f, 1.0);
    }
  }
  return chi2;
}

TEST(SurveyGenerator, FitOfTheStandardSpectraRecoversTheTrueGain) {
  const std::string folder = folderFor("recovery");
  SurveyGenerator(options(folder, 360, 1024, 1, 5)).run();
  const Recording r = readRecording(fs::path(folder) / "survey_001.json");
  const std::vector<std::string> gains = readLines(fs::path(folder) / "true_gain.csv");
  const SpectrumModel model;
  std::vector<SpectrumModel::EnergySpectrum> standards;
  for (int c = 0; c < SpectrumModel::kComponents; ++c) standards.push_back(model.standardSpectrum(c));

  constexpr size_t kBlock = 60;  // one minute, as the exporter sums
  for (size_t first = 0; first + kBlock <= r.spectra.size(); first += kBlock) {
    std::vector<double> summed(512, 0.0);  // the exporter's 1024 -> 512 rebinning
    double trueGain = 0.0;
    for (size_t i = first; i < first + kBlock; ++i) {
      for (size_t k = 0; k < 1024; ++k) summed[k / 2] += r.spectra[i].counts[k];
      trueGain += std::stod(gains[i + 1].substr(gains[i + 1].find(',') + 1)) / kBlock;
    }
    double best = 0.0, bestChi2 = 1e300;
    for (double a1 = 0.55; a1 <= 0.65; a1 += 0.0005) {
      const double chi2 = fitChiSquare(toEnergyBins(summed, a1), standards);
      if (chi2 < bestChi2) {
        bestChi2 = chi2;
        best = a1;
      }
    }
    EXPECT_NEAR(best, trueGain, 0.001) << "block at spectrum " << first;
    EXPECT_LT(bestChi2 / (251 - 4), 2.0) << "the standards describe the spectra";
  }
}

}  // namespace
}  // namespace ostra
