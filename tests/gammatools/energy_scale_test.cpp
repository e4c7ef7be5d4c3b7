/*
 * Tests mapToEnergyScale, which spreads channel counts over the bins of a TEnergySpectrum for the
 * scale coefficients a0, a1 and a2. It checks that no counts are lost over a grid of scales, where
 * counts go when the channels end inside the first bin, and that no channels clear the output.
 */
#include "gammatools/energy_scale.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <vector>

namespace ostra {
namespace {

// Sums in double so that rounding in the total does not hide a lost count.
double total(const TEnergySpectrum& bins) { return std::accumulate(bins.begin(), bins.end(), 0.0); }

// Scales whose channels reach beyond the top bin: nothing is repeated there.
TEST(EnergyScaleTest, EveryCountLandsInSomeBinWhenTheChannelsCoverTheScale) {
  std::mt19937 random(3);
  std::uniform_real_distribution<float> counts(0, 1000);
  std::vector<float> channels(1024);
  for (float& c : channels) c = counts(random);
  const double expected = std::accumulate(channels.begin(), channels.end(), 0.0);
  // 3 × 4 × 2 = 24 scales. The total must match within a relative 1e-5.
  for (float a0 : {-0.6f, 0.0f, 0.4f}) {
    for (float a1 : {0.3f, 0.77f, 1.0f, 2.5f}) {
      for (float a2 : {0.0f, 1e-4f}) {
        TEnergySpectrum bins;
        mapToEnergyScale(channels.data(), channels.size(), static_cast<int32_t>(channels.size()), a0, a1, a2, bins);
        EXPECT_NEAR(total(bins), expected, 1e-5 * expected) << a0 << " " << a1 << " " << a2;
      }
    }
  }
}

TEST(EnergyScaleTest, ChannelsEndingInsideTheFirstBinGoToTheTopBin) {
  struct Case {
    std::vector<float> channels;
    float a1;
  };
  for (const Case& c : {Case{{7}, 0.5f}, Case{{7, 5}, 0.25f}, Case{{7, 5, 3}, 0.25f}}) {
    TEnergySpectrum bins;
    mapToEnergyScale(c.channels.data(), c.channels.size(), static_cast<int32_t>(c.channels.size()), 0, c.a1, 0, bins);
    // The channels hold small integers, so the sums are exact and can be compared with EQ.
    EXPECT_EQ(total(bins), std::accumulate(c.channels.begin(), c.channels.end(), 0.0)) << c.channels.size();
    // Only bins from index 299 up may hold the counts.
    for (int j = 0; j < 299; ++j) EXPECT_EQ(bins[j], 0.0f) << j;
  }
}

TEST(EnergyScaleTest, NoChannelsGiveAnEmptySpectrum) {
  TEnergySpectrum bins;
  // Filling with 9 first shows the output is overwritten rather than added to.
  bins.fill(9);
  mapToEnergyScale(nullptr, 0, 0, 0, 1, 0, bins);
  EXPECT_EQ(total(bins), 0.0);
}

}  // namespace
}  // namespace ostra
