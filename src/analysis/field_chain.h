#ifndef OSTRA_ANALYSIS_FIELD_CHAIN_H_
#define OSTRA_ANALYSIS_FIELD_CHAIN_H_

// TFieldChain turns a row's apparent concentrations (at the detector, in the
// fit's units, the cosmic term removed) into values that can be gridded, as a
// processing profile says:
//   1. the aircraft's (or vehicle's) own background is subtracted, per
//      standard spectrum;
//   2. 40-K, 238-U and 232-Th are corrected to the nominal height h0:
//      C0 = C exp(mu (h_eff - h0)), mu per element, h_eff the height above
//      ground at standard temperature and pressure; 222-Rn, which is in the
//      air around the detector, is not;
//   3. the values are given in Bq/kg or in % K, ppm eU and ppm eTh (1 % K =
//      313 Bq/kg of 40-K, 1 ppm eU = 12.35 Bq/kg of 238-U, 1 ppm eTh = 4.06
//      Bq/kg of 232-Th), and the dose rate in nGy/h from the corrected
//      Bq/kg values.
// Every value is linear in the concentrations, so its error comes from their
// full covariance and its response to the cosmic term from theirs.
// A row whose effective height is unknown or outside the profile's range
// gets no height-corrected value (NaN); its radon is still given.
// Not thread-safe: one object per thread.

#include <cstddef>
#include <string>
#include <vector>

#include "analysis/processing_profile.h"
#include "gammatools/gamma_types.h"

namespace ostra {

class TFieldChain {
 public:
  // For the calibration's standard spectra `codes` (the concentrations'
  // order); only the elements among them get values, the dose rate only
  // with all three.
  TFieldChain(const TProcessingProfile& profile, const TIntArray& codes);

  // Each value's name followed by its error's ("K_pct", "sK_pct", ...;
  // "K_Bqkg", ... in Bq/kg; "Rn_Bqm3", "dose_nGyh"), then "h_eff_m".
  const std::vector<std::string>& headers() const { return _headers; }
  // The value-and-error pairs at the start of headers().
  size_t pairs() const { return _columns.size(); }

  // The height above ground at standard temperature (0 degC) and pressure
  // (1013.25 hPa) of a detector at `height` m in air at `celsius` and
  // `hectopascal`: the same mass of air lies between it and the ground. The
  // height itself when either is NaN.
  static double effectiveHeight(double height, double celsius, double hectopascal);

  // One value per header into `values` and, for each pair, the value's
  // response into responses[2 * pair] (the error's slot gets 0), from the
  // concentrations `conc`, their covariance `cov` (k x k) and response `rho`
  // (TLinearValue) of a row at effective height `heightEff` (NaN when it has
  // none).
  void apply(const double* conc, const double* cov, const double* rho, double heightEff, double* values,
             double* responses);

 private:
  // One reported value: per component its weight at the nominal height and
  // whether the weight is height-corrected, by the attenuation coefficient
  // of that component.
  struct Column {
    std::vector<double> weights;
    bool heightCorrected;
  };

  size_t _components;
  std::vector<double> _attenuation;  // per component, per metre
  std::vector<double> _background;   // per component, in the fit's units
  std::vector<Column> _columns;
  std::vector<std::string> _headers;
  double _nominal;
  double _lowest;
  double _highest;
  std::vector<double> _a;        // a column's weights at a row's height
  std::vector<double> _factors;  // each component's height correction there
};

}  // namespace ostra

#endif  // OSTRA_ANALYSIS_FIELD_CHAIN_H_
