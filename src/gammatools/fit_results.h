#ifndef OSTRA_GAMMATOOLS_FIT_RESULTS_H_
#define OSTRA_GAMMATOOLS_FIT_RESULTS_H_

// TFitresults holds the outcome of fitting one energy spectrum with a
// calibration's standard spectra: the spectrum itself, the fit's quality
// measures and, per standard spectrum, the activity concentration (Bq/kg)
// with its standard error. The caller that hands it to a fit owns it; the
// arrays are sized once, so refilling it never allocates.

#include <cstdint>
#include <functional>

#include "gammatools/gamma_types.h"

namespace ostra {

class TFitresults {
 public:
  explicit TFitresults(uint16_t noOfSS) : NoSS(noOfSS), Conc(noOfSS), sConc(noOfSS) {}

  TEnergySpectrum Energyspectrum{};
  uint16_t NoSS;
  float A1 = 0;        // the calibration's nominal gain at the time of the fit
  float Livetime = 0;  // seconds
  float Chi2 = 0;
  float Delta = 0;
  float rmsq = 0;      // the engine's rmsq scaled by bin 1 of the spectrum
  TSingleArray Conc;   // NoSS entries, Bq/kg
  TSingleArray sConc;  // NoSS entries, Bq/kg
};

// Called by the stabilisation after each fit of its search with the fitted
// energy spectrum, the gain tried and the fit's results.
using TStabUpdateEvent = std::function<void(TEnergySpectrum& ESpectrum, float A1, TFitresults& Fitresults)>;

}  // namespace ostra

#endif  // OSTRA_GAMMATOOLS_FIT_RESULTS_H_
