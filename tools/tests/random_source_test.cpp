/*
 * Checks that RandomSource repeats exactly for one seed and stream, and gives other values when
 * either changes. It also checks that uniform draws stay in [0, 1) with mean one half, and that
 * normal draws have mean 0 and variance 1. Poisson draws must match their mean and variance from
 * small to large means, and give 0 for a zero, negative or NaN mean.
 */
#include "survey_gen/random_source.h"

#include <cmath>

#include <gtest/gtest.h>

namespace ostra {
namespace {

TEST(RandomSource, SameSeedAndStreamRepeatOtherStreamsDiffer) {
  RandomSource a(42, 1), b(42, 1), otherStream(42, 2), otherSeed(43, 1);
  int sameAsStream = 0, sameAsSeed = 0;
  for (int i = 0; i < 100; ++i) {
    const uint64_t x = a.next();
    EXPECT_EQ(x, b.next());
    sameAsStream += x == otherStream.next();
    sameAsSeed += x == otherSeed.next();
  }
  EXPECT_EQ(sameAsStream, 0);
  EXPECT_EQ(sameAsSeed, 0);
}

TEST(RandomSource, UniformStaysInRangeWithMeanOneHalf) {
  RandomSource r(7, 0);
  double sum = 0.0;
  const int n = 100000;
  for (int i = 0; i < n; ++i) {
    const double u = r.uniform();
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
    sum += u;
  }
  // 100,000 draws give the mean a standard error of about 0.0009, so 0.005 allows over five.
  EXPECT_NEAR(sum / n, 0.5, 0.005);
}

TEST(RandomSource, NormalHasUnitVariance) {
  RandomSource r(7, 3);
  double sum = 0.0, squares = 0.0;
  const int n = 100000;
  for (int i = 0; i < n; ++i) {
    const double x = r.normal();
    sum += x;
    squares += x * x;
  }
  EXPECT_NEAR(sum / n, 0.0, 0.02);
  EXPECT_NEAR(squares / n, 1.0, 0.02);
}

// Small means use one inversion; large ones are split into several draws.
TEST(RandomSource, PoissonMatchesMeanAndVariance) {
  for (double mean : {0.05, 1.0, 3.7, 16.0, 16.5, 60.0, 900.0}) {
    // Each mean draws from its own stream: 3.7 uses 370, 16.5 uses 1650.
    RandomSource r(11, static_cast<uint64_t>(mean * 100));
    const int n = 40000;
    double sum = 0.0, squares = 0.0;
    for (int i = 0; i < n; ++i) {
      const double k = r.poisson(mean);
      sum += k;
      squares += k * k;
    }
    const double m = sum / n;
    const double variance = squares / n - m * m;
    // Five standard errors of the sample mean and variance.
    EXPECT_NEAR(m, mean, 5.0 * std::sqrt(mean / n)) << mean;
    // For mean 900 and 40,000 draws this allows 5 × √(1,620,900 / 40,000) ≈ 31.8.
    EXPECT_NEAR(variance, mean, 5.0 * std::sqrt((2.0 * mean * mean + mean) / n)) << mean;
  }
}

TEST(RandomSource, PoissonOfNothingIsZero) {
  RandomSource r(1, 1);
  EXPECT_EQ(r.poisson(0.0), 0u);
  EXPECT_EQ(r.poisson(-3.0), 0u);
  EXPECT_EQ(r.poisson(std::nan("")), 0u);
}

}  // namespace
}  // namespace ostra
