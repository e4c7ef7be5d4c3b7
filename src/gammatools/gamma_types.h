#ifndef OSTRA_GAMMATOOLS_GAMMA_TYPES_H_
#define OSTRA_GAMMATOOLS_GAMMA_TYPES_H_

// The value types shared across the gamma-spectrum library.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ostra {

// Channel contents of a multichannel-analyser spectrum, channel 0 first. Floats,
// so that summed, rebinned or scaled spectra keep their fractions.
using TMCASpectrum = std::vector<float>;

// A spectrum on the library's energy scale: 300 bins of 10 keV, bin j covering
// 10*j to 10*j + 10 keV.
constexpr int kEnergyBins = 300;
constexpr double kEnergyBinKeV = 10.0;
using TEnergySpectrum = std::array<float, kEnergyBins>;

// Channel contents that the caller owns and keeps alive while they are read:
// `count` floats from `values`. Lets a spectrum take channels from wherever
// they are stored without copying them first.
struct TChannelSpan {
  const float* values = nullptr;
  size_t count = 0;
};

using TIntArray = std::vector<int32_t>;
using TSingleArray = std::vector<float>;

// Energy-scale parameters a0, a1, a2: the lower edge of MCA channel k lies at
// a0 + a1*k + a2*k*k energy bins. Also used for the resolution c0, c1, c2.
using TStabPar = std::array<float, 3>;

// Lowest and highest energy bin used by a fit.
struct TAnalysisWindow {
  int32_t LLD = 0;
  int32_t ULD = 0;
};

// Smallest and largest gain a1 the stabilisation may accept.
struct TSTabInterval {
  float Min = 0;
  float Max = 0;
};

}  // namespace ostra

#endif  // OSTRA_GAMMATOOLS_GAMMA_TYPES_H_
