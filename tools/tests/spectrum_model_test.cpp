#include "survey_gen/spectrum_model.h"

#include <algorithm>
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
                        Case{2, 2400, 2800, 2615}, Case{2, 850, 1000, 911},
                        Case{kRadon, 1650, 1900, 1765}, Case{kRadon, 500, 700, 609},
                        Case{kRadon, 320, 400, 352}}) {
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

}  // namespace
}  // namespace ostra
