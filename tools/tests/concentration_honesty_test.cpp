// Whether the concentrations of short survey spectra, and their stated errors,
// can be believed: many Poisson draws of one known mix, drawn from the
// generator's detector model, fitted with a calibration made from the same
// model as the tool fits a survey's rows.
//
// The cases cover what surveys have, not only the sample survey:
//   calibration   K, U, Th and cosmics; or those and 222-Rn, whose standard
//                 spectrum is nearly that of U (estimates correlated about -0.95)
//   air radon     none; or 15 Bq/m^3 (with the radon calibration)
//   detector      the generator's (about 1,300 window counts a second over this
//                 soil), or one a fifth its size
//   live time     1 s and 10 s
// For K, U, Th, 222-Rn and the dose rate the plain (not robust) standard
// deviation of (fit - truth) / error lies between 0.9 and 1.1, and the mean
// of the estimates lies within three standard errors of the truth, with the
// exceptions each case states.
//
// The exceptions are one-second spectra. Only the cosmic part reaches the top
// bins of the window; there the model must stay a Poisson mean (>= 0), which
// keeps the cosmic estimate, whose error is most of its value in one second,
// from going below 0. That truncation moves the correlated estimates: Th
// (and so the dose rate) a little low, and in the small detector U low and
// 222-Rn high, and the dose rate's spread is then narrower than its error.
// The tolerated bias of a case is the measured one, rounded up.
//
// The spectra are drawn at one 10 keV energy bin per channel, so that mapping
// the channels onto the calibration's bins is exact: at a gain between whole
// bins each channel is spread evenly over its width, which blurs the peaks and
// would add a bias of its own (1.5-2 Bq/m^3 of radon).

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/concentration_fit.h"
#include "gammatools/gamma_spectrum.h"
#include "gammatools/gamma_tools.h"
#include "survey_gen/calibration_text.h"
#include "survey_gen/random_source.h"
#include "survey_gen/spectrum_model.h"

namespace ostra {
namespace {

constexpr int kDraws = 5000;
constexpr int kChannels = 512;
// Energy bins per channel of the drawn spectra (the calibration's nominal
// scale is 0.6).
constexpr double kGain = 1.0;
// Soil in Bq/kg (K, U, Th), the background, and air radon in Bq/m^3.
const SpectrumModel::Amounts kSoil = {380.0, 32.0, 38.0, 1.0, 0.0};
constexpr double kAirRadon = 15.0;

struct HonestyCase {
  const char* name;
  bool radonCalibration;
  double airRadon;
  double detector;
  double liveTime;
  // Beyond three standard errors, as a fraction of the truth: K, U and Th;
  // the dose rate; 222-Rn.
  double groundBias = 0, doseBias = 0, radonBias = 0;
  // The lowest spread of the dose rate's pulls.
  double dosePullLow = 0.9;
};

std::ostream& operator<<(std::ostream& out, const HonestyCase& c) { return out << c.name; }

// Running mean and plain standard deviation.
struct Spread {
  double sum = 0, squares = 0;
  int count = 0;
  void add(double x) {
    sum += x;
    squares += x * x;
    ++count;
  }
  double mean() const { return sum / count; }
  double sd() const { return std::sqrt(std::max(0.0, squares / count - mean() * mean())); }
};

const SpectrumModel& model() {
  static const SpectrumModel instance;
  return instance;
}

std::unique_ptr<TGammaTools> calibrationOf(const HonestyCase& c) {
  CalibrationSettings settings;
  settings.detectorId = "honesty";
  settings.guid = guidFromSeed(1);
  settings.scale = EnergyScale{0.0, 0.6, 0.0};
  settings.radon = c.radonCalibration;
  settings.detector = c.detector;
  return TGammaTools::readDcfJson(calibrationJson(model(), settings));
}

// The raw spectrum of the case's mix: Poisson draws of every channel with a
// seed, the expected counts themselves without.
TGammaSpectrum drawnSpectrum(const HonestyCase& c, RandomSource* random) {
  SpectrumModel::Amounts amounts = kSoil;
  amounts[SpectrumModel::kRadon] = c.airRadon;
  std::vector<double> expected(kChannels);
  model().expectedChannelCounts(amounts, c.detector * c.liveTime, EnergyScale{0.0, kGain, 0.0}, expected);
  TMCASpectrum channels(kChannels);
  for (int k = 0; k < kChannels; ++k) {
    channels[k] = random ? static_cast<float>(random->poisson(expected[k])) : static_cast<float>(expected[k]);
  }
  TGammaSpectrum spectrum(kChannels);
  spectrum.setSpectrum(channels);
  spectrum.setLiveTime(static_cast<float>(c.liveTime));
  return spectrum;
}

// A fitted quantity checked: its value's column, its error's, its truth, and
// what the case tolerates of it.
struct Check {
  std::string name;
  size_t value;
  size_t error;
  double truth;
  double bias;
  double pullLow;
  Spread values, pulls;
};

size_t columnOf(const std::vector<std::string>& headers, const std::string& name) {
  for (size_t i = 0; i < headers.size(); ++i) {
    if (headers[i] == name) return i;
  }
  ADD_FAILURE() << "no column " << name;
  return 0;
}

std::vector<Check> checksOf(const HonestyCase& c, const std::vector<std::string>& headers) {
  const double dose = 0.0417 * kSoil[0] + 0.462 * kSoil[1] + 0.604 * kSoil[2];
  struct Truth {
    const char* name;
    double value, bias, pullLow;
  };
  std::vector<Truth> truths = {{"40-K", kSoil[0], c.groundBias, 0.9},
                               {"238-U", kSoil[1], c.groundBias, 0.9},
                               {"232-Th", kSoil[2], c.groundBias, 0.9},
                               {"dose_rate", dose, c.doseBias, c.dosePullLow}};
  if (c.radonCalibration) truths.push_back({"222-Rn", c.airRadon, c.radonBias, 0.9});
  std::vector<Check> checks;
  for (const Truth& t : truths) {
    checks.push_back({t.name, columnOf(headers, t.name), columnOf(headers, std::string("S ") + t.name), t.value,
                      t.bias, t.pullLow, {}, {}});
  }
  return checks;
}

class ConcentrationHonesty : public ::testing::TestWithParam<HonestyCase> {};

TEST_P(ConcentrationHonesty, PullsMatchTheErrorsAndMeansMeetTheTruth) {
  const HonestyCase& c = GetParam();
  const std::unique_ptr<TGammaTools> calibration = calibrationOf(c);
  ASSERT_TRUE(calibration);
  ASSERT_EQ(calibration->getNoOfSS(), c.radonCalibration ? 5 : 4);
  TConcentrationFit fit(*calibration);
  std::vector<Check> checks = checksOf(c, fit.headers());
  std::vector<double> values;
  fit.evaluate(drawnSpectrum(c, nullptr), static_cast<float>(kGain), values);
  for (const Check& check : checks) {
    EXPECT_NEAR(values[check.value], check.truth, 1e-3 * std::max(check.truth, 1.0)) << check.name << " noiseless";
  }

  RandomSource random(7, 1);
  int converged = 0;
  for (int draw = 0; draw < kDraws; ++draw) {
    fit.evaluate(drawnSpectrum(c, &random), static_cast<float>(kGain), values);
    converged += fit.lastFit().converged();
    for (Check& check : checks) {
      check.values.add(values[check.value]);
      check.pulls.add((values[check.value] - check.truth) / values[check.error]);
    }
  }
  EXPECT_EQ(converged, kDraws);
  for (const Check& check : checks) {
    SCOPED_TRACE(check.name);
    const double standardError = check.values.sd() / std::sqrt(static_cast<double>(check.values.count));
    EXPECT_NEAR(check.values.mean(), check.truth, 3 * standardError + check.bias * check.truth);
    EXPECT_GE(check.pulls.sd(), check.pullLow);
    EXPECT_LE(check.pulls.sd(), 1.1);
  }
}

constexpr double kSmall = 0.2;

// name, radon calibration, air radon, detector, live time; tolerated biases
// (ground, dose, radon) and the dose rate's lowest pull spread.
INSTANTIATE_TEST_SUITE_P(
    CalibrationsDetectorsAndLiveTimes, ConcentrationHonesty,
    ::testing::Values(HonestyCase{"no radon, survey detector, 10 s", false, 0, 1, 10},
                      HonestyCase{"no radon, small detector, 10 s", false, 0, kSmall, 10},
                      HonestyCase{"radon, survey detector, 10 s", true, kAirRadon, 1, 10},
                      HonestyCase{"radon, small detector, 10 s", true, kAirRadon, kSmall, 10},
                      HonestyCase{"no radon, survey detector, 1 s", false, 0, 1, 1, 0.005, 0.005},
                      HonestyCase{"radon, survey detector, 1 s", true, kAirRadon, 1, 1, 0.005, 0.005},
                      HonestyCase{"radon calibration, no air radon, survey detector, 1 s", true, 0, 1, 1, 0.005,
                                  0.005},
                      HonestyCase{"no radon, small detector, 1 s", false, 0, kSmall, 1, 0.06, 0.03, 0, 0.78},
                      HonestyCase{"radon, small detector, 1 s", true, kAirRadon, kSmall, 1, 0.08, 0.05, 0.3}));

}  // namespace
}  // namespace ostra
