/*
 * Tests TFitEngine, which fits a measured spectrum as a combination of standard spectra. It uses
 * synthetic detector-like standards and exact combinations to check each least-squares and window
 * method. It also covers NNLS's non-negativity, singular and degenerate cases, analysis-window
 * rules, tiny coefficients and every error message. A final test runs many random fits through one
 * engine. Each must equal the dense reference of fit_engine_reference.h to the bit, so the
 * engine's caching and shortcuts must not change any rounding.
 */
#include "gammatools/fit_engine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "gammatools/fit_engine_reference.h"
#include "util/error.h"

namespace ostra {
namespace {

using Spectrum = std::vector<float>;
constexpr uint16_t kLength = 300;

// A detector-like standard spectrum: a falling continuum with one photopeak.
// Integer counts, so sums of small multiples stay exact in floats.
Spectrum standard(double continuum, double slope, double peakBin, double peakHeight) {
  Spectrum s(kLength);
  for (size_t i = 0; i < kLength; ++i) {
    // The Gaussian peak has a width of 6 bins. Rounding keeps every bin an integer.
    const double peak = peakHeight * std::exp(-0.5 * std::pow((i - peakBin) / 6.0, 2));
    s[i] = static_cast<float>(std::round(continuum * std::exp(-slope * i) + peak));
  }
  return s;
}

// Potassium-, uranium- and thorium-like standards; potassium has no counts
// above its peak region, as the three-window stripping assumes.
std::vector<Spectrum> naturalStandards() {
  Spectrum k = standard(200, 0.02, 146, 400);
  // Bins from 160 up are zeroed; the potassium peak sits at 146.
  for (size_t i = 160; i < kLength; ++i) k[i] = 0;
  return {k, standard(300, 0.015, 176, 250), standard(250, 0.01, 261, 200)};
}

Spectrum combination(const std::vector<Spectrum>& standards, const std::vector<float>& coefficients) {
  Spectrum y(kLength, 0.0f);
  for (size_t n = 0; n < standards.size(); ++n) {
    // Sums in float, as the engine receives the spectrum.
    for (size_t i = 0; i < kLength; ++i) y[i] += coefficients[n] * standards[n][i];
  }
  return y;
}

TFitEngine engineWith(const std::vector<Spectrum>& standards) {
  TFitEngine engine(static_cast<uint16_t>(standards.size()), kLength);
  for (size_t n = 0; n < standards.size(); ++n) {
    engine.setStandardSpectrum(static_cast<uint16_t>(n), standards[n]);
  }
  return engine;
}

void expectCoefficients(const TFitEngine& engine, const std::vector<float>& expected, float tolerance) {
  for (size_t n = 0; n < expected.size(); ++n) {
    EXPECT_NEAR(engine.getConcentration(static_cast<uint16_t>(n)), expected[n], tolerance) << "standard " << n;
  }
}

// Compares the exact message. An exception that is not an OstraError escapes and fails the test.
void expectError(const std::function<void()>& action, const char* message) {
  try {
    action();
    ADD_FAILURE() << "no error, expected: " << message;
  } catch (const OstraError& e) {
    EXPECT_STREQ(e.what(), message);
  }
}

TEST(FitEngineTest, ExactCombinationGivesItsCoefficientsInEveryLeastSquaresMethod) {
  const std::vector<Spectrum> standards = naturalStandards();
  const std::vector<float> truth = {2, 3, 0.5f};
  // fmDefault is included so that its result must match the exact combination as well.
  for (TFitMode mode : {TFitMode::fmDefault, TFitMode::fmChiSquared, TFitMode::fmNNLS}) {
    TFitEngine engine = engineWith(standards);
    engine.setAnalysisWindow(20, 290);
    ASSERT_TRUE(engine.solve(combination(standards, truth), mode));
    expectCoefficients(engine, truth, 1e-5f);
    EXPECT_LT(engine.Getchi2(), 1e-6f);
    EXPECT_LT(engine.Getrmsq(), 1e-4f);
    EXPECT_LT(engine.Getdelta(), 1e-6f);
    for (uint16_t n = 0; n < 3; ++n) EXPECT_GT(engine.getSConcentration(n), 0.0f);
  }
}

TEST(FitEngineTest, WindowMethodsRecoverAnExactCombination) {
  const std::vector<Spectrum> standards = naturalStandards();
  const std::vector<float> truth = {4, 1.5f, 2};
  // Each window brackets one standard's peak: 146, 176 and 261.
  const TNuclideWindow windows[] = {{137, 156}, {166, 186}, {241, 281}};
  for (TFitMode mode : {TFitMode::fmWindows, TFitMode::fmRealWindows}) {
    TFitEngine engine = engineWith(standards);
    for (uint16_t w = 0; w < 3; ++w) engine.setNuclideWindow(w, windows[w].LLD, windows[w].ULD);
    ASSERT_TRUE(engine.solve(combination(standards, truth), mode));
    expectCoefficients(engine, truth, 1e-4f);
    for (uint16_t n = 0; n < 3; ++n) EXPECT_GT(engine.getSConcentration(n), 0.0f);
  }
}

TEST(FitEngineTest, WindowMethodFitsOnlyTheWindowBins) {
  TFitEngine engine = engineWith(naturalStandards());
  engine.setNuclideWindow(0, 137, 156);
  engine.setNuclideWindow(1, 166, 186);
  engine.setNuclideWindow(2, 241, 281);
  ASSERT_TRUE(engine.solve(combination(naturalStandards(), {1, 1, 1}), TFitMode::fmWindows));
  // Nuclide windows are half-open, [LLD, ULD): 137..155 are fitted and 156 is not.
  for (uint16_t i : {136, 156, 165, 186, 240, 281}) EXPECT_FALSE(engine.getAnalysisChannels(i)) << i;
  for (uint16_t i : {137, 155, 166, 185, 241, 280}) EXPECT_TRUE(engine.getAnalysisChannels(i)) << i;
}

TEST(FitEngineTest, ThreeWindowStrippingNeedsEveryWindowAboveBinZero) {
  TFitEngine engine = engineWith(naturalStandards());
  engine.setNuclideWindow(0, 137, 156);
  engine.setNuclideWindow(1, 166, 186);
  // The third window is left unset. Solve then returns false rather than raising.
  EXPECT_FALSE(engine.solve(combination(naturalStandards(), {1, 1, 1}), TFitMode::fmRealWindows));
}

TEST(FitEngineTest, ChiSquaredErrorFollowsPoissonStatistics) {
  // One flat standard, 100 counts in each of 300 channels: the weighted pass
  // gives variance 1 / (300 / 100), the Poisson error of the total.
  TFitEngine engine = engineWith({Spectrum(kLength, 1.0f)});
  // The unweighted pass gives 100 in every channel. The weighted pass then sums 300 × 1 / 100 = 3,
  // so the variance is 1/3 and the error is sqrt(1/3), about 0.577.
  ASSERT_TRUE(engine.solve(Spectrum(kLength, 100.0f), TFitMode::fmChiSquared));
  EXPECT_FLOAT_EQ(engine.getConcentration(0), 100.0f);
  EXPECT_FLOAT_EQ(engine.getSConcentration(0), std::sqrt(1.0f / 3.0f));
}

TEST(FitEngineTest, NnlsDropsAStandardThatUnconstrainedLeastSquaresMakesNegative) {
  const std::vector<Spectrum> standards = {standard(300, 0.01, 150, 300), standard(300, 0.012, 160, 200)};
  // The true mix has -0.5 of standard 1, which chi-squared recovers and NNLS must refuse.
  const Spectrum measured = combination(standards, {5.0f, -0.5f});

  TFitEngine unconstrained = engineWith(standards);
  ASSERT_TRUE(unconstrained.solve(measured, TFitMode::fmChiSquared));
  EXPECT_NEAR(unconstrained.getConcentration(1), -0.5f, 1e-4f);

  TFitEngine engine = engineWith(standards);
  ASSERT_TRUE(engine.solve(measured, TFitMode::fmNNLS));
  // An excluded standard reads exactly 0, with an error of 0.
  EXPECT_EQ(engine.getConcentration(1), 0.0f);
  EXPECT_EQ(engine.getSConcentration(1), 0.0f);

  // With standard 1 out, each pass is a one-spectrum least-squares fit:
  // first unweighted, then weighted by 1 / the first pass's model.
  const Spectrum& s = standards[0];
  double sy = 0, ss = 0;
  for (size_t i = 0; i < kLength; ++i) {
    sy += s[i] * double{measured[i]};
    ss += s[i] * double{s[i]};
  }
  const double first = sy / ss;
  double wsy = 0, wss = 0;
  for (size_t i = 0; i < kLength; ++i) {
    const double model = first * s[i];
    // w2 is the squared weight. A model below 1 keeps weight 1, as the engine does.
    const double w2 = model < 1 ? 1.0 : 1.0 / model;
    wsy += w2 * s[i] * measured[i];
    wss += w2 * s[i] * s[i];
  }
  EXPECT_NEAR(engine.getConcentration(0), wsy / wss, 1e-4);
  // The error is sqrt(1 / wss), the inverse of the 1 × 1 weighted normal matrix.
  EXPECT_NEAR(engine.getSConcentration(0), std::sqrt(1.0 / wss), 1e-6);
}

TEST(FitEngineTest, NnlsNeverReturnsANegativeCoefficient) {
  std::mt19937 random(7);
  // Coefficients down to -2 make many true mixes negative, which NNLS must clip.
  std::uniform_real_distribution<float> coefficient(-2.0f, 4.0f);
  const std::vector<Spectrum> standards = naturalStandards();
  for (int trial = 0; trial < 50; ++trial) {
    TFitEngine engine = engineWith(standards);
    ASSERT_TRUE(engine.solve(
        combination(standards, {coefficient(random), coefficient(random), coefficient(random)}),
        TFitMode::fmNNLS));
    for (uint16_t n = 0; n < 3; ++n) EXPECT_GE(engine.getConcentration(n), 0.0f) << trial;
  }
}

TEST(FitEngineTest, SingularStandardsMakeSolveFailQuietlyAndKeepTheLastResults) {
  std::vector<Spectrum> standards = naturalStandards();
  TFitEngine engine = engineWith(standards);
  ASSERT_TRUE(engine.solve(combination(standards, {1, 2, 3})));
  const float chi2 = engine.Getchi2();

  // A duplicate of standard 1 makes the normal matrix singular.
  engine.setStandardSpectrum(2, standards[1]);
  EXPECT_FALSE(engine.solve(combination(standards, {7, 7, 7})));
  EXPECT_FALSE(engine.solve(Spectrum(kLength - 1, 0.0f)));  // length is not even looked at
  // After the failed solves, the coefficients and chi2 of the last successful solve remain.
  expectCoefficients(engine, {1, 2, 3}, 1e-5f);
  EXPECT_EQ(engine.Getchi2(), chi2);

  // Standards independent over the whole range can be dependent over the
  // analysis channels.
  TFitEngine window = engineWith({standard(100, 0.01, 50, 0), standard(100, 0.01, 250, 500)});
  window.setAnalysisWindow(0, 150);
  EXPECT_FALSE(window.solve(Spectrum(kLength, 1.0f)));
  window.addAnalysisWindow(240, 260);
  // Adding the peak region separates the two columns again.
  EXPECT_TRUE(window.solve(Spectrum(kLength, 1.0f)));
}

TEST(FitEngineTest, AnalysisWindowIncludesBothEndsAndSetsTheDegreesOfFreedom) {
  const std::vector<Spectrum> standards = naturalStandards();
  TFitEngine engine = engineWith({standards[0], standards[2]});
  // Analysis windows include both ends, unlike nuclide windows.
  engine.setAnalysisWindow(5, 10);
  EXPECT_FALSE(engine.getAnalysisChannels(4));
  for (uint16_t i = 5; i <= 10; ++i) EXPECT_TRUE(engine.getAnalysisChannels(i)) << i;
  EXPECT_FALSE(engine.getAnalysisChannels(11));

  Spectrum measured = combination({standards[0], standards[2]}, {1, 1});
  // One disturbed channel makes chi2 nonzero.
  measured[7] += 40;
  ASSERT_TRUE(engine.solve(measured));
  EXPECT_GT(engine.Getchi2(), 0.0f);
  // 6 channels minus 2 standards leave 4 degrees of freedom.
  EXPECT_FLOAT_EQ(engine.Getrmsq(), std::sqrt(engine.Getchi2() / 4));  // 6 channels, 2 standards

  // Fewer channels than standards: the degrees of freedom count as 1.
  engine.setAnalysisWindow(100, 101);
  // 2 channels and 2 standards leave 0 degrees of freedom, which count as 1.
  ASSERT_TRUE(engine.solve(measured));
  EXPECT_FLOAT_EQ(engine.Getrmsq(), std::sqrt(engine.Getchi2()));

  engine.clearAnalysisWindows();
  EXPECT_FALSE(engine.getAnalysisChannels(100));
  EXPECT_FALSE(engine.solve(measured));  // no channel left to fit
  engine.setAnalysisChannels(100, true);
  EXPECT_TRUE(engine.getAnalysisChannels(100));
}

TEST(FitEngineTest, TinyCoefficientsReadZero) {
  Spectrum unit(kLength, 0.0f);
  unit[0] = 1;
  TFitEngine engine = engineWith({unit});
  struct Case {
    float value;
    float read;
  };
  // Values whose magnitude is below 1e-14 read 0 and larger ones are kept. The unit standard makes
  // the coefficient equal the count in bin 0.
  for (const Case& c : {Case{5e-15f, 0.0f}, Case{-5e-15f, 0.0f}, Case{-3e-14f, -3e-14f}, Case{2e-14f, 2e-14f}}) {
    Spectrum measured(kLength, 0.0f);
    measured[0] = c.value;
    ASSERT_TRUE(engine.solve(measured));
    EXPECT_EQ(engine.getConcentration(0), c.read) << c.value;
  }
}

TEST(FitEngineTest, ReportsEveryMisuseWithItsMessage) {
  const std::vector<Spectrum> standards = naturalStandards();
  TFitEngine engine = engineWith(standards);
  const Spectrum measured = combination(standards, {1, 1, 1});
  expectError([&] { engine.setStandardSpectrum(0, Spectrum(kLength + 1)); },
              "Invalid spectrum length in TFitEngine.setStandardSpectrum.");
  expectError([&] { engine.setStandardSpectrum(3, standards[0]); },
              "Index out of bounds in TFitEngine.setStandardSpectrum.");
  expectError([&] { engine.getAnalysisChannels(kLength); },
              "Index out of bounds in TFitEngine.getAnalysisChannels.");
  expectError([&] { engine.setNuclideWindow(0, 10, 10); },
              "Illegal window selected in TFitEngine.setNuclideWindow.");
  expectError([&] { engine.setNuclideWindow(0, 10, kLength); },
              "Illegal window selected in TFitEngine.setNuclideWindow.");
  expectError([&] { engine.setNuclideWindow(3, 10, 20); },
              "Index out of bounds in TFitEngine.setNuclideWindow.");
  expectError([&] { engine.solve(Spectrum(kLength - 1)); }, "Invalid spectrum length in TFitEngine.solve.");
  expectError([&] { engine.solve(measured, static_cast<TFitMode>(5)); }, "Illegal fit mode in TFitEngine.solve.");
  // Window mode with no nuclide windows set is reported as invalid windows.
  expectError([&] { engine.solve(measured, TFitMode::fmWindows); },
              "Invalid analysis windows in TFitEngine.solveWindows.");
  expectError([&] { engine.getConcentration(3); }, "Index out of bounds in TFitEngine.getConcentration.");
}

TEST(FitEngineTest, WeightedNormalMatrixBelowThePivotLimitRaises) {
  // Unit standards invert unweighted; counts of 1e20 weight every channel by
  // 1e-10, and the weighted normal matrix falls below the pivot limit.
  Spectrum first(kLength, 0.0f), second(kLength, 0.0f);
  first[10] = 1;
  second[20] = 1;
  TFitEngine engine = engineWith({first, second});
  Spectrum measured(kLength, 0.0f);
  measured[10] = 1e20f;
  measured[20] = 1e20f;
  // This raises instead of returning false, unlike the duplicate standard above.
  expectError([&] { engine.solve(measured); },
              "Matrix with standard spectra is singular in TFitEngine.updateSolution.");
}

// Bit equality, NaNs of any payload counting equal.
template <class Number>
::testing::AssertionResult sameBits(Number a, Number b) {
  // NaNs match each other whatever their payload. memcmp tells +0 from -0.
  if ((std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << a << " vs " << b;
}

void expectSameFit(const TFitEngine& engine, const reference::Result& plain) {
  for (uint16_t n = 0; n < plain.coefficients.size(); ++n) {
    // Reads the stored coefficients through concentrations() rather than getConcentration.
    EXPECT_TRUE(sameBits(engine.concentrations()[n][0], plain.coefficients[n])) << "coefficient " << n;
    EXPECT_TRUE(sameBits(engine.getSConcentration(n), plain.errors[n])) << "error " << n;
  }
  // On a failed NNLS only the -1 coefficients and errors are compared; chi2 and delta are not.
  if (!plain.ok) return;
  EXPECT_TRUE(sameBits(engine.Getchi2(), plain.chi2));
  EXPECT_TRUE(sameBits(engine.Getdelta(), plain.delta));
}

TEST(FitEngineTest, RepeatedSolvesMatchThePlainComputationToTheBit) {
  std::mt19937 random(2024);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // 6 standard counts × 4 windows × 4 spectra × 2 modes make 192 fits. One engine is reused, so
  // state cached by earlier solves must not change later results.
  for (size_t standardsCount = 1; standardsCount <= 6; ++standardsCount) {
    std::vector<Spectrum> standards;
    for (size_t n = 0; n < standardsCount; ++n) {
      standards.push_back(standard(50 + 300 * unit(random), 0.005 + 0.02 * unit(random), 40 + 250 * unit(random),
                                   100 + 400 * unit(random)));
    }
    TFitEngine engine = engineWith(standards);
    struct Window {
      uint16_t lld, uld;
    };
    // The window reaching 1000 lies past the last channel. The mask is read back from the engine,
    // so the reference fits the same channels.
    for (Window window : {Window{0, 299}, Window{30, 280}, Window{120, 140}, Window{0, 1000}}) {
      engine.setAnalysisWindow(window.lld, window.uld);
      // The 120..140 window gets a second range, so the mask has a gap.
      if (window.lld == 120) engine.addAnalysisWindow(200, 260);
      std::vector<uint8_t> active(kLength);
      for (uint16_t i = 0; i < kLength; ++i) active[i] = engine.getAnalysisChannels(i);
      reference::Fit plain(standards, active);
      for (int spectrum = 0; spectrum < 4; ++spectrum) {
        std::vector<float> truth;
        // True coefficients from -0.5 to 3.5 include negatives, which exercise the NNLS
        // corrections.
        for (size_t n = 0; n < standardsCount; ++n) truth.push_back(static_cast<float>(4 * unit(random) - 0.5));
        Spectrum measured = combination(standards, truth);
        for (float& v : measured) {
          // Poisson draws give integer counts. The extra 0.1 keeps the mean positive where the
          // combination is zero or negative.
          v = static_cast<float>(std::poisson_distribution<int>(std::max(v, 0.0f) + 0.1)(random));
        }
        // A non-finite count outside the analysis channels still reaches every
        // sum as 0 * inf; the engine's shortcuts must not hide it.
        if (spectrum == 3 && window.lld > 0) measured[window.lld - 1] = window.lld == 30 ? inf : nan;
        for (TFitMode mode : {TFitMode::fmChiSquared, TFitMode::fmNNLS}) {
          SCOPED_TRACE(::testing::Message() << standardsCount << " standards, window " << window.lld << ", spectrum "
                                            << spectrum << ", mode " << static_cast<int>(mode));
          const reference::Result expected =
              mode == TFitMode::fmNNLS ? plain.nnls(measured) : plain.chiSquared(measured);
          // Success or failure must agree first. A reference failure is exactly the NNLS
          // correction limit.
          ASSERT_EQ(engine.solve(measured, mode), expected.ok);
          expectSameFit(engine, expected);
        }
      }
    }
  }
}

}  // namespace
}  // namespace ostra
