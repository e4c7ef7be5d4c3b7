#ifndef OSTRA_RESULTS_MODEL_CHECK_H_
#define OSTRA_RESULTS_MODEL_CHECK_H_

// How well the calibration explains a survey's spectra, hour by hour, without
// looking at any one peak: each hour's rows summed on the energy scale (each
// row at the gain its fit read it at) against the sum of the rows' fitted
// models, as a Poisson deviance per degree of freedom over the analysis
// window. Each row's fit matches its own counts as well as the standard
// spectra can; the hour's sum holds thousands of times a row's counts, so a
// shape that the standard spectra cannot follow, which one row's noise hides,
// stands out there: a detector whose peaks have widened, a calibration of
// another detector, a gain that the re-stabilisation got wrong.
//
// The model of a row is the sum of the standard spectra times the row's
// coefficients, which its concentrations give back (concentration times live
// time over scaling factor); a row without a live time has no fit and adds
// no model (nor, as a rule, counts).

#include <cstddef>
#include <limits>
#include <vector>

#include "gammatools/gamma_tools.h"
#include "gammatools/gsf.h"
#include "results/resolution_track.h"
#include "results/row_results.h"

namespace ostra {

// One group of rows and the deviance of its sum.
struct TModelCheckSample {
  static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

  double from = kNaN;  // days since 1899-12-30
  double to = kNaN;
  // Deviance of the summed counts against the summed models over the
  // analysis window, per degree of freedom (the window's bins less the
  // standard spectra); NaN without counts there.
  double deviancePerDof = kNaN;
};

class TModelCheck {
 public:
  // The groups of `groups` (TResolutionTrack's hours) of `rows` (as
  // `results` fitted them with `calibration`).
  TModelCheck(const TGSF& rows, const TRowResults& results, const TGammaTools& calibration,
              const std::vector<TResolutionSample>& groups);

  const std::vector<TModelCheckSample>& groups() const { return _groups; }

 private:
  std::vector<TModelCheckSample> _groups;
};

}  // namespace ostra

#endif  // OSTRA_RESULTS_MODEL_CHECK_H_
