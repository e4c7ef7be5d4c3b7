// Guards TWeightedFit, the linear fit of a short spectrum with weights from
// a model that owes nothing to its counts: at a few counts per bin its mean
// over many Poisson draws is the truth (no truncation at 0 biases it) and its
// covariance states the spread; a held component moves every other one by
// its response, so that giving it afterwards equals fitting without it; and
// dependent shapes are refused.

#include "analysis/weighted_fit.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/poisson_fit.h"
#include "gammatools/synthetic_spectra.h"
#include "util/spread.h"

namespace ostra {
namespace {

const TAnalysisWindow kWindow = {30, 280};
constexpr size_t kCosmic = 3;

using testing::Spread;

// A Poisson draw of every bin of `expected`.
TEnergySpectrum drawn(const TEnergySpectrum& expected, std::mt19937& random) {
  TEnergySpectrum counts{};
  for (int j = 0; j < kEnergyBins; ++j) {
    counts[j] = static_cast<float>(std::poisson_distribution<int>(expected[j])(random));
  }
  return counts;
}

struct UnbiasedCase {
  const char* name;
  std::vector<double> truth;  // counts coefficients of K, U, Th, cosmics
};

class WeightedFitUnbiased : public ::testing::TestWithParam<UnbiasedCase> {};

// With the truth as its model the fit is the best linear unbiased estimate:
// its mean is the truth, however often a weak component comes out below 0,
// and its stated errors are the spread's.
TEST_P(WeightedFitUnbiased, MeanIsTheTruthAndPullsMatchTheErrors) {
  const UnbiasedCase& c = GetParam();
  const std::vector<TEnergySpectrum> standards = testing::fourStandardSpectra();
  const TPoissonFit bins(standards, kWindow);
  TWeightedFit fit(bins, TWeightedFit::kNoneHeld);
  const TEnergySpectrum expected = testing::mixture(standards, c.truth);
  constexpr int kDraws = 10000;
  std::vector<Spread> values(c.truth.size()), pulls(c.truth.size());
  Spread pearson;
  int negative = 0;
  std::mt19937 random(17);
  for (int draw = 0; draw < kDraws; ++draw) {
    ASSERT_TRUE(fit.fit(drawn(expected, random), c.truth.data()));
    for (size_t i = 0; i < c.truth.size(); ++i) {
      values[i].add(fit.coefficient(i));
      pulls[i].add((fit.coefficient(i) - c.truth[i]) / std::sqrt(fit.covariance(i, i)));
    }
    negative += fit.coefficient(1) < 0;
    pearson.add(fit.pearsonPerDegree());
  }
  // The weak uranium component is often estimated below 0: truncating it
  // there would lift its mean.
  EXPECT_GT(negative, kDraws / 10);
  for (size_t i = 0; i < c.truth.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(values[i].mean(), c.truth[i], 3 * values[i].sd() / std::sqrt(kDraws));
    EXPECT_GE(pulls[i].sd(), 0.9);
    EXPECT_LE(pulls[i].sd(), 1.1);
  }
  // Against the true mean, Pearson's chi-square has the bins' count as its
  // mean, slightly above one per degree of freedom.
  const double perDegree = static_cast<double>(bins.bins()) / (bins.bins() - c.truth.size());
  EXPECT_NEAR(pearson.mean(), perDegree, 0.02);
}

INSTANTIATE_TEST_SUITE_P(LowCounts, WeightedFitUnbiased,
                         ::testing::Values(UnbiasedCase{"About500Counts", {0.1, 0.005, 0.03, 0.2}},
                                           UnbiasedCase{"About50Counts", {0.01, 0.0005, 0.003, 0.02}}),
                         [](const ::testing::TestParamInfo<UnbiasedCase>& info) { return info.param.name; });

// Holding the cosmic component at h moves every other coefficient by
// -h * response: the same as fitting the counts less h cosmic spectra with
// the three other standard spectra alone, whose covariance the held fit
// states. Held at the value the fit of all four finds, it gives that fit,
// whose covariance of the others adds the response's share of the cosmic
// variance.
TEST(WeightedFitTest, HeldComponentMovesTheOthersByItsResponse) {
  const std::vector<TEnergySpectrum> four = testing::fourStandardSpectra();
  const std::vector<TEnergySpectrum> three(four.begin(), four.begin() + 3);
  const TPoissonFit fourBins(four, kWindow);
  const TPoissonFit threeBins(three, kWindow);
  TWeightedFit held(fourBins, kCosmic);
  TWeightedFit all(fourBins, TWeightedFit::kNoneHeld);
  TWeightedFit others(threeBins, TWeightedFit::kNoneHeld);
  ASSERT_EQ(held.components(), 4u);

  // Weights of a model unlike the counts, so that they matter.
  const std::vector<double> model = {2.0, 0.3, 0.1, 0.0};
  const std::vector<double> mix = {1.5, 0.2, 0.25, 0.6};
  const TEnergySpectrum counts = testing::mixture(four, mix);
  constexpr double kHeld = 0.35;
  TEnergySpectrum rest = counts;
  for (int j = 0; j < kEnergyBins; ++j) rest[j] = static_cast<float>(counts[j] - kHeld * four[kCosmic][j]);
  ASSERT_TRUE(held.fit(counts, model.data()));
  ASSERT_TRUE(others.fit(rest, model.data()));
  EXPECT_EQ(held.coefficient(kCosmic), 0.0);
  EXPECT_EQ(held.response(kCosmic), -1.0);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(held.coefficient(i) - kHeld * held.response(i), others.coefficient(i), 1e-5 * mix[i]);
    EXPECT_EQ(held.covariance(i, kCosmic), 0.0);
    EXPECT_EQ(held.covariance(kCosmic, i), 0.0);
    for (size_t k = 0; k < 3; ++k) {
      EXPECT_NEAR(held.covariance(i, k), others.covariance(i, k), 1e-9 * std::abs(others.covariance(i, i)));
    }
  }
  EXPECT_EQ(held.covariance(kCosmic, kCosmic), 0.0);
  EXPECT_EQ(held.coefficient(kCosmic) - kHeld * held.response(kCosmic), kHeld);

  // A noisy spectrum and a model with every component.
  std::mt19937 random(5);
  const TEnergySpectrum noisy = drawn(testing::mixture(four, {0.1, 0.01, 0.03, 0.2}), random);
  const std::vector<double> full = {0.1, 0.01, 0.03, 0.2};
  ASSERT_TRUE(held.fit(noisy, full.data()));
  ASSERT_TRUE(all.fit(noisy, full.data()));
  EXPECT_EQ(all.response(0), 0.0);
  const double h = all.coefficient(kCosmic);
  const double variance = all.covariance(kCosmic, kCosmic);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(held.coefficient(i) - h * held.response(i), all.coefficient(i), 1e-9);
    for (size_t k = 0; k < 3; ++k) {
      EXPECT_NEAR(held.covariance(i, k) + variance * held.response(i) * held.response(k), all.covariance(i, k),
                  1e-9 * all.covariance(i, i));
    }
  }
  EXPECT_EQ(held.windowCounts(), all.windowCounts());
  EXPECT_EQ(held.pearsonPerDegree(), all.pearsonPerDegree());
}

// Shapes that one another span over the window cannot be told apart: the fit
// says so and gives NaN. A dependent component that is held is not fitted,
// so the rest are; with every component held there is nothing to fit.
TEST(WeightedFitTest, DependentShapesAreRefusedWithNaN) {
  const std::vector<TEnergySpectrum> four = testing::fourStandardSpectra();
  TEnergySpectrum twiceK = four[0];
  for (float& bin : twiceK) bin *= 2;
  TEnergySpectrum kPlusTh = four[0];
  for (int j = 0; j < kEnergyBins; ++j) kPlusTh[j] += 0.5f * four[2][j];
  struct Case {
    const char* name;
    std::vector<TEnergySpectrum> standards;
    size_t held;
    bool fits;
  };
  const Case cases[] = {
      {"a multiple of another", {four[0], four[1], twiceK}, TWeightedFit::kNoneHeld, false},
      {"a sum of two others", {four[0], four[1], four[2], kPlusTh}, TWeightedFit::kNoneHeld, false},
      {"a dependent one held", {four[0], four[1], four[2], kPlusTh}, 3, true},
      {"the only one held", {four[3]}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TPoissonFit bins(c.standards, kWindow);
    TWeightedFit fit(bins, c.held);
    const std::vector<double> model(c.standards.size(), 1.0);
    EXPECT_EQ(fit.fit(testing::mixture(c.standards, model), model.data()), c.fits);
    for (size_t i = 0; i < c.standards.size(); ++i) {
      EXPECT_EQ(std::isnan(fit.coefficient(i)), !c.fits) << i;
      EXPECT_EQ(std::isnan(fit.covariance(i, i)), !c.fits) << i;
    }
  }
}

}  // namespace
}  // namespace ostra
