// Guards TConcentrationFit, the per-row fit of a survey: raw channels mapped
// onto the energy bins at a gain; a row fitted linearly with weights from the
// model of the spectra around it, so that a noiseless mix comes back exactly
// whatever the model and noisy short rows come back unbiased with honest
// errors; the cosmic term held out of the fit and given afterwards through
// each value's response; the dose rate and its error from the full
// covariance; the headers; and, with a processing profile, the field chain's
// columns beside the apparent values.

#include "analysis/concentration_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/poisson_fit.h"
#include "analysis/processing_profile.h"
#include "analysis/weighted_fit.h"
#include "gammatools/field_spectra.h"
#include "gammatools/nuclide_codes.h"
#include "util/spread.h"

namespace ostra {
namespace {

using testing::kFieldGain;
using testing::kSmallDetector;
using testing::kSoil;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int32_t kRadon222 = 88222;
// The spectra around a row sum this many rows like it, as the tool's window
// of 30 s on each side of a one-second row does.
constexpr double kAroundRows = 60;
// A gain of one channel per energy bin: mapping is exact, so a noiseless mix
// of the standard spectra stays one.
constexpr float kWholeBins = 1.0f;

// Air absorbed dose rate of the first three amounts (K, U, Th in Bq/kg), nGy/h.
double doseOf(const std::vector<double>& amounts) {
  return 0.0417 * amounts[0] + 0.462 * amounts[1] + 0.604 * amounts[2];
}

using testing::Spread;

size_t columnOf(const TConcentrationFit& fit, const std::string& name) {
  const auto& headers = fit.headers();
  const auto found = std::find(headers.begin(), headers.end(), name);
  EXPECT_NE(found, headers.end()) << "no column " << name;
  return static_cast<size_t>(found - headers.begin());
}

// One evaluated row: a value and a response per header.
struct Row {
  explicit Row(const TConcentrationFit& fit) : values(fit.headers().size()), responses(fit.headers().size()) {}
  std::vector<double> values;
  std::vector<double> responses;
};

TEnergySpectrum mapped(const TConcentrationFit& fit, const TGammaSpectrum& spectrum, float gain) {
  TEnergySpectrum energy{};
  fit.map(spectrum, gain, energy);
  return energy;
}

TEnergySpectrum times(TEnergySpectrum energy, double factor) {
  for (float& bin : energy) bin = static_cast<float>(bin * factor);
  return energy;
}

// Models `energy`'s surroundings as kAroundRows rows like it, then evaluates
// it: the model of a noiseless row is its own mix.
void evaluateAmongLikeRows(TConcentrationFit& fit, const TEnergySpectrum& energy, double liveTime, double heightEff,
                           Row& row) {
  fit.model(times(energy, kAroundRows), kAroundRows * liveTime, false);
  fit.evaluate(energy, liveTime, heightEff, row.values.data(), row.responses.data());
}

// A standard spectrum of the synthetic detector for each code the tests use;
// radon's has the uranium series' lines over a lower continuum.
TEnergySpectrum standardOf(int32_t code) {
  const std::vector<TEnergySpectrum> four = testing::fourStandardSpectra();
  switch (code) {
    case kPotassium40:
      return four[0];
    case kUranium238:
      return four[1];
    case kThorium232:
      return four[2];
    case kCosmics:
      return four[3];
    default:
      return testing::detectorSpectrum(15, 0.012, {{35.2, 2.1, 500}, {61, 2.7, 900}, {112, 3.7, 300}, {176, 4.6, 450}});
  }
}

// A calibration of synthetic standard spectra for the given nuclide codes,
// every scaling factor 1, nominal gain 0.6.
std::unique_ptr<TGammaTools> calibrationOf(const TIntArray& codes) {
  std::vector<TEnergySpectrum> spectra;
  for (int32_t code : codes) spectra.push_back(standardOf(code));
  auto calibration = std::make_unique<TGammaTools>();
  calibration->SetDCFdata("TEST", {}, 512, {0, 0.6f, 0}, {30, 280}, std::vector<std::string>(codes.size()), codes,
                          TSingleArray(codes.size(), 1.0f), spectra, TSingleArray(codes.size(), 1.0f), {0, 1, 0}, 0,
                          0, 0, {0.5f, 0.7f});
  return calibration;
}

const TIntArray kWithCosmics = {kPotassium40, kUranium238, kThorium232, kCosmics};
const TIntArray kWithRadon = {kPotassium40, kUranium238, kThorium232, kCosmics, kRadon222};
const std::vector<double> kMix = {380.0, 32.0, 38.0, 1.0, 15.0};

// A profile at 80 m without aircraft background; `cosmic` and `units` as given.
TProcessingProfile profileOf(const std::string& cosmic, const std::string& units) {
  return TProcessingProfile::fromText(
      R"({"nominal_height_m": 80, "attenuation_per_m": {"40-K": 0.009, "238-U": 0.008, "232-Th": 0.0068}, )"
      R"("aircraft_background": {"40-K": 0, "238-U": 0, "232-Th": 0, "222-Rn": 0}, "cosmic": ")" +
          cosmic + R"(", "units": ")" + units + R"(", "height_range_m": [40, 160]})",
      "test.json");
}

// Honesty of the fitted values over many Poisson draws of one mix at the
// field gain: the mean of each quantity and the spread of its pulls
// (fit - truth) / error. The cosmic term is given at its truth without
// variance, so that the pulls measure the fit's own errors.
struct Honesty {
  const char* name;
  size_t column;
  double truth;
  Spread values, pulls;
};

struct HonestyCase {
  float detector;  // scale of the calibration's standard spectra
  float liveTime;
  int draws;
};

class ConcentrationFitHonesty : public ::testing::TestWithParam<HonestyCase> {};

TEST_P(ConcentrationFitHonesty, MeansRecoverTheMixAndPullsMatchTheErrors) {
  const HonestyCase& c = GetParam();
  const auto calibration = testing::scaledCalibration(c.detector);
  ASSERT_TRUE(calibration);
  TConcentrationFit fit(*calibration, nullptr);
  ASSERT_TRUE(fit.holdsCosmic());
  const size_t n = kSoil.size();
  std::vector<Honesty> checks = {{"40-K", 0, kSoil[0], {}, {}},
                                 {"238-U", 1, kSoil[1], {}, {}},
                                 {"232-Th", 2, kSoil[2], {}, {}},
                                 {"dose_rate", 2 * n + 3, doseOf(kSoil), {}, {}}};
  // Mapping the channels at a gain between whole bins spreads each channel
  // evenly over its width, which blurs the peaks a little: the expected
  // spectrum itself fits slightly off the mix (under 1 %). The fit is linear
  // in the counts, so the means are held to that fit.
  Row expected(fit);
  evaluateAmongLikeRows(fit, mapped(fit, testing::fieldSpectrum(*calibration, kSoil, c.liveTime, kFieldGain, 0),
                                    kFieldGain),
                        c.liveTime, kNaN, expected);
  fit.applyCosmic(expected.values.data(), expected.responses.data(), kSoil[3], 0.0);
  Row row(fit);
  for (int draw = 1; draw <= c.draws; ++draw) {
    const TGammaSpectrum spectrum =
        testing::fieldSpectrum(*calibration, kSoil, c.liveTime, kFieldGain, static_cast<unsigned>(draw));
    fit.evaluate(mapped(fit, spectrum, kFieldGain), c.liveTime, kNaN, row.values.data(), row.responses.data());
    fit.applyCosmic(row.values.data(), row.responses.data(), kSoil[3], 0.0);
    for (Honesty& h : checks) {
      const double value = row.values[h.column];
      const double error = row.values[h.column + (h.column < n ? n : 1)];
      h.values.add(value);
      h.pulls.add((value - h.truth) / error);
    }
  }
  for (const Honesty& h : checks) {
    SCOPED_TRACE(h.name);
    const double reference = expected.values[h.column];
    EXPECT_NEAR(reference, h.truth, 0.01 * h.truth);
    const double standardError = h.values.sd() / std::sqrt(h.values.count);
    EXPECT_NEAR(h.values.mean(), reference, 3 * standardError);
    EXPECT_GE(h.pulls.sd(), 0.9);
    EXPECT_LE(h.pulls.sd(), 1.1);
  }
}

INSTANTIATE_TEST_SUITE_P(ShortAndLongSpectra, ConcentrationFitHonesty,
                         ::testing::Values(HonestyCase{testing::kSurveyDetector, 1.0f, 2000},
                                           HonestyCase{testing::kSurveyDetector, 10.0f, 2000},
                                           HonestyCase{kSmallDetector, 1.0f, 2000},
                                           HonestyCase{kSmallDetector, 10.0f, 2000}));

// Any weights fit a noiseless mix exactly: those of its own model, of no
// model (every bin at the floor's weight) or of a model of another mix.
TEST(ConcentrationFitTest, NoiselessMixIsRecoveredExactlyWhateverTheModel) {
  const auto calibration = calibrationOf(kWithCosmics);
  TConcentrationFit fit(*calibration, nullptr);
  constexpr double kLiveTime = 2.0;
  const std::vector<double> mix(kMix.begin(), kMix.begin() + 4);
  const TEnergySpectrum energy =
      mapped(fit, testing::fieldSpectrum(*calibration, mix, kLiveTime, kWholeBins, 0), kWholeBins);
  const TEnergySpectrum otherMix =
      mapped(fit, testing::fieldSpectrum(*calibration, {900.0, 0.0, 5.0, 3.0}, 60.0f, kWholeBins, 0), kWholeBins);
  struct Case {
    const char* name;
    TEnergySpectrum around;
    double aroundLiveTime;
    bool ownModel;
  };
  const Case cases[] = {{"its own", times(energy, kAroundRows), kAroundRows * kLiveTime, true},
                        {"none", TEnergySpectrum{}, 0.0, false},
                        {"another mix", otherMix, 60.0, false}};
  const size_t chi2 = columnOf(fit, "Chi2");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Row row(fit);
    fit.model(c.around, c.aroundLiveTime, false);
    fit.evaluate(energy, kLiveTime, kNaN, row.values.data(), row.responses.data());
    fit.applyCosmic(row.values.data(), row.responses.data(), mix[3], 0.0);
    for (size_t i = 0; i < mix.size(); ++i) EXPECT_NEAR(row.values[i], mix[i], 1e-4 * mix[i]) << fit.headers()[i];
    EXPECT_NEAR(row.values[columnOf(fit, "dose_rate")], doseOf(mix), 1e-4 * doseOf(mix));
    if (c.ownModel) {
      // Against its own model a noiseless row leaves no residual.
      EXPECT_NEAR(row.values[chi2], 0.0, 1e-6);
    }
  }
}

// At a gain of one channel per bin every bin holds one channel's Poisson
// count, so Pearson's chi-square against the model is about one per degree
// of freedom; at a wrong gain the mapped spectrum is no mix of the standard
// spectra, and the model (mapped at the same gain) fits it badly.
TEST(ConcentrationFitTest, ChiSquarePerDegreeOfFreedomIsAboutOneOnlyWhenTheGainIsRight) {
  const auto calibration = testing::scaledCalibration(kSmallDetector);
  ASSERT_TRUE(calibration);
  TConcentrationFit fit(*calibration, nullptr);
  const size_t chi2 = 2 * kSoil.size() + 2;
  ASSERT_EQ(fit.headers()[chi2], "Chi2");
  constexpr float kLiveTime = 100.0f;
  const TGammaSpectrum noiseless = testing::fieldSpectrum(*calibration, kSoil, kLiveTime, kWholeBins, 0);
  Spread right, wrong;
  Row row(fit);
  for (const float gain : {kWholeBins, kWholeBins * 1.03f}) {
    fit.model(times(mapped(fit, noiseless, gain), kAroundRows), kAroundRows * kLiveTime, false);
    for (unsigned draw = 1; draw <= 200; ++draw) {
      const TGammaSpectrum spectrum = testing::fieldSpectrum(*calibration, kSoil, kLiveTime, kWholeBins, draw);
      fit.evaluate(mapped(fit, spectrum, gain), kLiveTime, kNaN, row.values.data(), row.responses.data());
      (gain == kWholeBins ? right : wrong).add(row.values[chi2]);
    }
  }
  EXPECT_NEAR(right.mean(), 1.0, 0.1);
  EXPECT_GT(wrong.mean(), 3.0);
}

TEST(ConcentrationFitTest, NoPositiveLiveTimeGivesNaNForEveryValueAndNoResponse) {
  const auto calibration = calibrationOf(kWithRadon);
  const TProcessingProfile profile = profileOf("counts", "ppm");
  TConcentrationFit fit(*calibration, &profile);
  const TEnergySpectrum energy =
      mapped(fit, testing::fieldSpectrum(*calibration, kMix, 10.0f, kWholeBins, 5), kWholeBins);
  fit.model(times(energy, kAroundRows), kAroundRows * 10.0, false);
  for (const double liveTime : {0.0, -1.0, kNaN}) {
    Row row(fit);
    fit.evaluate(energy, liveTime, 80.0, row.values.data(), row.responses.data());
    for (size_t i = 0; i < row.values.size(); ++i) {
      EXPECT_TRUE(std::isnan(row.values[i])) << fit.headers()[i] << " at live time " << liveTime;
      EXPECT_EQ(row.responses[i], 0.0) << fit.headers()[i] << " at live time " << liveTime;
    }
  }
}

// The mapping takes the gain it is given: a spectrum's own gain (a1) does
// not enter, and every channel's counts land in some bin.
TEST(ConcentrationFitTest, MapIgnoresTheSpectrumsOwnGainAndKeepsEveryCount) {
  const auto calibration = testing::scaledCalibration(kSmallDetector);
  ASSERT_TRUE(calibration);
  const TConcentrationFit fit(*calibration, nullptr);
  TGammaSpectrum spectrum = testing::fieldSpectrum(*calibration, kSoil, 10.0f, kFieldGain, 9);
  const TEnergySpectrum atNominal = mapped(fit, spectrum, kFieldGain);
  spectrum.setA1(0.7f);
  EXPECT_EQ(mapped(fit, spectrum, kFieldGain), atNominal);
  double channels = 0, bins = 0;
  for (float counts : spectrum.MCASpectrum()) channels += counts;
  for (float counts : atNominal) bins += counts;
  EXPECT_NEAR(bins, channels, 1e-5 * channels);
}

TEST(ConcentrationFitTest, HeadersNameEachValueTheDoseRateOnlyWithKUAndThAndTheChainWithAProfile) {
  using Headers = std::vector<std::string>;
  const TProcessingProfile ppm = profileOf("counts", "ppm");
  const TProcessingProfile bq = profileOf("fit", "Bq/kg");
  struct Case {
    TIntArray codes;
    const TProcessingProfile* profile;
    Headers expected;
  };
  const Case cases[] = {
      {kWithCosmics,
       nullptr,
       {"40-K", "238-U", "232-Th", "Cosmics", "S 40-K", "S 238-U", "S 232-Th", "S Cosmics", "Countrate", "S Cts",
        "Chi2", "dose_rate", "S dose_rate"}},
      {{kThorium232, kUranium238, kPotassium40},
       nullptr,
       {"232-Th", "238-U", "40-K", "S 232-Th", "S 238-U", "S 40-K", "Countrate", "S Cts", "Chi2", "dose_rate",
        "S dose_rate"}},
      {{kPotassium40, kUranium238, kCosmics},
       nullptr,
       {"40-K", "238-U", "Cosmics", "S 40-K", "S 238-U", "S Cosmics", "Countrate", "S Cts", "Chi2"}},
      {kWithRadon,
       &ppm,
       {"40-K",   "238-U",   "232-Th",  "Cosmics",  "222-Rn",  "S 40-K",     "S 238-U",    "S 232-Th",
        "S Cosmics", "S 222-Rn", "Countrate", "S Cts", "Chi2", "dose_rate", "S dose_rate", "K_pct",
        "sK_pct",  "eU_ppm",  "seU_ppm", "eTh_ppm", "seTh_ppm", "Rn_Bqm3",   "sRn_Bqm3",   "dose_nGyh",
        "sdose_nGyh", "h_eff_m"}},
      {{kPotassium40, kUranium238, kCosmics},
       &bq,
       {"40-K", "238-U", "Cosmics", "S 40-K", "S 238-U", "S Cosmics", "Countrate", "S Cts", "Chi2", "K_Bqkg",
        "sK_Bqkg", "U_Bqkg", "sU_Bqkg", "h_eff_m"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected.front() + " with " + std::to_string(c.expected.size()) + " headers");
    const auto calibration = calibrationOf(c.codes);
    TConcentrationFit fit(*calibration, c.profile);
    EXPECT_EQ(fit.headers(), c.expected);
    // evaluate() writes one value per header and nothing beyond.
    const size_t width = c.expected.size();
    std::vector<double> values(width + 1, -7.0), responses(width + 1, -7.0);
    const TEnergySpectrum energy = mapped(
        fit, testing::fieldSpectrum(*calibration, std::vector<double>(c.codes.size(), 50.0), 10.0f, 0.6f, 3), 0.6f);
    fit.model(times(energy, kAroundRows), kAroundRows * 10.0, false);
    fit.evaluate(energy, 10.0, 80.0, values.data(), responses.data());
    EXPECT_EQ(values[width], -7.0);
    EXPECT_EQ(responses[width], -7.0);
    EXPECT_TRUE(std::none_of(values.begin(), values.end() - 1, [](double v) { return std::isnan(v); }));
  }
}

TEST(ConcentrationFitTest, OutlivesItsCalibrationAndUsesItsScalingFactors) {
  auto calibration = testing::scaledCalibration(kSmallDetector);
  ASSERT_TRUE(calibration);
  constexpr double kLiveTime = 10.0;
  const TGammaSpectrum spectrum = testing::fieldSpectrum(*calibration, kSoil, kLiveTime, kFieldGain, 0);
  const TAnalysisWindow window = calibration->analysisWindow();
  TConcentrationFit fit(*calibration, nullptr);
  calibration.reset();
  const TEnergySpectrum energy = mapped(fit, spectrum, kFieldGain);
  Row row(fit);
  evaluateAmongLikeRows(fit, energy, kLiveTime, kNaN, row);
  fit.applyCosmic(row.values.data(), row.responses.data(), kSoil[3], 0.0);
  for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(row.values[i], kSoil[i], 0.01 * kSoil[i]) << fit.headers()[i];
  const std::vector<double> fitted(row.values.begin(), row.values.begin() + 3);
  EXPECT_NEAR(row.values[2 * kSoil.size() + 3], doseOf(fitted), 1e-9 * doseOf(fitted));
  // The count rate is that of the fitted window, with its Poisson error.
  double counts = 0;
  for (int32_t bin = window.LLD; bin <= window.ULD; ++bin) counts += energy[bin];
  EXPECT_NEAR(row.values[2 * kSoil.size()], counts / kLiveTime, 1e-6 * counts);
  EXPECT_NEAR(row.values[2 * kSoil.size() + 1], std::sqrt(counts) / kLiveTime, 1e-6 * counts);
}

// The concentrations are the linear fit's coefficients per second, and the
// dose rate's error comes from their full covariance, not from their errors
// alone: K, U and Th estimates are correlated. Once the cosmic term is given
// the dose rate moves by its response and its variance takes the term's share.
TEST(ConcentrationFitTest, DoseRateAndItsErrorComeFromTheFullCovariance) {
  const auto calibration = calibrationOf(kWithCosmics);
  TConcentrationFit fit(*calibration, nullptr);
  constexpr double kLiveTime = 1.0;
  const std::vector<double> mix(kMix.begin(), kMix.begin() + 4);
  const TEnergySpectrum expected =
      mapped(fit, testing::fieldSpectrum(*calibration, mix, kLiveTime, kWholeBins, 0), kWholeBins);
  const TEnergySpectrum energy =
      mapped(fit, testing::fieldSpectrum(*calibration, mix, kLiveTime, kWholeBins, 11), kWholeBins);
  const TEnergySpectrum around = times(expected, kAroundRows);
  Row row(fit);
  fit.model(around, kAroundRows * kLiveTime, false);
  fit.evaluate(energy, kLiveTime, kNaN, row.values.data(), row.responses.data());

  // The same fit by its parts: the model of the spectra around scaled to the
  // row, the row fitted with the cosmic term held.
  TPoissonFit aroundFit(calibration->nuclideSpectra(), calibration->analysisWindow());
  aroundFit.fit(around);
  std::vector<double> model(4);
  for (size_t i = 0; i < 4; ++i) model[i] = aroundFit.coefficient(i) * (kLiveTime / (kAroundRows * kLiveTime));
  TWeightedFit linear(aroundFit, 3);
  ASSERT_TRUE(linear.fit(energy, model.data()));
  const double a[] = {0.0417, 0.462, 0.604};
  double full = 0, diagonal = 0, response = 0;
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(row.values[i], linear.coefficient(i) / kLiveTime, 1e-9 * mix[i]) << fit.headers()[i];
    EXPECT_NEAR(row.responses[i], linear.response(i), 1e-12) << fit.headers()[i];
    diagonal += a[i] * a[i] * linear.covariance(i, i);
    response += a[i] * linear.response(i);
    for (size_t k = 0; k < 3; ++k) full += a[i] * linear.covariance(i, k) * a[k];
  }
  const size_t dose = columnOf(fit, "dose_rate");
  EXPECT_NEAR(row.values[dose + 1], std::sqrt(full) / kLiveTime, 1e-9 * std::sqrt(full));
  EXPECT_GT(std::abs(std::sqrt(full) - std::sqrt(diagonal)), 0.01 * std::sqrt(full));
  EXPECT_NEAR(row.responses[dose], response, 1e-12);

  constexpr double kCosmic = 1.2, kVariance = 0.04;
  const double doseBefore = row.values[dose];
  fit.applyCosmic(row.values.data(), row.responses.data(), kCosmic, kVariance);
  EXPECT_NEAR(row.values[dose], doseBefore - kCosmic * response, 1e-9 * doseOf(mix));
  EXPECT_NEAR(row.values[dose + 1], std::sqrt(full + kVariance * response * response), 1e-9 * std::sqrt(full));
}

// The cosmic term held out of the fit comes back through the responses: the
// true term gives the truth, as the fit of every term together does, and the
// term's variance adds its share to every error that moves with it.
TEST(ConcentrationFitTest, HeldCosmicTermGivesTheValuesOfTheFitOfEveryTerm) {
  const auto calibration = calibrationOf(kWithCosmics);
  const TProcessingProfile fitted = profileOf("fit", "Bq/kg");
  const TProcessingProfile counts = profileOf("counts", "Bq/kg");
  constexpr double kLiveTime = 1.0;
  const std::vector<double> mix(kMix.begin(), kMix.begin() + 4);
  const double dose = doseOf(mix);
  struct Case {
    const char* name;
    const TProcessingProfile* profile;
    bool holds;
  };
  const Case cases[] = {
      {"no profile", nullptr, true}, {"cosmic from counts", &counts, true}, {"cosmic fitted", &fitted, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TConcentrationFit fit(*calibration, c.profile);
    EXPECT_EQ(fit.holdsCosmic(), c.holds);
    const TEnergySpectrum energy =
        mapped(fit, testing::fieldSpectrum(*calibration, mix, kLiveTime, kWholeBins, 0), kWholeBins);
    Row row(fit);
    evaluateAmongLikeRows(fit, energy, kLiveTime, 80.0, row);
    if (c.holds) {
      EXPECT_EQ(row.values[columnOf(fit, "Cosmics")], 0.0);
      EXPECT_EQ(row.values[columnOf(fit, "S Cosmics")], 0.0);
      EXPECT_EQ(row.responses[columnOf(fit, "Cosmics")], -1.0);
      EXPECT_NEAR(fit.aroundCosmic(), mix[3], 1e-3);
      EXPECT_GT(fit.aroundCosmicVariance(), 0.0);
    } else {
      EXPECT_TRUE(std::all_of(row.responses.begin(), row.responses.end(), [](double r) { return r == 0; }));
      EXPECT_TRUE(std::isnan(fit.aroundCosmic()));
      EXPECT_TRUE(std::isnan(fit.aroundCosmicVariance()));
    }
    const Row before = row;
    constexpr double kVariance = 0.01;
    fit.applyCosmic(row.values.data(), row.responses.data(), mix[3], kVariance);
    struct Pair {
      const char* value;
      const char* error;
      double truth;
    };
    std::vector<Pair> pairs = {{"40-K", "S 40-K", mix[0]},
                               {"238-U", "S 238-U", mix[1]},
                               {"232-Th", "S 232-Th", mix[2]},
                               {"Cosmics", "S Cosmics", mix[3]},
                               {"dose_rate", "S dose_rate", dose}};
    if (c.profile != nullptr) {
      pairs.insert(pairs.end(), {{"K_Bqkg", "sK_Bqkg", mix[0]},
                                 {"U_Bqkg", "sU_Bqkg", mix[1]},
                                 {"Th_Bqkg", "sTh_Bqkg", mix[2]},
                                 {"dose_nGyh", "sdose_nGyh", dose}});
    }
    std::vector<bool> moved(row.values.size(), false);
    for (const Pair& p : pairs) {
      SCOPED_TRACE(p.value);
      const size_t value = columnOf(fit, p.value);
      const size_t error = columnOf(fit, p.error);
      moved[value] = moved[error] = true;
      EXPECT_NEAR(row.values[value], p.truth, 1e-4 * p.truth);
      const double response = before.responses[value];
      EXPECT_EQ(row.values[value], before.values[value] - mix[3] * response);
      EXPECT_NEAR(row.values[error],
                  std::sqrt(before.values[error] * before.values[error] + kVariance * response * response), 1e-12);
    }
    // The count rate, Chi2 and the height do not move with the cosmic term.
    for (size_t column = 0; column < row.values.size(); ++column) {
      if (!moved[column]) {
        EXPECT_EQ(row.values[column], before.values[column]) << fit.headers()[column];
      }
    }
  }
}

// With a profile the field chain's values stand beside the apparent ones: at
// the nominal height without aircraft background they are the apparent
// values in the reported units; outside the height range the
// height-corrected ones are NaN while the air's radon is still given.
TEST(ConcentrationFitTest, FieldChainColumnsFollowTheApparentValuesInsideTheHeightRange) {
  const auto calibration = calibrationOf(kWithRadon);
  const TProcessingProfile profile = profileOf("counts", "ppm");
  TConcentrationFit fit(*calibration, &profile);
  constexpr double kLiveTime = 1.0;
  const TEnergySpectrum energy =
      mapped(fit, testing::fieldSpectrum(*calibration, kMix, kLiveTime, kWholeBins, 0), kWholeBins);
  const double dose = doseOf(kMix);
  struct Case {
    double heightEff;
    bool corrected;
  };
  for (const Case& c : {Case{80.0, true}, Case{200.0, false}, Case{30.0, false}, Case{kNaN, false}}) {
    SCOPED_TRACE(c.heightEff);
    Row row(fit);
    evaluateAmongLikeRows(fit, energy, kLiveTime, c.heightEff, row);
    fit.applyCosmic(row.values.data(), row.responses.data(), kMix[3], 0.0);
    auto at = [&](const char* name) { return row.values[columnOf(fit, name)]; };
    EXPECT_NEAR(at("Rn_Bqm3"), kMix[4], 1e-3);
    EXPECT_EQ(at("sRn_Bqm3"), at("S 222-Rn"));
    if (std::isnan(c.heightEff)) {
      EXPECT_TRUE(std::isnan(at("h_eff_m")));
    } else {
      EXPECT_EQ(at("h_eff_m"), c.heightEff);
    }
    struct Pair {
      const char* chain;
      const char* apparent;
      double perUnit;
      double truth;
    };
    const Pair pairs[] = {{"K_pct", "40-K", 313.0, kMix[0]},
                          {"eU_ppm", "238-U", 12.35, kMix[1]},
                          {"eTh_ppm", "232-Th", 4.06, kMix[2]},
                          {"dose_nGyh", "dose_rate", 1.0, dose}};
    for (const Pair& p : pairs) {
      SCOPED_TRACE(p.chain);
      const double value = at(p.chain);
      const double error = at((std::string("s") + p.chain).c_str());
      if (!c.corrected) {
        EXPECT_TRUE(std::isnan(value));
        EXPECT_TRUE(std::isnan(error));
        continue;
      }
      const std::string apparentError = std::string("S ") + p.apparent;
      EXPECT_NEAR(value, p.truth / p.perUnit, 1e-4 * p.truth / p.perUnit);
      EXPECT_NEAR(value, at(p.apparent) / p.perUnit, 1e-12 * p.truth);
      EXPECT_NEAR(error, at(apparentError.c_str()) / p.perUnit, 1e-12 * p.truth);
    }
  }
}

}  // namespace
}  // namespace ostra
