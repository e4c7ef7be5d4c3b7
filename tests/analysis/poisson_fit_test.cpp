#include "analysis/poisson_fit.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gammatools/field_spectra.h"

namespace ostra {
namespace {

constexpr TAnalysisWindow kWindow{30, 280};

// Standard spectra of the small field detector (about 300 window counts a
// second over typical soil).
std::vector<TEnergySpectrum> fieldStandards() {
  const auto calibration = testing::scaledCalibration(testing::kSmallDetector);
  return calibration ? calibration->nuclideSpectra() : std::vector<TEnergySpectrum>{};
}

// Bin by bin Poisson draws around `amounts` of the standard spectra.
TEnergySpectrum drawn(const std::vector<TEnergySpectrum>& standards, const std::vector<double>& amounts,
                      unsigned seed) {
  const TEnergySpectrum expected = testing::mixture(standards, amounts);
  std::mt19937 random(seed);
  TEnergySpectrum counts{};
  for (int j = 0; j < kEnergyBins; ++j) {
    if (expected[j] > 0) counts[j] = static_cast<float>(std::poisson_distribution<int>(expected[j])(random));
  }
  return counts;
}

// The negative log-likelihood sum(mu - n ln mu) over the window at `c`;
// +infinity outside the model's domain (a model below 0, or 0 where there
// are counts).
// A model this far below 0 is rounding: a bin held at 0 computes as a sum of
// terms that cancel.
double roundingOf(const TEnergySpectrum& counts) {
  double total = 0;
  for (int j = kWindow.LLD; j <= kWindow.ULD; ++j) total += counts[j];
  return 1e-12 * std::max(total, 1.0);
}

double negativeLogLikelihood(const std::vector<TEnergySpectrum>& standards, const TEnergySpectrum& counts,
                             const std::vector<double>& c) {
  double sum = 0;
  for (int j = kWindow.LLD; j <= kWindow.ULD; ++j) {
    double mu = 0;
    for (size_t k = 0; k < standards.size(); ++k) mu += c[k] * standards[k][j];
    const double n = counts[j];
    if (mu < -roundingOf(counts) || (n > 0 && !(mu > 0))) return INFINITY;
    sum += mu - (n > 0 ? n * std::log(mu) : 0);
  }
  return sum;
}

// The maximum-likelihood conditions, checked from the counts alone: the
// model is a Poisson mean (>= 0) in every bin, and no point a small step away
// in any direction, along the axes or at random, that stays in the domain is
// more likely than the fit.
void expectLikelihoodMaximum(const std::vector<TEnergySpectrum>& standards, const TEnergySpectrum& counts,
                             const TPoissonFit& fit) {
  const size_t k = standards.size();
  std::vector<double> c(k);
  for (size_t i = 0; i < k; ++i) {
    c[i] = fit.coefficient(i);
    EXPECT_GT(fit.error(i), 0.0) << i;
    EXPECT_TRUE(std::isfinite(fit.error(i))) << i;
  }
  for (int j = kWindow.LLD; j <= kWindow.ULD; ++j) {
    double mu = 0;
    for (size_t i = 0; i < k; ++i) mu += c[i] * standards[i][j];
    EXPECT_GE(mu, -roundingOf(counts)) << "bin " << j;
  }
  const double best = negativeLogLikelihood(standards, counts, c);
  ASSERT_TRUE(std::isfinite(best));
  std::mt19937 random(5);
  std::normal_distribution<double> normal;
  for (int direction = 0; direction < 2 * static_cast<int>(k) + 40; ++direction) {
    std::vector<double> d(k, 0.0);
    if (direction < 2 * static_cast<int>(k)) {
      d[direction / 2] = direction % 2 ? -1 : 1;
    } else {
      for (double& v : d) v = normal(random);
    }
    for (double size : {1e-2, 1e-3}) {
      std::vector<double> near = c;
      for (size_t i = 0; i < k; ++i) near[i] += size * fit.error(i) * d[i];
      // The stopping rule leaves a likelihood short of the maximum by a
      // small fraction of one unit.
      EXPECT_GE(negativeLogLikelihood(standards, counts, near), best - 1e-4) << direction;
    }
  }
}

TEST(PoissonFitTest, NoiselessMixesComeBackExactly) {
  const std::vector<TEnergySpectrum> standards = fieldStandards();
  ASSERT_EQ(standards.size(), 4u);
  TPoissonFit fit(standards, kWindow);
  for (const std::vector<double>& amounts :
       {std::vector<double>{400, 35, 40, 4}, {4000, 350, 400, 40}, {400, 0, 40, 4}, {0, 0, 0, 4}}) {
    EXPECT_TRUE(fit.fit(testing::mixture(standards, amounts)));
    // The fit stops when the next step would gain under 1e-4 of likelihood,
    // a few hundredths of an error at most.
    for (size_t i = 0; i < amounts.size(); ++i) {
      EXPECT_NEAR(fit.coefficient(i), amounts[i], std::max(1e-4 * std::max(1.0, amounts[i]), 0.02 * fit.error(i)))
          << i;
    }
    EXPECT_NEAR(fit.deviance(), 0.0, 1e-3);
    EXPECT_EQ(fit.degreesOfFreedom(), 251 - 4);
  }
}

TEST(PoissonFitTest, HardRowsConvergeToTheLikelihoodMaximum) {
  const std::vector<TEnergySpectrum> standards = fieldStandards();
  ASSERT_EQ(standards.size(), 4u);
  const std::vector<double> soil = {400, 35, 40, 4};
  struct Row {
    std::string name;
    std::function<TEnergySpectrum()> counts;
  };
  const std::vector<Row> rows = {
      {"one second", [&] { return drawn(standards, soil, 11); }},
      {"a tenth of a second", [&] { return drawn(standards, {40, 3.5, 4, 0.4}, 12); }},
      {"three counts", [] {
         TEnergySpectrum s{};
         s[60] = s[146] = s[261] = 1;
         return s;
       }},
      {"one count", [] {
         TEnergySpectrum s{};
         s[100] = 1;
         return s;
       }},
      {"empty top of the window", [&] {
         TEnergySpectrum s = drawn(standards, soil, 13);
         for (int j = 200; j <= kWindow.ULD; ++j) s[j] = 0;
         return s;
       }},
      {"potassium only", [&] { return drawn(standards, {4000, 0, 0, 0}, 14); }},
      {"fractional and negative contents", [&] {
         TEnergySpectrum s = drawn(standards, soil, 15);
         for (int j = 0; j < kEnergyBins; j += 3) s[j] *= 0.37f;
         s[77] = -2;
         return s;
       }},
  };
  TPoissonFit fit(standards, kWindow);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TEnergySpectrum counts = row.counts();
    EXPECT_TRUE(fit.fit(counts));
    for (float& n : counts) n = std::max(n, 0.0f);
    expectLikelihoodMaximum(standards, counts, fit);
    double model = 0;
    for (size_t i = 0; i < standards.size(); ++i) {
      for (int j = kWindow.LLD; j <= kWindow.ULD; ++j) model += fit.coefficient(i) * standards[i][j];
    }
    // The fitted model always accounts for every count.
    EXPECT_NEAR(model, fit.windowCounts(), 1e-3 * fit.windowCounts());
  }
}

TEST(PoissonFitTest, AnEmptyWindowFitsNothingWithBoundedErrors) {
  const std::vector<TEnergySpectrum> standards = fieldStandards();
  ASSERT_EQ(standards.size(), 4u);
  TPoissonFit fit(standards, kWindow);
  EXPECT_TRUE(fit.fit(TEnergySpectrum{}));
  for (size_t i = 0; i < standards.size(); ++i) {
    EXPECT_EQ(fit.coefficient(i), 0.0);
    EXPECT_TRUE(std::isfinite(fit.error(i)));
    EXPECT_GT(fit.error(i), 0.0);
  }
  EXPECT_EQ(fit.deviance(), 0.0);
  EXPECT_EQ(fit.windowCounts(), 0.0);
}

}  // namespace
}  // namespace ostra
