/*
 * Sums a range of rows on the energy scale. Consecutive rows with equal gain are added channel by
 * channel into `run`, and each such run is mapped once through mapAtGain. Sums are kept in double
 * and returned as float.
 */
#include "results/energy_sum.h"

#include <array>

#include "gammatools/energy_scale.h"

namespace ostra {

TEnergySpectrum energySum(const TGSF& rows, size_t first, size_t end, const TGammaTools& calibration,
                          const std::function<float(size_t row)>& gainOf, TGammaSpectrum& run) {
  std::array<double, kEnergyBins> sum{};
  TEnergySpectrum energy{};
  size_t runRows = 0;
  float runGain = 0;
  const auto mapRun = [&] {
    if (runRows == 0) return;
    mapAtGain(run.MCASpectrum(), calibration.getMCAchannels(), calibration.stabPar(), runGain, energy);
    for (int j = 0; j < kEnergyBins; ++j) sum[j] += energy[j];
    run.clear();
    runRows = 0;
  };
  for (size_t row = first; row < end; ++row) {
    const float gain = gainOf(row);
    // A change of gain closes the run so far, which is mapped at its own gain before the new row
    // joins. Equal gains separated by another gain are mapped as separate runs.
    if (runRows > 0 && gain != runGain) mapRun();
    runGain = gain;
    run.add(rows.spectrum(static_cast<int32_t>(row)));  // the container's rows stay packed
    ++runRows;
  }
  // Maps the last open run. An empty range maps nothing and returns all zeros.
  mapRun();
  for (int j = 0; j < kEnergyBins; ++j) energy[j] = static_cast<float>(sum[j]);
  return energy;
}

}  // namespace ostra
