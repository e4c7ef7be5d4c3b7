#ifndef OSTRA_FUZZ_FINITE_CALIBRATION_H_
#define OSTRA_FUZZ_FINITE_CALIBRATION_H_

// Whether every number of a calibration is finite. Only such a calibration
// can round-trip through its DCF text: JSON has no infinities or NaN, and a
// binary section may hold them.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "gammatools/gamma_tools.h"

namespace ostra {

inline bool hasOnlyFiniteNumbers(const TGammaTools& tools) {
  std::vector<float> values = {tools.getStabPar(0), tools.getStabPar(1), tools.getStabPar(2),
                               tools.stabInterval().Min, tools.stabInterval().Max};
  values.insert(values.end(), tools.resolution().begin(), tools.resolution().end());
  values.insert(values.end(), tools.nuclideCts().begin(), tools.nuclideCts().end());
  values.insert(values.end(), tools.scalingFactors().begin(), tools.scalingFactors().end());
  for (int32_t i = 0; i < tools.getNoOfSS(); ++i) {
    const TEnergySpectrum spectrum = tools.getSS(i);
    values.insert(values.end(), spectrum.begin(), spectrum.end());
  }
  return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

}  // namespace ostra

#endif  // OSTRA_FUZZ_FINITE_CALIBRATION_H_
