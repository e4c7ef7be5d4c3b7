/*
 * For each group of rows, sums their counts on the energy scale at each row's fitted gain. It
 * builds a model from the standard spectra weighted by the group's summed coefficients and stores
 * the Poisson deviance per degree of freedom over the analysis window. The `run`, `amounts` and
 * `model` buffers are reused from group to group.
 */
#include "results/model_check.h"

#include <algorithm>
#include <cmath>

#include "gammatools/gamma_spectrum.h"
#include "results/energy_sum.h"
#include "results/row_spectra.h"

namespace ostra {
namespace {

// Poisson deviance of counts `n` against model `m` over bins first..last.
double deviance(const TEnergySpectrum& n, const std::vector<double>& m, int32_t first, int32_t last) {
  double sum = 0;
  for (int32_t bin = first; bin <= last; ++bin) {
    const double counts = n[static_cast<size_t>(bin)];
    const double model = std::max(m[static_cast<size_t>(bin)], 1e-9);
    // Each bin adds n ln(n/m) - (n - m); a bin without counts adds just m. Example: n = 10 and m =
    // 8 gives 2.231 - 2 = 0.231. The 1e-9 floor keeps the logarithm finite where the model is
    // zero.
    sum += (counts > 0 ? counts * std::log(counts / model) : 0.0) - (counts - model);
  }
  return 2 * sum;
}

}  // namespace

TModelCheck::TModelCheck(const TGSF& rows, const TRowResults& results, const TGammaTools& calibration,
                         const std::vector<TResolutionSample>& groups) {
  const std::vector<TEnergySpectrum>& standards = calibration.nuclideSpectra();
  const TSingleArray& scaling = calibration.scalingFactors();
  // The window is clamped to the bins that exist.
  const int32_t first = std::max(calibration.analysisWindow().LLD, 0);
  const int32_t last = std::min(calibration.analysisWindow().ULD, kEnergyBins - 1);
  // Example: bins 30 to 280 are 251 bins, which with 3 standard spectra leave 248 degrees of
  // freedom.
  const auto dof = static_cast<double>(last - first + 1) - static_cast<double>(standards.size());
  const auto fitGain = [&results](size_t row) { return results.gain(row); };
  TGammaSpectrum run(TRowSpectra::kChannels);
  std::vector<double> amounts(standards.size());
  std::vector<double> model(kEnergyBins);
  for (const TResolutionSample& group : groups) {
    const TEnergySpectrum counts = energySum(rows, group.firstRow, group.endRow, calibration, fitGain, run);
    // The models are linear in the coefficients: the group's model is the
    // standard spectra times the sums of its rows' coefficients.
    std::fill(amounts.begin(), amounts.end(), 0.0);
    for (size_t row = group.firstRow; row < group.endRow; ++row) {
      const double* values = results.results(row);
      if (!std::isfinite(values[0])) continue;  // no live time, no fit
      const double liveTime = rows.spectrum(static_cast<int32_t>(row)).liveTime();
      for (size_t c = 0; c < standards.size(); ++c) amounts[c] += values[c] * liveTime / scaling[c];
    }
    std::fill(model.begin(), model.end(), 0.0);
    for (size_t c = 0; c < standards.size(); ++c) {
      for (int32_t bin = first; bin <= last; ++bin) model[bin] += amounts[c] * standards[c][bin];
    }
    TModelCheckSample sample;
    sample.from = group.from;
    sample.to = group.to;
    // A window with no more bins than standard spectra leaves the sample's deviance at NaN.
    if (dof > 0) sample.deviancePerDof = deviance(counts, model, first, last) / dof;
    _groups.push_back(sample);
  }
}

}  // namespace ostra
