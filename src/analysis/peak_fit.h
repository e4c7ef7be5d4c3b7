#ifndef OSTRA_ANALYSIS_PEAK_FIT_H_
#define OSTRA_ANALYSIS_PEAK_FIT_H_

// TPeakFit measures one photopeak of an energy spectrum: a Gaussian on a
// linear background, fitted by Poisson maximum likelihood to the bins whose
// centres lie within two expected widths (FWHM) of the peak's known energy.
// The Gaussian is integrated over each 10 keV bin, so that a peak a few bins
// wide is not made wider by the binning.
//
// The background is a straight line through its levels at the window's two
// edges, each held at 0 or above: a Poisson mean cannot be negative, and a
// window with few counts (or none at its edges) has its best fit at that
// bound rather than below it. A bin with counts needs a positive model; an
// empty one may have a model of 0.
//
// Method: Levenberg-Marquardt steps on the negative log-likelihood
// sum(m - n ln m), the Fisher information standing in for the Hessian,
// starting from the expected energy and width, the background through the
// window's edges and the counts above it as the area. An edge level at 0
// whose gradient points below 0 is held there for the step (an active set of
// bounds); a step is taken only where the width stays positive, the centroid
// inside the window and the model valid in every bin. The fit has converged
// when the Newton decrement over the parameters not held falls below a small
// tolerance, and gives up after a bounded number of steps.
//
// A fit gives no result (TPeak::found() false, every value NaN) rather than a
// doubtful one: when the window holds non-finite or negative contents, too
// few bins or counts; when the fit does not converge; when the peak's area is
// not positive, the window does not reach a FWHM beyond its centroid on
// both sides, or its width is not known to within a tenth (standard
// error). fit() never throws for any spectrum and allocates
// nothing. Not thread-safe: one object per thread.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "gammatools/gamma_types.h"
#include "gammatools/matrix.h"

namespace ostra {

// What a fit found of a peak; NaN throughout when it found none to trust.
struct TPeak {
  double centroidKeV = std::numeric_limits<double>::quiet_NaN();
  double fwhmKeV = std::numeric_limits<double>::quiet_NaN();
  // Standard error of the FWHM from the inverse Fisher information.
  double fwhmErrorKeV = std::numeric_limits<double>::quiet_NaN();
  // Counts in the peak above the background.
  double area = std::numeric_limits<double>::quiet_NaN();

  bool found() const { return !std::isnan(fwhmKeV); }
};

class TPeakFit {
 public:
  // A fit of the peak at `energyKeV` whose width is expected near
  // `expectedFwhmKeV`; the window is limited to bins 2 to 298 (the first two
  // bins of a stabilised spectrum are not counts, the last one collects
  // everything above the scale). A width that is not positive and finite
  // leaves no window.
  TPeakFit(double energyKeV, double expectedFwhmKeV);

  TPeak fit(const TEnergySpectrum& spectrum);

  // The window's first and last bin, both included; last < first when there
  // is none.
  int32_t firstBin() const { return _firstBin; }
  int32_t lastBin() const { return _lastBin; }

 private:
  static constexpr size_t kParameters = 5;
  // Area, centroid and sigma of the Gaussian (counts, keV, keV); the
  // background's level at the window's low and high edge (counts per bin).
  using Parameters = std::array<double, kParameters>;

  // The window's edges, keV.
  double lowEdge() const;
  double highEdge() const;
  // Where window bin `bin` (from 0) lies between the window's edges, 0 to 1:
  // the weight of the high edge's level in its background.
  double position(size_t bin) const;
  // Model and its derivatives in every window bin at `p`, with the negative
  // log-likelihood; false where `p` lies outside the fit's domain.
  bool evaluate(const Parameters& p);
  Parameters start() const;
  // Gradient and Fisher information of the last evaluate(), and which
  // background levels are held at their bound of 0 at `p`.
  void gatherInformation(const Parameters& p);
  // _inverse = (information + damping * its diagonal)^-1 over the parameters
  // not held, 0 in the rows and columns of those held; false when singular.
  bool invertDamped(double damping);
  // The Newton decrement g^T C g of the gradient and the inverse in _inverse.
  double decrement() const;
  // Moves `p` (whose point the last evaluate() was) by a damped step that
  // does not raise the likelihood, raising the damping until a step does;
  // false when none does within the limit.
  bool step(Parameters& p, double& damping);
  // Runs the iterations from the start; true when they converged, leaving
  // the solution in _best and its covariance in _inverse.
  bool converge();
  // The peak at the solution, or none when it fails a test of the contract.
  TPeak result() const;

  double _energy;
  double _expectedFwhm;
  int32_t _firstBin = 0;
  int32_t _lastBin = -1;

  std::vector<double> _counts;
  double _total = 0;
  std::vector<double> _model;
  // Derivatives of the model, bin after bin, kParameters each.
  std::vector<double> _jacobian;
  double _likelihood = 0;
  Parameters _best{};
  Parameters _gradient{};
  std::array<bool, kParameters> _held{};
  TMatrix _information{kParameters, kParameters};
  TMatrix _inverse{kParameters, kParameters};
};

}  // namespace ostra

#endif  // OSTRA_ANALYSIS_PEAK_FIT_H_
