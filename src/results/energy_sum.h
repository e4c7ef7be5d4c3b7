#ifndef OSTRA_RESULTS_ENERGY_SUM_H_
#define OSTRA_RESULTS_ENERGY_SUM_H_

#include <cstddef>
#include <functional>

#include "gammatools/gamma_spectrum.h"
#include "gammatools/gamma_tools.h"
#include "gammatools/gamma_types.h"
#include "gammatools/gsf.h"

namespace ostra {

// Rows `first` to `end` - 1 of `rows` summed on the energy scale of
// `calibration`, each read at the gain `gainOf` gives it, as its fit reads
// it. The mapping is linear in the channels, so each run of rows at one gain
// is summed channel by channel and mapped once: rows of a re-stabilisation
// block share their gain. `run` is room for a row's channels.
TEnergySpectrum energySum(const TGSF& rows, size_t first, size_t end, const TGammaTools& calibration,
                          const std::function<float(size_t row)>& gainOf, TGammaSpectrum& run);

}  // namespace ostra

#endif  // OSTRA_RESULTS_ENERGY_SUM_H_
