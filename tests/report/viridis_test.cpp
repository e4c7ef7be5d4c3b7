/*
 * Tests TViridis, which maps a fraction to a packed 0xRRGGBB colour and appends it as "#rrggbb".
 * Reference colours must match within 3 per channel. Fractions out of range and NaN clamp to the
 * ends. Lightness must rise at every step of 0.01.
 */
#include "report/viridis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace ostra {
namespace {

// Gives the largest absolute difference over the red, green and blue bytes: 0x440154 against
// 0x440157 gives 3.
int channelDistance(uint32_t a, uint32_t b) {
  int largest = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const int difference =
        static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff);
    largest = std::max(largest, std::abs(difference));
  }
  return largest;
}

// Colours of the published map at a few fractions; interpolating the
// control colours may miss them by a step or two per channel.
TEST(ViridisTest, FollowsThePublishedMap) {
  const struct {
    double fraction;
    uint32_t rgb;
  } cases[] = {{0, 0x440154}, {0.25, 0x3b528b}, {0.5, 0x21918c}, {0.75, 0x5ec962}, {1, 0xfde725}};
  for (const auto& c : cases) {
    EXPECT_LE(channelDistance(TViridis::colour(c.fraction), c.rgb), 3) << c.fraction;
  }
}

TEST(ViridisTest, ClampsAndWritesHex) {
  EXPECT_EQ(TViridis::colour(-1), 0x440154u);
  // NaN gives the colour of fraction 0.
  EXPECT_EQ(TViridis::colour(NAN), 0x440154u);
  EXPECT_EQ(TViridis::colour(2), 0xfde725u);
  std::string out;
  // appendHex takes a fraction, and appendHexOf takes a packed colour.
  TViridis::appendHex(out, 1);
  TViridis::appendHexOf(out, 0x0a0b0c);
  EXPECT_EQ(out, "#fde725#0a0b0c");
}

TEST(ViridisTest, GrowsLighterThroughout) {
  // Luma weights of Rec. 709 for red, green and blue.
  auto lightness = [](uint32_t rgb) {
    return 0.2126 * ((rgb >> 16) & 0xff) + 0.7152 * ((rgb >> 8) & 0xff) + 0.0722 * (rgb & 0xff);
  };
  for (int i = 1; i <= 100; ++i) {
    EXPECT_GT(lightness(TViridis::colour(i / 100.0)), lightness(TViridis::colour((i - 1) / 100.0)))
        << i;
  }
}

}  // namespace
}  // namespace ostra
