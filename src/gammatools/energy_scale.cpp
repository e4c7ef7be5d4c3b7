#include "gammatools/energy_scale.h"

#include <algorithm>

namespace ostra {
namespace {

constexpr int32_t kTopBin = kEnergyBins - 1;

// Lower edge of channel k, in bin units.
float channelEdge(int32_t k, float a0, float a1, float a2) {
  const float kf = static_cast<float>(k);
  return kf * (kf * a2 + a1) + a0;
}

// The channels ended inside bin j (j <= 298). Bins j .. 298 repeat the last
// complete bin; bin 299 takes the rest of what bin j and the channel not yet
// distributed hold. Before any bin is complete there is nothing to repeat.
void finishChannelsExhausted(float lastChannel, int32_t j, TEnergySpectrum& bins) {
  const float repeated = j > 0 ? bins[j - 1] : 0.0f;
  float rest = lastChannel + bins[j] - repeated;
  bins[j] = repeated;
  for (int32_t b = j + 1; b < kEnergyBins; ++b) {
    bins[b] = repeated;
    rest -= repeated;
  }
  bins[kTopBin] = rest;
}

}  // namespace

void mapToEnergyScale(const float* channels, size_t stored, int32_t channelCount, float a0, float a1, float a2,
                      TEnergySpectrum& bins) {
  bins.fill(0.0f);
  if (channelCount <= 0) return;
  const auto h = [channels, stored](int32_t k) { return static_cast<size_t>(k) < stored ? channels[k] : 0.0f; };
  const int32_t lastChannel = channelCount - 1;
  int32_t k = 0;       // channel being distributed
  int32_t j = 0;       // bin being filled
  float lo = a0;       // lower end of the part of channel k not yet distributed
  float hi = channelEdge(1, a0, a1, a2);
  float width = hi - lo;
  float binTop = 1.0f;
  for (;;) {
    if (binTop > hi) {  // channel k ends inside bin j
      bins[j] += (hi - lo) * h(k) / width;
      if (++k >= lastChannel) {
        // With a single channel it is already distributed; otherwise the
        // last channel still is not.
        finishChannelsExhausted(k == lastChannel ? h(lastChannel) : 0.0f, j, bins);
        return;
      }
      lo = hi;
      hi = channelEdge(k + 1, a0, a1, a2);
      width = hi - lo;
    } else {  // bin j ends inside channel k
      bins[j] += (binTop - lo) * h(k) / width;
      if (++j >= kTopBin) break;
      lo = binTop;
      binTop = static_cast<float>(j + 1);
    }
  }
  // Bins exhausted: bin 299 collects the rest of channel k and every channel above.
  // Channels that are not stored add nothing.
  float top = (hi - binTop) * h(k) / width;
  const int32_t end = static_cast<int32_t>(std::min<int64_t>(channelCount, static_cast<int64_t>(stored)));
  for (int32_t c = k + 1; c < end; ++c) top += channels[c];
  bins[kTopBin] = top;
}

void mapAtGain(const TMCASpectrum& channels, int32_t channelCount, const TStabPar& scale, float gain,
               TEnergySpectrum& bins) {
  mapToEnergyScale(channels.data(), channels.size(), channelCount, scale[0], gain, scale[2], bins);
}

}  // namespace ostra
