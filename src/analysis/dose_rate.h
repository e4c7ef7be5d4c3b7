#ifndef OSTRA_ANALYSIS_DOSE_RATE_H_
#define OSTRA_ANALYSIS_DOSE_RATE_H_

// The terrestrial air absorbed dose rate at 1 m above ground from the soil's
// activity concentrations (UNSCEAR 2000: 0.0417 K + 0.462 U + 0.604 Th, in
// nGy/h per Bq/kg of 40-K, 238-U and 232-Th in equilibrium with its chain).

#include <cstdint>

#include "gammatools/gamma_types.h"

namespace ostra {

// nGy/h per Bq/kg for the nuclide code; 0 for codes other than the three.
double doseRateFactor(int32_t code);

// Whether `codes` holds all three nuclides, so that a dose rate can be given.
bool givesDoseRate(const TIntArray& codes);

}  // namespace ostra

#endif  // OSTRA_ANALYSIS_DOSE_RATE_H_
