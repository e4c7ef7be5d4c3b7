#include "analysis/concentration_fit.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gammatools/field_spectra.h"

namespace ostra {
namespace {

using testing::kFieldGain;
using testing::kSmallDetector;
using testing::kSoil;

// Air absorbed dose rate of kSoil, nGy/h.
const double kSoilDose = 0.0417 * kSoil[0] + 0.462 * kSoil[1] + 0.604 * kSoil[2];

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

// Honesty of the fitted values over many Poisson draws of one mix: the mean
// of each quantity and the spread of its pulls (fit - truth) / error.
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
  double pullLow, pullHigh;
  // Bias of the mean tolerated beyond two standard errors of it, as a
  // fraction of the truth: in one-second spectra the model's floor of 0 at
  // the window's top, which only the cosmic part reaches, keeps the cosmic
  // estimate from going below 0 and moves its correlated partners.
  double toleratedBias;
};

class ConcentrationFitHonesty : public ::testing::TestWithParam<HonestyCase> {};

TEST_P(ConcentrationFitHonesty, MeansRecoverTheMixAndPullsMatchTheErrors) {
  const HonestyCase& c = GetParam();
  const auto calibration = testing::scaledCalibration(c.detector);
  ASSERT_TRUE(calibration);
  TConcentrationFit fit(*calibration);
  const size_t n = kSoil.size();
  std::vector<Honesty> checks = {{"40-K", 0, kSoil[0], {}, {}},
                                 {"238-U", 1, kSoil[1], {}, {}},
                                 {"232-Th", 2, kSoil[2], {}, {}},
                                 {"dose_rate", 2 * n + 3, kSoilDose, {}, {}}};
  // Mapping the channels onto the energy scale at a gain between whole bins
  // spreads each channel evenly over its width, which blurs the peaks a
  // little: the expected spectrum itself fits slightly off the mix (under
  // 1 %), and the means are held to that fit.
  std::vector<double> expected;
  fit.evaluate(testing::fieldSpectrum(*calibration, kSoil, c.liveTime, kFieldGain, 0), kFieldGain, expected);
  std::vector<double> values;
  int converged = 0;
  for (int draw = 1; draw <= c.draws; ++draw) {
    const TGammaSpectrum spectrum =
        testing::fieldSpectrum(*calibration, kSoil, c.liveTime, kFieldGain, static_cast<unsigned>(draw));
    fit.evaluate(spectrum, kFieldGain, values);
    converged += fit.lastFit().converged();
    for (Honesty& h : checks) {
      const double value = values[h.column];
      const double error = values[h.column + (h.column < n ? n : 1)];
      h.values.add(value);
      h.pulls.add((value - h.truth) / error);
    }
  }
  EXPECT_EQ(converged, c.draws);
  for (const Honesty& h : checks) {
    SCOPED_TRACE(h.name);
    const double reference = expected[h.column];
    EXPECT_NEAR(reference, h.truth, 0.01 * h.truth);
    const double standardError = h.values.sd() / std::sqrt(h.values.count);
    EXPECT_NEAR(h.values.mean(), reference, 2 * standardError + c.toleratedBias * h.truth);
    EXPECT_GE(h.pulls.sd(), c.pullLow);
    EXPECT_LE(h.pulls.sd(), c.pullHigh);
  }
}

INSTANTIATE_TEST_SUITE_P(ShortAndLongSpectra, ConcentrationFitHonesty,
                         ::testing::Values(HonestyCase{testing::kSurveyDetector, 1.0f, 2000, 0.85, 1.2, 0.02},
                                           HonestyCase{testing::kSurveyDetector, 10.0f, 2000, 0.9, 1.1, 0.0},
                                           HonestyCase{kSmallDetector, 10.0f, 2000, 0.9, 1.1, 0.0}));

// At a gain of one channel per bin every bin holds one channel's Poisson
// count; between whole bins a channel is shared by two bins, whose contents
// then vary less than a Poisson count and give a deviance below 1.
TEST(ConcentrationFitTest, DeviancePerDegreeOfFreedomIsAboutOneOnlyWhenTheGainIsRight) {
  constexpr float kWholeBins = 1.0f;
  const auto calibration = testing::scaledCalibration(kSmallDetector);
  ASSERT_TRUE(calibration);
  TConcentrationFit fit(*calibration);
  const size_t chi2 = 2 * kSoil.size() + 2;
  ASSERT_EQ(fit.headers()[chi2], "Chi2");
  std::vector<double> values;
  Spread right, wrong;
  for (unsigned draw = 1; draw <= 200; ++draw) {
    const TGammaSpectrum spectrum = testing::fieldSpectrum(*calibration, kSoil, 100.0f, kWholeBins, draw);
    fit.evaluate(spectrum, kWholeBins, values);
    right.add(values[chi2]);
    fit.evaluate(spectrum, kWholeBins * 1.03f, values);
    wrong.add(values[chi2]);
  }
  EXPECT_NEAR(right.mean(), 1.0, 0.1);
  EXPECT_GT(wrong.mean(), 3.0);
}

TEST(ConcentrationFitTest, NoPositiveLiveTimeGivesNaNForEveryRate) {
  const auto calibration = testing::scaledCalibration(kSmallDetector);
  ASSERT_TRUE(calibration);
  TConcentrationFit fit(*calibration);
  TGammaSpectrum spectrum = testing::fieldSpectrum(*calibration, kSoil, 10.0f, kFieldGain, 5);
  std::vector<double> values;
  for (float liveTime : {0.0f, -1.0f}) {
    spectrum.setLiveTime(liveTime);
    fit.evaluate(spectrum, kFieldGain, values);
    ASSERT_EQ(values.size(), fit.headers().size());
    for (size_t i = 0; i < values.size(); ++i) {
      if (fit.headers()[i] == "Chi2") {
        EXPECT_TRUE(std::isfinite(values[i]));
      } else {
        EXPECT_TRUE(std::isnan(values[i])) << fit.headers()[i] << " at live time " << liveTime;
      }
    }
  }
}

TEST(ConcentrationFitTest, EvaluateLeavesTheSpectrumAsItWas) {
  const auto calibration = testing::scaledCalibration(kSmallDetector);
  ASSERT_TRUE(calibration);
  TConcentrationFit fit(*calibration);
  TGammaSpectrum spectrum = testing::fieldSpectrum(*calibration, kSoil, 10.0f, kFieldGain, 9);
  const TMCASpectrum before = spectrum.MCASpectrum();
  const float gain = spectrum.a1();
  std::vector<double> values;
  fit.evaluate(spectrum, kFieldGain, values);
  EXPECT_EQ(spectrum.MCASpectrum(), before);
  EXPECT_EQ(spectrum.a1(), gain);
}

// A calibration of synthetic standard spectra for the given nuclide codes.
std::unique_ptr<TGammaTools> calibrationOf(const TIntArray& codes) {
  const std::vector<TEnergySpectrum> all = testing::fourStandardSpectra();
  const std::vector<TEnergySpectrum> spectra(all.begin(), all.begin() + static_cast<long>(codes.size()));
  auto calibration = std::make_unique<TGammaTools>();
  calibration->SetDCFdata("TEST", {}, 512, {0, 0.6f, 0}, {30, 280}, std::vector<std::string>(codes.size()), codes,
                          TSingleArray(codes.size(), 1.0f), spectra, TSingleArray(codes.size(), 1.0f), {0, 1, 0}, 0,
                          0, 0, {0.5f, 0.7f});
  return calibration;
}

TEST(ConcentrationFitTest, HeadersNameEachNuclideAndTheDoseRateOnlyWithKUAndTh) {
  using Headers = std::vector<std::string>;
  struct Case {
    TIntArray codes;
    Headers expected;
  };
  const Case cases[] = {
      {{19040, 92238, 90232, 99001},
       {"40-K", "238-U", "232-Th", "Cosmics", "S 40-K", "S 238-U", "S 232-Th", "S Cosmics", "Countrate", "S Cts",
        "Chi2", "dose_rate", "S dose_rate"}},
      {{90232, 92238, 19040},
       {"232-Th", "238-U", "40-K", "S 232-Th", "S 238-U", "S 40-K", "Countrate", "S Cts", "Chi2", "dose_rate",
        "S dose_rate"}},
      {{19040, 92238, 99001},
       {"40-K", "238-U", "Cosmics", "S 40-K", "S 238-U", "S Cosmics", "Countrate", "S Cts", "Chi2"}},
  };
  for (const Case& c : cases) {
    const auto calibration = calibrationOf(c.codes);
    TConcentrationFit fit(*calibration);
    EXPECT_EQ(fit.headers(), c.expected);
    std::vector<double> values;
    TGammaSpectrum spectrum = testing::fieldSpectrum(*calibration, std::vector<double>(c.codes.size(), 50.0), 10.0f,
                                                     0.6f, 3);
    fit.evaluate(spectrum, 0.6f, values);
    EXPECT_EQ(values.size(), c.expected.size());
  }
}

TEST(ConcentrationFitTest, OutlivesItsCalibrationAndUsesItsScalingFactors) {
  auto calibration = testing::scaledCalibration(kSmallDetector);
  ASSERT_TRUE(calibration);
  const TGammaSpectrum spectrum = testing::fieldSpectrum(*calibration, kSoil, 10.0f, kFieldGain, 0);
  TConcentrationFit fit(*calibration);
  calibration.reset();
  std::vector<double> values;
  fit.evaluate(spectrum, kFieldGain, values);
  for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(values[i], kSoil[i], 0.01 * kSoil[i]) << fit.headers()[i];
  const double dose = 0.0417 * values[0] + 0.462 * values[1] + 0.604 * values[2];
  EXPECT_NEAR(values[2 * kSoil.size() + 3], dose, 1e-9 * dose);
  EXPECT_NEAR(values[2 * kSoil.size()], fit.lastFit().windowCounts() / 10.0, 1e-9);
}

}  // namespace
}  // namespace ostra
