#include "survey_gen/spectrum_model.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>

#include <gtest/gtest.h>

namespace ostra {
namespace {

const SpectrumModel& model() {
  static const SpectrumModel m;
  return m;
}

// Bin of the highest count between two energies, keV.
int peakBin(const SpectrumModel::EnergySpectrum& s, int fromKeV, int toKeV) {
  const auto first = s.begin() + fromKeV / 10;
  return static_cast<int>(std::max_element(first, s.begin() + toKeV / 10) - s.begin());
}

TEST(SpectrumModel, StandardSpectraPeakAtTheMainLines) {
  struct Case {
    int component, fromKeV, toKeV, lineKeV;
  };
  constexpr int kRadon = SpectrumModel::kRadon;
  for (const Case& c : {Case{0, 1200, 1700, 1461}, Case{1, 1650, 1900, 1765}, Case{1, 500, 700, 609},
                        Case{2, 2400, 2800, 2615}, Case{2, 850, 1000, 911}, Case{kRadon, 1650, 1900, 1765},
                        Case{kRadon, 500, 700, 609}, Case{kRadon, 320, 400, 352}}) {
    EXPECT_EQ(peakBin(model().standardSpectrum(c.component), c.fromKeV, c.toKeV), c.lineKeV / 10)
        << "component " << c.component << " line " << c.lineKeV;
  }
}

TEST(SpectrumModel, StandardSpectraAreTheTableOfTheModel) {
  for (int c = 0; c < SpectrumModel::kComponents; ++c) {
    const SpectrumModel::EnergySpectrum s = model().standardSpectrum(c);
    EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](float v) { return v >= 0.0f; }));
    EXPECT_LT(s[0] + s[1], 0.1 * s[10]) << "little below the discriminator";
    const double total = std::accumulate(s.begin(), s.end(), 0.0);
    EXPECT_NEAR(total, model().cumulativeRate(c, 3000.0), 1e-4 * total);
  }
}

// Counts of component c per unit between two energies, keV.
double rateBetween(int c, double fromKeV, double toKeV) {
  return model().cumulativeRate(c, toKeV) - model().cumulativeRate(c, fromKeV);
}

// Radon's daughters share uranium's lines (the peak table above), but their
// radiation comes from the air: a fit tells them apart by the far weaker
// continuum under the peaks.
TEST(SpectrumModel, RadonPeaksStandOutOfAWeakerContinuum) {
  const auto peakToContinuum = [](int c) {
    return rateBetween(c, 580.0, 640.0) / rateBetween(c, 400.0, 550.0);
  };
  EXPECT_GT(peakToContinuum(SpectrumModel::kRadon), 1.8 * peakToContinuum(1));
  // 15 Bq/m^3 of radon adds a few percent to the window counts of typical soil.
  const double soil = 380.0 * rateBetween(0, 300.0, 2810.0) + 32.0 * rateBetween(1, 300.0, 2810.0) +
                      38.0 * rateBetween(2, 300.0, 2810.0) + rateBetween(3, 300.0, 2810.0);
  const double radon = 15.0 * rateBetween(SpectrumModel::kRadon, 300.0, 2810.0);
  EXPECT_GT(radon, 0.02 * soil);
  EXPECT_LT(radon, 0.06 * soil);
}

TEST(SpectrumModel, ChannelCountsAddUpToTheEnergyRange) {
  const SpectrumModel::Amounts amounts = {400.0, 35.0, 40.0, 1.0, 12.0};
  std::vector<double> counts(512);
  const EnergyScale scale{0.0, 0.6, 0.0};
  model().expectedChannelCounts(amounts, 2.0, scale, counts);
  double expected = 0.0;
  for (int c = 0; c < SpectrumModel::kComponents; ++c) {
    expected += amounts[c] * model().cumulativeRate(c, 512 * 0.6 * 10.0);
  }
  EXPECT_NEAR(std::accumulate(counts.begin(), counts.end(), 0.0), 2.0 * expected, 1e-9 * expected);
}

// A 1024-channel spectrum at half the gain, summed in pairs, is the
// 512-channel spectrum: the relation the exporter relies on when it rebins.
TEST(SpectrumModel, FineChannelsSumToCoarseChannels) {
  const SpectrumModel::Amounts amounts = {300.0, 20.0, 60.0, 1.0};
  std::vector<double> coarse(512), fine(1024);
  model().expectedChannelCounts(amounts, 1.0, EnergyScale{0.2, 0.61, 1e-5}, coarse);
  model().expectedChannelCounts(amounts, 1.0, EnergyScale{0.2, 0.305, 0.25e-5}, fine);
  for (int k = 0; k < 512; ++k) ASSERT_NEAR(fine[2 * k] + fine[2 * k + 1], coarse[k], 1e-9) << k;
}

// 64-bit FNV-1a of the model's cumulative rates of every component at every keV.
uint64_t tableFingerprint(const SpectrumModel& m) {
  uint64_t hash = 0xCBF29CE484222325ULL;
  for (int c = 0; c < SpectrumModel::kComponents; ++c) {
    for (int e = 0; e <= SpectrumModel::kMaxEnergyKeV; ++e) {
      const double rate = m.cumulativeRate(c, e);
      unsigned char bytes[sizeof rate];
      std::memcpy(bytes, &rate, sizeof rate);
      for (const unsigned char b : bytes) hash = (hash ^ b) * 0x100000001B3ULL;
    }
  }
  return hash;
}

// The healthy detector's tables are, bit for bit, those the model had before
// it could be broadened: every hashed sample survey was drawn from them.
TEST(SpectrumModel, HealthyResolutionKeepsTheTables) {
  EXPECT_EQ(tableFingerprint(SpectrumModel(1.0)), 0x43A16C30DDF0C7A9ULL);
}

// Full width at half maximum (keV) of the highest peak of `counts` (1 keV
// channels) within `reach` keV of `lineKeV`, above the straight line between
// the counts at either end, which stands in for the continuum under it.
double measuredFwhm(const std::vector<double>& counts, double lineKeV, double reach) {
  const auto lo = static_cast<int>(lineKeV - reach);
  const auto hi = static_cast<int>(lineKeV + reach);
  const auto net = [&](int e) {
    return counts[e] - (counts[lo] + (counts[hi] - counts[lo]) * (e - lo) / (hi - lo));
  };
  int peak = lo;
  for (int e = lo; e <= hi; ++e) peak = net(e) > net(peak) ? e : peak;
  const double half = net(peak) / 2.0;
  int left = peak, right = peak;
  while (net(left) > half) --left;
  while (net(right) > half) ++right;
  // Where the net counts cross half the maximum between neighbouring channels.
  const double leftCrossing = left + (half - net(left)) / (net(left + 1) - net(left));
  const double rightCrossing = right - 1 + (net(right - 1) - half) / (net(right - 1) - net(right));
  return rightCrossing - leftCrossing;
}

// A detector gone bad: the potassium peak, measured as a spectrum shows it
// over its continuum, is about `factor` times as wide.
TEST(SpectrumModel, BroadeningWidensThePhotopeaks) {
  constexpr double kPotassiumKeV = 1460.8;
  const double healthy = SpectrumModel::resolutionFwhm(kPotassiumKeV);
  const SpectrumModel::Amounts potassium = {1.0, 0.0, 0.0, 0.0, 0.0};
  const auto countsOf = [&](const SpectrumModel& m) {
    std::vector<double> counts(SpectrumModel::kMaxEnergyKeV);
    m.expectedChannelCounts(potassium, 1.0, EnergyScale{0.0, 0.1, 0.0}, counts);
    return counts;
  };
  const double healthyWidth = measuredFwhm(countsOf(model()), kPotassiumKeV, 1.5 * healthy);
  EXPECT_NEAR(healthyWidth, healthy, 0.03 * healthy);
  for (const double factor : {2.0, 4.0}) {
    // The continuum under the wider peak takes a little of its measured width.
    EXPECT_NEAR(
        measuredFwhm(countsOf(SpectrumModel(factor)), kPotassiumKeV, 1.5 * factor * healthy) / healthyWidth,
        factor, 0.15 * factor);
  }
}

}  // namespace
}  // namespace ostra
