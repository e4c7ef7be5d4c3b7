#ifndef OSTRA_ANALYSIS_CONCENTRATION_FIT_H_
#define OSTRA_ANALYSIS_CONCENTRATION_FIT_H_

// TConcentrationFit gives one spectrum's radioelement concentrations, count
// rate, fit quality and terrestrial dose rate: it maps the raw spectrum onto
// the energy scale at a given gain, as the calibration's stabilisation does,
// and fits the analysis window with a Poisson maximum-likelihood fit of the
// standard spectra (TPoissonFit, which states how non-negativity and errors
// are handled).
//
// It copies what it needs from the calibration, so it outlives it. After
// the first call evaluate() allocates nothing when given the same vector
// again. Not thread-safe: one object per thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/poisson_fit.h"
#include "gammatools/gamma_spectrum.h"
#include "gammatools/gamma_types.h"

namespace ostra {

class TGammaTools;

class TConcentrationFit {
 public:
  explicit TConcentrationFit(const TGammaTools& calibration);

  // For each standard spectrum its nuclide's name (as in fit-result
  // headings), then "S " and each name, "Countrate", "S Cts", "Chi2"; then
  // "dose_rate" and "S dose_rate" when the calibration has K-40, U-238 and
  // Th-232.
  const std::vector<std::string>& headers() const { return _headers; }

  // One value per header into `values` (resized to fit): concentrations and
  // their standard errors (coefficient * scaling factor / live time), the
  // fitted window's counts per second and its Poisson error, deviance per degree of freedom,
  // and the air absorbed dose rate at 1 m in nGy/h (UNSCEAR 2000:
  // 0.0417 K + 0.462 U + 0.604 Th, in Bq/kg) with its error from the fit's
  // full covariance. A spectrum without a positive live time gives NaN for
  // every value but Chi2. The spectrum is read only; its own gain is ignored.
  void evaluate(const TGammaSpectrum& spectrum, float gain, std::vector<double>& values);

  // The fit of the last evaluate().
  const TPoissonFit& lastFit() const { return _fit; }

 private:
  // Index of the standard spectrum with this nuclide code, or -1.
  int32_t indexOf(int32_t code) const;

  TIntArray _codes;
  std::vector<double> _scalingFactors;
  int32_t _channelCount;
  TStabPar _scale;
  std::vector<std::string> _headers;
  // Dose-rate factor of each standard spectrum (0 for those without one);
  // empty when the calibration lacks one of K, U, Th.
  std::vector<double> _doseFactors;
  TPoissonFit _fit;
  TEnergySpectrum _energy{};
};

}  // namespace ostra

#endif  // OSTRA_ANALYSIS_CONCENTRATION_FIT_H_
