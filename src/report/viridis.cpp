/*
 * Maps a fraction to an 0xRRGGBB colour by interpolating each channel linearly between two
 * neighbouring control colours, and writes colours as lowercase "#rrggbb" text. appendHex is
 * colour() followed by appendHexOf().
 */
#include "report/viridis.h"

#include <cmath>

namespace ostra {

namespace {

constexpr uint32_t kControl[TViridis::kControlColours] = {
    0x440154, 0x481a6c, 0x472f7d, 0x414487, 0x39568c, 0x31688e, 0x2a788e, 0x23888e,
    0x1f988b, 0x22a884, 0x35b779, 0x54c568, 0x7ad151, 0xa5db36, 0xd2e21b, 0xfde725,
};

uint32_t channel(uint32_t rgb, int shift) { return (rgb >> shift) & 0xff; }

}  // namespace

uint32_t TViridis::controlColour(int index) { return kControl[index]; }

uint32_t TViridis::colour(double fraction) {
  // The negated test also catches NaN, so NaN, zero and negative fractions all give the first
  // colour.
  if (!(fraction > 0)) return kControl[0];
  if (fraction >= 1) return kControl[kControlColours - 1];
  // Example: 0.5 gives position 7.5, so below is 7 and weight is 0.5, a colour midway between
  // controls 7 and 8. A fraction below 1 keeps below + 1 at most 15.
  const double position = fraction * (kControlColours - 1);
  const int below = static_cast<int>(position);
  const double weight = position - below;
  uint32_t rgb = 0;
  for (int shift = 16; shift >= 0; shift -= 8) {
    const double low = channel(kControl[below], shift);
    const double high = channel(kControl[below + 1], shift);
    rgb |= static_cast<uint32_t>(std::lround(low + (high - low) * weight)) << shift;
  }
  return rgb;
}

void TViridis::appendHex(std::string& out, double fraction) { appendHexOf(out, colour(fraction)); }

void TViridis::appendHexOf(std::string& out, uint32_t rgb) {
  static const char kDigits[] = "0123456789abcdef";
  out += '#';
  // Shifts 20 down to 0 write six hex digits, the most significant first. Bits above the lowest 24
  // are never written.
  for (int shift = 20; shift >= 0; shift -= 4) out += kDigits[(rgb >> shift) & 0xf];
}

}  // namespace ostra
