#ifndef OSTRA_REPORT_VIRIDIS_H_
#define OSTRA_REPORT_VIRIDIS_H_

// The viridis colour map (dark violet through teal to yellow), perceptually
// uniform and readable by the colour-blind and in grey print: sixteen evenly
// spaced control colours of the published map, interpolated linearly in
// sRGB in between. A fraction is clamped to [0, 1]; NaN gives the first colour.

#include <cstdint>
#include <string>

namespace ostra {

class TViridis {
 public:
  static constexpr int kControlColours = 16;

  // 0xRRGGBB of the control colour `index` (0 to kControlColours - 1), at
  // fraction index / (kControlColours - 1).
  static uint32_t controlColour(int index);
  // 0xRRGGBB at `fraction` of the map.
  static uint32_t colour(double fraction);
  // "#rrggbb" of colour(fraction).
  static void appendHex(std::string& out, double fraction);
  static void appendHexOf(std::string& out, uint32_t rgb);
};

}  // namespace ostra

#endif  // OSTRA_REPORT_VIRIDIS_H_
