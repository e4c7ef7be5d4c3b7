#ifndef OSTRA_GAMMATOOLS_POISSON_FIT_H_
#define OSTRA_GAMMATOOLS_POISSON_FIT_H_

// TPoissonFit is the maximum-likelihood fit of Poisson counts n_j, j over the
// bins of an analysis window, by a mix of fixed standard spectra:
// mu_j = sum_i c_i S_ij with every coefficient c_i >= 0.
//
// Method: Newton's method on the negative log-likelihood sum(mu - n ln mu),
// which is convex in c, restricted to the coefficients off the bound (an
// active set), with step halving until the likelihood rises, so that every
// row converges however few counts it has. The fit stops when no coefficient
// moves by more than a hundredth of its error and no bound coefficient
// could raise the likelihood by leaving 0.
//
// Non-negativity: the coefficients, not the model, are kept >= 0. The
// standard spectra are non-negative (negative entries count as 0), so the
// model is then non-negative in every bin, as a Poisson mean must be, and a
// coefficient is a non-negative amount of its nuclide. The price is a small
// upward bias of a coefficient whose error is comparable to its value.
//
// Errors: the covariance is the inverse Fisher information
// sum_j S_ij S_kj / mu_j, with each bin's mu_j taken no lower than half its
// own standard error. In a short spectrum the fit often puts a weakly determined
// coefficient at 0 (the cosmic part, the only one reaching the top of the
// window), so mu_j is almost 0 in the bins only it reaches and the plain
// formula claims those bins known exactly: the errors of every correlated
// coefficient collapse. The data bound such a bin only to within about its
// standard error, so it is weighted as if its model were at least half that
// (a share chosen on simulated survey spectra, where it keeps the spread of
// (fit - truth) / error near 1 for one- and ten-second spectra), while bins
// whose model is well above its error (all of them in a long spectrum) keep
// the plain weight. The bins' errors
// come from the observed information sum_j n_j S_ij S_kj / mu_j^2, to which
// empty bins contribute nothing, so they cannot collapse themselves.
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
  bool fit(const TEnergySpectrum& spectrum) { return (this->*_fitWith)(spectrum); }

  size_t components() const { return _components; }
  double coefficient(size_t i) const { return _coefficients[i]; }
  // Row-major components() x components(); +infinity on the diagonal (and
  // NaN elsewhere) when the information is singular, as for an empty window.
  double covariance(size_t i, size_t k) const { return _covariance[i * _components + k]; }
  double error(size_t i) const;
  // 2 sum_j [n_j ln(n_j / mu_j) - (n_j - mu_j)] over the fitted bins.
  double deviance() const { return _deviance; }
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
  bool fitWith(const TEnergySpectrum& spectrum);
  // Reads the counts and projects them onto the standard spectra into the
  // coefficients; the sum of the counts.
  template <size_t N>
  double gather(const TEnergySpectrum& spectrum);
  // Least-squares shape fit (the projection), raised to a positive floor,
  // scaled to the counts: the ML fit's model always sums to the counts.
  void start();
  // `point` at coefficients `c` in one pass over the bins; false when a bin
  // with counts has no expectation (an infinitely unlikely model).
  template <size_t N>
  bool evaluate(const double* c, Point& point) const;
  // Whether the negative log-likelihood sum(mu - n ln mu) is no higher at
  // _trial (point _next) than at the coefficients.
  bool trialLowersLikelihood() const;
  // The symmetric matrix whose upper triangle `packed` holds.
  void unpack(const std::vector<double>& packed, double* matrix) const;
  // Frees the bound coefficient whose gradient most wants it to grow and
  // returns its index; components() when none does.
  size_t releaseOne();
  // Newton step over the free coefficients into _step; false when their
  // information is singular (a scaled gradient step is then taken instead).
  bool newtonStep();
  // Whether no free coefficient moves by more than the tolerance.
  bool stepIsSmall() const;
  // Takes the largest step of at most 1, 1/2, 1/4, ... that stays feasible
  // and lowers the likelihood, evaluating _current there; false when none
  // does.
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
  bool (TPoissonFit::*_fitWith)(const TEnergySpectrum&) = nullptr;
  // Window bin of each fitted bin.
  std::vector<int32_t> _binOf;
  // Standard spectra, bin-major: _shapes[j * components + i].
  std::vector<double> _shapes;
  // Sum of each standard spectrum over the fitted bins.
  std::vector<double> _totals;
  // (S S^T)^-1 S, bin-major like _shapes, for the starting point; zero when
  // the standard spectra are linearly dependent over the window.
  std::vector<double> _projector;
  // Each bin's model when one count is shared evenly among the components:
  // the Fisher weight's floor when the observed information is singular.
  std::vector<double> _evenShare;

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
  // _covariance packed like the information, off-diagonal terms twice, and
  // the Fisher information.
  std::vector<double> _packedCovariance;
  std::vector<double> _fisher;
  std::vector<char> _free;

  double _deviance = 0;
  bool _converged = false;
  int32_t _iterations = 0;
};

}  // namespace ostra

#endif  // OSTRA_GAMMATOOLS_POISSON_FIT_H_
