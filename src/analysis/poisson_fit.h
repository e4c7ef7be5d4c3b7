#ifndef OSTRA_ANALYSIS_POISSON_FIT_H_
#define OSTRA_ANALYSIS_POISSON_FIT_H_

// TPoissonFit is the maximum-likelihood fit of Poisson counts n_j, j over the
// bins of an analysis window, by a mix of fixed standard spectra:
// mu_j = sum_i c_i S_ij, subject only to the Poisson likelihood's own domain,
// mu_j >= 0 in every bin.
//
// The coefficients may be negative. A one-second spectrum with few counts
// honestly estimates a weak component below 0 as often as above its truth;
// holding coefficients at 0 instead biased every average of them (upwards for
// the one held, downwards for its correlated partners, as 238-U and 222-Rn
// are) and left the covariance describing a problem the estimate no longer
// solved.
//
// Method: Newton's method on the negative log-likelihood sum(mu - n ln mu),
// which is convex in c, with step halving until the likelihood rises, so
// that every row converges however few counts it has. A bin with counts keeps
// its model above 0 by the likelihood itself; an empty bin whose model a
// step would take below 0 is held at 0 (an active set of bins, at most one
// fewer than the components, those whose shapes the held ones already span
// adding nothing), the Newton step then taken along the directions that keep
// every held bin's model fixed, and a held bin released when the likelihood
// would rise by letting its model grow. The fit stops when the Newton
// decrement is below 1e-4 and no held bin wants to be released.
//
// Errors: the covariance is the inverse Fisher information at the solution,
// sum_j S_ij S_kj / mu_j, with each bin's model taken as at least a small
// count (kModelFloor in the source, where its choice is explained).
//
// Every buffer is sized at construction; fit() allocates nothing.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gammatools/gamma_types.h"

namespace ostra {

class TPoissonFit {
 public:
  // Fits the bins window.LLD to window.ULD (both included, limited to bins 2
  // to 299: bins 0 and 1 of a stabilised spectrum are not counts) with the
  // given standard spectra. Window bins that no standard spectrum reaches
  // cannot be explained by any mix and are left out.
  TPoissonFit(const std::vector<TEnergySpectrum>& standards, const TAnalysisWindow& window);

  // Fits the window bins of `spectrum` (negative contents count as 0).
  // Returns converged().
  bool fit(const TEnergySpectrum& spectrum) { return (this->*_fitWith)(spectrum, nullptr); }
  // The same fit started from the coefficients `start` (components() of
  // them) scaled to the spectrum's counts, such as the solution of a similar
  // spectrum: a few Newton steps fewer. From the usual start when `start`
  // models no counts or leaves a bin with counts without expectation. The
  // solution is the same to within the convergence tolerance, not to the bit.
  bool fit(const TEnergySpectrum& spectrum, const double* start) { return (this->*_fitWith)(spectrum, start); }

  size_t components() const { return _components; }
  // The fitted bins: how many, the energy bin of each, and each standard
  // spectrum's content there.
  size_t bins() const { return _bins; }
  int32_t energyBin(size_t bin) const { return _binOf[bin]; }
  double shape(size_t bin, size_t component) const { return _shapes[bin * _components + component]; }
  double coefficient(size_t i) const { return _coefficients[i]; }
  // Row-major components() x components(); +infinity on the diagonal (and
  // NaN elsewhere) when the information is singular, as for an empty window.
  double covariance(size_t i, size_t k) const { return _covariance[i * _components + k]; }
  double error(size_t i) const;
  // 2 sum_j [n_j ln(n_j / mu_j) - (n_j - mu_j)] over the fitted bins.
  // Computed on each call (a logarithm per bin: fits that need only the
  // coefficients do not pay for it).
  double deviance() const;
  // Fitted bins less components.
  int32_t degreesOfFreedom() const { return static_cast<int32_t>(_bins) - static_cast<int32_t>(_components); }
  // Sum of the fitted bins' counts.
  double windowCounts() const { return _total; }
  bool converged() const { return _converged; }
  int32_t iterations() const { return _iterations; }

 private:
  // The gradient of the negative log-likelihood at some coefficients and its
  // observed information sum_j n_j S_ij S_kj / mu_j^2 (upper triangle,
  // packed row by row).
  struct Point {
    std::vector<double> gradient;
    std::vector<double> information;
  };

  // fit() with the component count fixed at N, or the runtime count for
  // N = 0. The constructor picks the instance once, so that the per-bin
  // loops of the common counts unroll.
  template <size_t N>
  bool fitWith(const TEnergySpectrum& spectrum, const double* start);
  // Reads the counts and projects them onto the standard spectra into the
  // coefficients; the sum of the counts.
  template <size_t N>
  double gather(const TEnergySpectrum& spectrum);
  // Least-squares shape fit (the projection), raised to a positive floor,
  // scaled to the counts: the ML fit's model always sums to the counts.
  void start();
  // Starts from the coefficients `start` scaled to the counts, evaluating
  // _current there; false, changing no coefficient, when they model no
  // counts or leave the likelihood's domain.
  template <size_t N>
  bool startFrom(const double* start);
  // `point` at coefficients `c` in one pass over the bins; false when a bin
  // with counts has no expectation (an infinitely unlikely model).
  template <size_t N>
  bool evaluate(const double* c, Point& point) const;
  // Whether the negative log-likelihood sum(mu - n ln mu) is no higher at
  // _trial (point _next) than at the coefficients.
  bool trialLowersLikelihood() const;
  // The symmetric matrix whose upper triangle `packed` holds.
  void unpack(const std::vector<double>& packed, double* matrix) const;
  // Releases the held bin whose model the likelihood most wants to rise;
  // false when none does. Needs the Newton step of the current point.
  bool releaseOne();
  // Holds the fitted bin `bin` at a model of 0: false when its shape adds no
  // constraint to the held bins' (or would leave no free direction).
  bool holdBin(size_t bin);
  // The held bins' orthonormal span anew, after one was released.
  void rebuildBasis();
  // The orthonormal directions that keep every held bin's model.
  void freeDirections();
  // Newton step along the free directions into _step; false when even the
  // damped information is singular (the step is then 0).
  bool newtonStep();
  // Whether the Newton decrement of the step is below the tolerance.
  bool stepIsSmall() const;
  // Takes the largest step of at most 1, 1/2, 1/4, ... that keeps every empty
  // bin's model >= 0 and lowers the likelihood, evaluating _current there and
  // holding the empty bin the step reaches; false when none does.
  template <size_t N>
  bool lineSearch();
  // Deviance and covariance at the coefficients, whose point _current is.
  template <size_t N>
  void finish();
  // _covariance = the inverse of the packed information; false (+infinity
  // on the diagonal, NaN elsewhere) when it is singular.
  bool invert(const std::vector<double>& packed);

  size_t _components;
  size_t _bins;
  size_t _pairs = 0;
  bool (TPoissonFit::*_fitWith)(const TEnergySpectrum&, const double*) = nullptr;
  // Window bin of each fitted bin.
  std::vector<int32_t> _binOf;
  // Standard spectra, bin-major: _shapes[j * components + i].
  std::vector<double> _shapes;
  // Sum of each standard spectrum over the fitted bins.
  std::vector<double> _totals;
  // (S S^T)^-1 S, bin-major like _shapes, for the starting point; zero when
  // the standard spectra are linearly dependent over the window.
  std::vector<double> _projector;
  // Length of each fitted bin's shape (its row of _shapes).
  std::vector<double> _shapeNorms;

  std::vector<double> _counts;
  double _total = 0;
  // At the coefficients and at a trial step.
  Point _current;
  Point _next;

  std::vector<double> _coefficients;
  std::vector<double> _trial;
  std::vector<double> _step;
  std::vector<double> _hessian;
  std::vector<double> _factor;
  std::vector<double> _rhs;
  std::vector<double> _covariance;
  // The Fisher information at the solution.
  std::vector<double> _fisher;
  // The held bins (the first _activeCount of _active), their orthonormal
  // span (_basis, a row each) and the Gram-Schmidt factor R with
  // S_held = R _basis (lower triangle, rows of k); _rebuild is scratch.
  std::vector<size_t> _active;
  size_t _activeCount = 0;
  std::vector<double> _basis;
  std::vector<double> _heldFactor;
  std::vector<size_t> _rebuild;
  // The free directions (_freeCount rows of k), the reduced Newton system
  // over them, and the held bins' multipliers.
  std::vector<double> _directions;
  size_t _freeCount = 0;
  std::vector<double> _reduced;
  std::vector<double> _reducedRhs;
  std::vector<double> _multipliers;

  bool _converged = false;
  int32_t _iterations = 0;
};

}  // namespace ostra

#endif  // OSTRA_ANALYSIS_POISSON_FIT_H_
