#include "analysis/peak_fit.h"

#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>

namespace ostra {
namespace {

constexpr double kEnergy = 1460.8;
// The width the fits expect: 7 % at 662 keV, as a NaI(Tl) crystal.
const double kExpectedFwhm = 0.07 * std::sqrt(662.0 * kEnergy);
const double kSigmaPerFwhm = 1.0 / (2.0 * std::sqrt(2.0 * std::log(2.0)));

// A Gaussian peak integrated over each 10 keV bin on a straight background
// of `level` counts per bin at kEnergy, changing by `slope` per 100 keV
// (never below 0); Poisson draws with a seed, the expected counts without.
struct SyntheticPeak {
  double centreKeV = kEnergy;
  double fwhmKeV = kExpectedFwhm;
  double area = 0;
  double level = 0;
  double slope = 0;
};

TEnergySpectrum spectrumOf(const SyntheticPeak& peak, unsigned seed) {
  std::mt19937 random(seed);
  const double sigma = peak.fwhmKeV * kSigmaPerFwhm;
  TEnergySpectrum bins{};
  for (int j = 0; j < kEnergyBins; ++j) {
    const double lo = 10.0 * j, hi = lo + 10.0;
    const double share = 0.5 * (std::erf((hi - peak.centreKeV) / (sigma * std::sqrt(2.0))) -
                                std::erf((lo - peak.centreKeV) / (sigma * std::sqrt(2.0))));
    const double background = std::max(0.0, peak.level + peak.slope * (lo + 5.0 - kEnergy) / 100.0);
    const double expected = peak.area * share + background;
    bins[j] = seed == 0 ? static_cast<float>(expected)
                        : static_cast<float>(std::poisson_distribution<long>(expected)(random));
  }
  return bins;
}

TPeak fitted(const TEnergySpectrum& spectrum) { return TPeakFit(kEnergy, kExpectedFwhm).fit(spectrum); }

struct WidthCase {
  const char* name;
  SyntheticPeak peak;
  unsigned seed;  // 0: the expected counts themselves
  // Largest error of the fitted FWHM, as a fraction of the truth.
  double tolerance;
};

std::ostream& operator<<(std::ostream& out, const WidthCase& c) { return out << c.name; }

class PeakFitWidth : public ::testing::TestWithParam<WidthCase> {};

// Peaks the fit must measure: the width within the tolerance, the centroid
// within a tenth of the width, the area within 10 %.
TEST_P(PeakFitWidth, MeasuresTheTrueWidth) {
  const WidthCase& c = GetParam();
  const TPeak peak = fitted(spectrumOf(c.peak, c.seed));
  ASSERT_TRUE(peak.found());
  EXPECT_NEAR(peak.fwhmKeV, c.peak.fwhmKeV, c.tolerance * c.peak.fwhmKeV);
  EXPECT_NEAR(peak.centroidKeV, c.peak.centreKeV, 0.1 * c.peak.fwhmKeV);
  EXPECT_NEAR(peak.area, c.peak.area, 0.1 * c.peak.area);
  EXPECT_GT(peak.fwhmErrorKeV, 0.0);
  if (c.seed != 0) {
    EXPECT_LT(std::abs(peak.fwhmKeV - c.peak.fwhmKeV), 4 * peak.fwhmErrorKeV);
  }
}

// The noiseless case holds the fit to the bin-integrated shape: a Gaussian
// taken at the bins' centres would come out about 0.5 % wide.
INSTANTIATE_TEST_SUITE_P(
    Peaks, PeakFitWidth,
    ::testing::Values(
        WidthCase{"noiseless, on a falling background", {kEnergy, kExpectedFwhm, 1e5, 2000, -300}, 0, 1e-3},
        WidthCase{
            "noiseless, ten orders of magnitude more", {kEnergy, kExpectedFwhm, 1e15, 2e13, -3e12}, 0, 1e-3},
        WidthCase{"strong, on a falling background", {kEnergy, kExpectedFwhm, 2e5, 3000, -500}, 1, 0.02},
        WidthCase{"strong, on a rising background", {kEnergy, kExpectedFwhm, 2e5, 3000, 800}, 2, 0.02},
        WidthCase{"narrower than expected", {kEnergy, 0.6 * kExpectedFwhm, 5e4, 500, -100}, 3, 0.03},
        WidthCase{"wider than expected", {kEnergy, 1.4 * kExpectedFwhm, 5e4, 500, -100}, 4, 0.05},
        WidthCase{"most of a FWHM off the expected energy",
                  {kEnergy + 0.75 * kExpectedFwhm, kExpectedFwhm, 5e4, 500, -100},
                  5,
                  0.05},
        WidthCase{"a few thousand counts", {kEnergy, kExpectedFwhm, 3000, 100, -20}, 6, 0.15},
        WidthCase{"without background", {kEnergy, kExpectedFwhm, 500, 0, 0}, 7, 0.15}));

// Spectra that hold no measurable peak in the window: the fit says so
// rather than give a number.
TEST(PeakFitTest, GivesNoResultWithoutAPeakToMeasure) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  TEnergySpectrum spike = spectrumOf({kEnergy, kExpectedFwhm, 0, 200, -20}, 11);
  spike[146] += 5e4f;
  TEnergySpectrum negative = spectrumOf({kEnergy, kExpectedFwhm, 5e4, 500, -100}, 12);
  negative[140] = -1.0f;
  TEnergySpectrum notANumber = spectrumOf({kEnergy, kExpectedFwhm, 5e4, 500, -100}, 12);
  notANumber[150] = static_cast<float>(nan);
  TEnergySpectrum infinite = notANumber;
  infinite[150] = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    TEnergySpectrum spectrum;
  };
  const Case cases[] = {
      {"all bins zero", TEnergySpectrum{}},
      {"a dozen counts", spectrumOf({kEnergy, kExpectedFwhm, 12, 0, 0}, 13)},
      {"a peak in the noise", spectrumOf({kEnergy, kExpectedFwhm, 40, 100, -20}, 14)},
      {"a peak at the window's edge",
       spectrumOf({kEnergy + 2 * kExpectedFwhm, kExpectedFwhm, 5e4, 500, -100}, 15)},
      {"a peak beyond the window",
       spectrumOf({kEnergy + 4 * kExpectedFwhm, kExpectedFwhm, 5e4, 500, -100}, 16)},
      {"a spike in one bin", spike},
      {"a dip", spectrumOf({kEnergy, kExpectedFwhm, -2e4, 3000, -100}, 17)},
      {"a negative bin", negative},
      {"a NaN bin", notANumber},
      {"an infinite bin", infinite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TPeak peak = fitted(c.spectrum);
    EXPECT_FALSE(peak.found());
    EXPECT_TRUE(std::isnan(peak.fwhmKeV) && std::isnan(peak.centroidKeV) && std::isnan(peak.area));
  }
}

// Backgrounds without a peak, drawn many times: the fit never reports a
// width, whatever the fluctuations make of the window.
TEST(PeakFitTest, FindsNoPeakInPlainBackgrounds) {
  TPeakFit fit(kEnergy, kExpectedFwhm);
  for (const SyntheticPeak background :
       {SyntheticPeak{kEnergy, kExpectedFwhm, 0, 5, 0}, SyntheticPeak{kEnergy, kExpectedFwhm, 0, 500, -100},
        SyntheticPeak{kEnergy, kExpectedFwhm, 0, 1e5, 2e4}}) {
    int found = 0;
    for (unsigned seed = 1; seed <= 200; ++seed) found += fit.fit(spectrumOf(background, seed)).found();
    EXPECT_EQ(found, 0) << "background " << background.level;
  }
}

// Over many draws of one peak, the fitted widths centre on the truth and
// spread as their stated errors say.
TEST(PeakFitTest, StatedErrorsMatchTheSpreadOfWidths) {
  const SyntheticPeak truth{kEnergy, kExpectedFwhm, 4000, 200, -40};
  TPeakFit fit(kEnergy, kExpectedFwhm);
  double sum = 0, squares = 0, pulls = 0;
  int count = 0;
  for (unsigned seed = 1; seed <= 1000; ++seed) {
    const TPeak peak = fit.fit(spectrumOf(truth, seed));
    ASSERT_TRUE(peak.found()) << "seed " << seed;
    const double pull = (peak.fwhmKeV - truth.fwhmKeV) / peak.fwhmErrorKeV;
    sum += peak.fwhmKeV;
    pulls += pull;
    squares += pull * pull;
    ++count;
  }
  const double mean = sum / count;
  const double pullMean = pulls / count;
  const double pullSpread = std::sqrt(squares / count - pullMean * pullMean);
  EXPECT_NEAR(mean, truth.fwhmKeV, 0.01 * truth.fwhmKeV);
  EXPECT_NEAR(pullSpread, 1.0, 0.1);
}

// Peaks near the least counts a width can be told from: a draw gives the
// width within half the truth or no result, never a number further off.
// Each case's share of results is checked too, so that the fit is not
// merely silent; the last case lies at the limit and mostly gives none.
TEST(PeakFitTest, LowCountsGiveTheWidthOrNothing) {
  struct Case {
    SyntheticPeak peak;
    int leastFound;  // of 500 draws
  };
  const Case cases[] = {
      {{kEnergy, kExpectedFwhm, 100, 0, 0}, 490},     {{kEnergy, kExpectedFwhm, 300, 5, -1}, 400},
      {{kEnergy, kExpectedFwhm, 500, 50, -10}, 350},  {{kEnergy, kExpectedFwhm, 1500, 500, -100}, 450},
      {{kEnergy, kExpectedFwhm, 1000, 500, -100}, 0},
  };
  TPeakFit fit(kEnergy, kExpectedFwhm);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.peak.area << " counts on " << c.peak.level << " a bin");
    int found = 0;
    for (unsigned seed = 1; seed <= 500; ++seed) {
      const TPeak peak = fit.fit(spectrumOf(c.peak, seed));
      if (!peak.found()) continue;
      ++found;
      EXPECT_NEAR(peak.fwhmKeV, kExpectedFwhm, kExpectedFwhm / 2) << "seed " << seed;
    }
    EXPECT_GE(found, c.leastFound);
  }
}

// The window lies around the energy, within the scale's counting bins; a
// fit without a window of enough bins gives no result.
TEST(PeakFitTest, WindowSpansTwoExpectedWidthsEachSide) {
  struct Case {
    const char* name;
    double energy, fwhm;
    int32_t first, last;
  };
  const Case cases[] = {
      {"40-K: 1323.2 to 1598.4 keV", 1460.8, 68.8, 132, 159},
      {"208-Tl: 2430.5 to 2798.5 keV", 2614.5, 92.0, 243, 279},
      {"the overflow bin 299 stays out", 2950.0, 60.0, 283, 298},
      {"bins 0 and 1 stay out", 30.0, 20.0, 2, 6},
      {"no width", 1000.0, 0.0, 0, -1},
      {"a negative width", 1000.0, -5.0, 0, -1},
      {"far off the scale", 1e300, 50.0, 299, 298},
      {"no energy", std::nan(""), 50.0, 0, -1},
  };
  const TEnergySpectrum strongPeak = spectrumOf({kEnergy, kExpectedFwhm, 1e5, 100, 0}, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPeakFit fit(c.energy, c.fwhm);
    EXPECT_EQ(fit.firstBin(), c.first);
    EXPECT_EQ(fit.lastBin(), c.last);
    if (fit.lastBin() - fit.firstBin() < 7) {
      EXPECT_FALSE(fit.fit(strongPeak).found());
    }
  }
}

}  // namespace
}  // namespace ostra
