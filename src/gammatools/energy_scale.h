#ifndef OSTRA_GAMMATOOLS_ENERGY_SCALE_H_
#define OSTRA_GAMMATOOLS_ENERGY_SCALE_H_

// Maps the channels of a multichannel-analyser spectrum onto the library's
// energy scale of 300 bins. Channel k covers [E(k), E(k + 1)) in bin units,
// E(k) = a0 + a1*k + a2*k*k; its counts are shared among the bins it
// overlaps in proportion to the overlap, as if spread evenly over the
// channel. Every position, share and sum is a 32-bit float, in a fixed
// order, so results are reproducible to the bit.
//
// Counts above the last bin go into bin 299. When the channels end below
// the top of the scale, the bins from the one holding the last channel up
// to 298 repeat the last complete bin, and bin 299 takes what is left of
// the total (possibly a negative amount).

#include <cstddef>
#include <cstdint>

#include "gammatools/gamma_types.h"

namespace ostra {

// Overwrites all 300 bins with the energy spectrum of channelCount channels,
// of which `channels` holds the first `stored`; channels beyond those count
// 0. A channel count of 0 or less leaves every bin 0.
void mapToEnergyScale(const float* channels, size_t stored, int32_t channelCount, float a0, float a1, float a2,
                      TEnergySpectrum& bins);

// A spectrum re-stabilised to `gain`, as every fit of a row reads it: its
// channels mapped at the scale's a0 and a2 with the gain in place of a1.
void mapAtGain(const TMCASpectrum& channels, int32_t channelCount, const TStabPar& scale, float gain,
               TEnergySpectrum& bins);

}  // namespace ostra

#endif  // OSTRA_GAMMATOOLS_ENERGY_SCALE_H_
