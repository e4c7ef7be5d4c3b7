#ifndef OSTRA_ANALYSIS_WEIGHTED_FIT_H_
#define OSTRA_ANALYSIS_WEIGHTED_FIT_H_

// TWeightedFit is the linear fit of one short spectrum's counts y_j, over the
// bins of a TPoissonFit's window, by the standard spectra S: the weighted
// least-squares solution x = (S'WS)^-1 S'W y, with weights
// W_j = 1 / max(m_j, 0.02) taken from a model m of the spectrum that owes
// nothing to its own counts (the fit of the spectra around it).
//
// Why not the spectrum's own maximum-likelihood fit: at a few counts per bin
// an estimate that drives the model to 0 somewhere is truncated there, which
// biases every component correlated with the truncated one, and its Fisher
// errors then claim more precision than the counts hold. Weights that do not
// depend on y keep x linear in y, so it is unbiased at any count; its
// covariance is (S'WS)^-1 when m is the spectrum's mean, and no smaller when
// the floor lifts a bin's weight. Negative coefficients are kept as they are.
//
// One component may be held: it is left out of the fit, the others being
// fitted as if its coefficient were 0, and response() tells how each fitted
// coefficient moves per unit of it (the cosmic term, taken from the
// spectrometer's counts above its last channel, is given after the fit).
//
// Every buffer is sized at construction; fit() allocates nothing.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "analysis/poisson_fit.h"
#include "gammatools/gamma_types.h"

namespace ostra {

class TWeightedFit {
 public:
  static constexpr size_t kNoneHeld = static_cast<size_t>(-1);

  // Fits the bins of `bins` with its standard spectra; component `held` (or
  // kNoneHeld) is held.
  TWeightedFit(const TPoissonFit& bins, size_t held);

  // Fits `spectrum` (negative contents count as 0) with weights from the
  // model sum_i model[i] S_i. False, with NaN results, when the fitted
  // components' shapes are linearly dependent over the bins.
  bool fit(const TEnergySpectrum& spectrum, const double* model);

  size_t components() const { return _components; }
  // Coefficient i with the held one at 0 (the held one itself is 0).
  double coefficient(size_t i) const { return _coefficients[i]; }
  // Row-major components() x components(); 0 in the held one's row and column.
  double covariance(size_t i, size_t k) const { return _covariance[i * _components + k]; }
  // With the held coefficient at h, coefficient i is coefficient(i) - h *
  // response(i); response(held) is -1, and every response is 0 when none is
  // held.
  double response(size_t i) const { return _responses[i]; }
  // Pearson's chi-square of the counts against the model, sum_j W_j (y_j -
  // m_j)^2, per fitted bin: the model is not fitted to these counts, so each
  // bin is a degree of freedom and a right model gives about 1.
  double pearsonPerDegree() const { return _pearson; }
  // Sum of the fitted bins' counts.
  double windowCounts() const { return _total; }

 private:
  // Fills the results with NaN.
  void fail();
  // Sums S'WS, S'Wy, S'W s_held, the Pearson sum and the counts over the
  // bins for the model _freeModel plus `heldModel` of the held shape; N is
  // the number of fitted components, or 0 for any (the constructor picks
  // the instance, so that the common counts' loops unroll).
  template <size_t N>
  void accumulate(const TEnergySpectrum& spectrum, double heldModel);

  size_t _components;
  size_t _held;
  size_t _bins;
  // Energy bin and the fitted components' shapes (bin-major, _free per bin)
  // and the held one's shape of each fitted bin.
  std::vector<int32_t> _binOf;
  std::vector<double> _shapes;
  std::vector<double> _heldShape;
  // The fitted components.
  std::vector<size_t> _fitted;
  size_t _free;

  void (TWeightedFit::*_accumulate)(const TEnergySpectrum&, double) = nullptr;
  std::vector<double> _freeModel;  // the model's fitted components
  std::vector<double> _normal;  // S'WS, then its Cholesky factor
  std::vector<double> _rhs;     // S'W y
  std::vector<double> _cross;   // S'W s_held
  std::vector<double> _inverse;
  std::vector<double> _column;

  std::vector<double> _coefficients;
  std::vector<double> _covariance;
  std::vector<double> _responses;
  double _pearson = 0;
  double _total = 0;
};

}  // namespace ostra

#endif  // OSTRA_ANALYSIS_WEIGHTED_FIT_H_
