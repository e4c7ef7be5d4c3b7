#include "gammatools/poisson_fit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

namespace ostra {
namespace {

// A coefficient has converged when its last step is below this fraction of
// its error; Newton's quadratic convergence leaves far less after that step.
constexpr double kTolerance = 0.01;
// Newton iterations of one fit, and halvings of one step: a convex
// likelihood needs a handful of each; the limits only stop a pathological row.
constexpr int32_t kMaxIterations = 100;
constexpr int32_t kMaxHalvings = 60;
// A Cholesky pivot below this fraction of its diagonal element marks the
// matrix as singular.
constexpr double kPivotFloor = 1e-13;
// The starting point gives every component at least this share of a fair
// split of the counts, so that the model is positive in every bin.
constexpr double kStartShare = 0.05;
constexpr int32_t kFirstCountBin = 2;
// The Fisher information weights a bin by its model, but by no less than this
// share of the model's standard error. At a share of 1 the errors of
// one-second survey spectra came out about 15 % too large (the spread of
// (fit - truth) / error over many draws was 0.84 for the dose rate); at
// half of it they match within the spread of the test, and ten-second
// spectra are not affected either way.
constexpr double kFloorShare = 0.5;

// In-place Cholesky factor L (lower triangle, row-major m x m) of a
// symmetric matrix; false when it is not positive definite.
bool choleskyFactor(double* a, size_t m) {
  for (size_t j = 0; j < m; ++j) {
    double* row = a + j * m;
    const double diagonal = row[j];
    double d = diagonal;
    for (size_t k = 0; k < j; ++k) d -= row[k] * row[k];
    if (!(d > kPivotFloor * diagonal)) return false;
    row[j] = std::sqrt(d);
    for (size_t i = j + 1; i < m; ++i) {
      double* other = a + i * m;
      double s = other[j];
      for (size_t k = 0; k < j; ++k) s -= other[k] * row[k];
      other[j] = s / row[j];
    }
  }
  return true;
}

// Solves L L^T x = b in place for the factor of choleskyFactor.
void choleskySolve(const double* l, size_t m, double* b) {
  for (size_t i = 0; i < m; ++i) {
    double s = b[i];
    for (size_t k = 0; k < i; ++k) s -= l[i * m + k] * b[k];
    b[i] = s / l[i * m + i];
  }
  for (size_t i = m; i-- > 0;) {
    double s = b[i];
    for (size_t k = i + 1; k < m; ++k) s -= l[k * m + i] * b[k];
    b[i] = s / l[i * m + i];
  }
}

// inverse = (L L^T)^-1, column by column; `column` holds m values.
void choleskyInverse(const double* l, size_t m, double* column, double* inverse) {
  for (size_t c = 0; c < m; ++c) {
    std::fill(column, column + m, 0.0);
    column[c] = 1.0;
    choleskySolve(l, m, column);
    for (size_t r = 0; r < m; ++r) inverse[r * m + c] = column[r];
  }
}

double dot(const double* a, const double* b, size_t n) {
  double s = 0;
  for (size_t i = 0; i < n; ++i) s += a[i] * b[i];
  return s;
}

// Accumulators of a per-bin pass that end up in `result`: a local array
// when their number is fixed at compile time, so that the compiler keeps
// them in registers, and `result` itself otherwise.
template <size_t Size>
class Sums {
 public:
  explicit Sums(std::vector<double>& result) : _result(result) {}
  double* data() { return _local.data(); }
  void store() const { std::copy(_local.begin(), _local.end(), _result.begin()); }

 private:
  std::array<double, Size> _local{};
  std::vector<double>& _result;
};

template <>
class Sums<0> {
 public:
  explicit Sums(std::vector<double>& result) : _result(result) {}
  double* data() { return _result.data(); }
  void store() const {}

 private:
  std::vector<double>& _result;
};

// Packed upper triangle of a symmetric matrix of N rows (N = 0: of k rows).
template <size_t N>
constexpr size_t pairsOf(size_t k) {
  return (N > 0 ? N : k) * ((N > 0 ? N : k) + 1) / 2;
}

// packed += weight * s s^T over the upper triangle.
template <size_t N>
void addOuter(const double* s, double weight, size_t k, double* packed) {
  if (N > 0) k = N;
  for (size_t a = 0; a < k; ++a) {
    const double ws = weight * s[a];
    for (size_t b = a; b < k; ++b) *packed++ += ws * s[b];
  }
}

// s^T C s for C packed with its off-diagonal terms twice.
template <size_t N>
double quadraticForm(const double* s, const double* packed, size_t k) {
  if (N > 0) k = N;
  double sum = 0;
  for (size_t a = 0; a < k; ++a) {
    double row = 0;
    for (size_t b = a; b < k; ++b) row += *packed++ * s[b];
    sum += s[a] * row;
  }
  return sum;
}

}  // namespace

TPoissonFit::TPoissonFit(const std::vector<TEnergySpectrum>& standards, const TAnalysisWindow& window)
    : _components(standards.size()) {
  const int32_t first = std::max(window.LLD, kFirstCountBin);
  const int32_t last = std::min(window.ULD, kEnergyBins - 1);
  for (int32_t bin = first; bin <= last; ++bin) {
    const bool reached = std::any_of(standards.begin(), standards.end(),
                                     [bin](const TEnergySpectrum& s) { return s[bin] > 0; });
    if (reached) _binOf.push_back(bin);
  }
  _bins = _binOf.size();
  const size_t k = _components;
  _pairs = k * (k + 1) / 2;
  switch (k) {
    case 3:
      _fitWith = &TPoissonFit::fitWith<3>;
      break;
    case 4:
      _fitWith = &TPoissonFit::fitWith<4>;
      break;
    default:
      _fitWith = &TPoissonFit::fitWith<0>;
  }
  _shapes.resize(_bins * k);
  _totals.assign(k, 0.0);
  for (size_t j = 0; j < _bins; ++j) {
    for (size_t i = 0; i < k; ++i) {
      const double value = std::max(0.0f, standards[i][_binOf[j]]);
      _shapes[j * k + i] = value;
      _totals[i] += value;
    }
  }
  _evenShare.assign(_bins, 0.0);
  for (size_t j = 0; j < _bins; ++j) {
    for (size_t i = 0; i < k; ++i) _evenShare[j] += _shapes[j * k + i] / _totals[i];
    _evenShare[j] /= static_cast<double>(k);
  }
  _counts.resize(_bins);
  for (Point* point : {&_current, &_next}) {
    point->gradient.assign(k, 0.0);
    point->information.assign(_pairs, 0.0);
  }
  for (auto* v : {&_coefficients, &_trial, &_step, &_rhs}) v->assign(k, 0.0);
  for (auto* v : {&_hessian, &_factor, &_covariance}) v->assign(k * k, 0.0);
  for (auto* v : {&_packedCovariance, &_fisher}) v->assign(_pairs, 0.0);
  _free.assign(k, 0);

  // (S S^T)^-1 S for the starting point.
  for (size_t j = 0; j < _bins; ++j) {
    const double* s = &_shapes[j * k];
    for (size_t a = 0; a < k; ++a) {
      for (size_t b = 0; b < k; ++b) _factor[a * k + b] += s[a] * s[b];
    }
  }
  _projector.assign(_bins * k, 0.0);
  if (k > 0 && choleskyFactor(_factor.data(), k)) {
    choleskyInverse(_factor.data(), k, _rhs.data(), _hessian.data());
    for (size_t j = 0; j < _bins; ++j) {
      for (size_t a = 0; a < k; ++a) _projector[j * k + a] = dot(&_hessian[a * k], &_shapes[j * k], k);
    }
  }
}

double TPoissonFit::error(size_t i) const { return std::sqrt(covariance(i, i)); }

template <size_t N>
bool TPoissonFit::fitWith(const TEnergySpectrum& spectrum) {
  _total = gather<N>(spectrum);
  _converged = false;
  _iterations = 0;
  if (!(_total > 0) || _components == 0) {
    // Nothing counted: the most likely mix is none at all.
    std::fill(_coefficients.begin(), _coefficients.end(), 0.0);
    std::fill(_free.begin(), _free.end(), 0);
    _converged = true;
    evaluate<N>(_coefficients.data(), _current);
    finish<N>();
    return _converged;
  }
  start();
  evaluate<N>(_coefficients.data(), _current);
  while (_iterations < kMaxIterations) {
    ++_iterations;
    unpack(_current.information, _hessian.data());
    const size_t freed = releaseOne();
    bool released = freed < _components;
    newtonStep();
    if (released && !(_step[freed] > 0)) {
      // A coefficient freed at 0 that would not grow stays bound.
      _free[freed] = 0;
      released = false;
      newtonStep();
    }
    const bool small = stepIsSmall();
    if (!lineSearch<N>()) {
      _converged = small && !released;
      break;
    }
    if (small && !released) {
      _converged = true;
      break;
    }
  }
  finish<N>();
  return _converged;
}

template <size_t N>
double TPoissonFit::gather(const TEnergySpectrum& spectrum) {
  const size_t k = N > 0 ? N : _components;
  const double* projector = _projector.data();
  Sums<N> projection(_coefficients);
  double* c = projection.data();
  std::fill_n(c, k, 0.0);
  double total = 0;
  for (size_t j = 0; j < _bins; ++j) {
    const double n = std::max(0.0f, spectrum[_binOf[j]]);
    _counts[j] = n;
    total += n;
    for (size_t i = 0; i < k; ++i) c[i] += projector[j * k + i] * n;
  }
  projection.store();
  return total;
}

void TPoissonFit::start() {
  const size_t k = _components;
  for (size_t i = 0; i < k; ++i) {
    const double fair = _total / (static_cast<double>(k) * _totals[i]);
    _coefficients[i] = std::max(_coefficients[i], kStartShare * fair);
    _free[i] = 1;
  }
  const double scale = _total / dot(_totals.data(), _coefficients.data(), k);
  for (double& c : _coefficients) c *= scale;
}

template <size_t N>
bool TPoissonFit::evaluate(const double* c, Point& point) const {
  const size_t k = N > 0 ? N : _components;
  const size_t pairs = pairsOf<N>(k);
  const double* shapes = _shapes.data();
  const double* counts = _counts.data();
  Sums<pairsOf<N>(0)> information(point.information);
  double* h = information.data();
  std::fill_n(h, pairs, 0.0);
  for (size_t j = 0; j < _bins; ++j) {
    const double* s = shapes + j * k;
    const double mu = dot(s, c, k);
    // An empty bin weighs nothing, even where its model is 0; a bin with
    // counts and none makes the information infinite.
    const double inverse = 1 / std::max(mu, std::numeric_limits<double>::min());
    addOuter<N>(s, counts[j] * inverse * inverse, k, h);
  }
  information.store();
  // sum_j n_j / mu_j S_j is the information times c, as mu_j = S_j . c.
  std::copy_n(_totals.data(), k, point.gradient.data());
  double trace = 0;
  size_t p = 0;
  for (size_t a = 0; a < k; ++a) {
    trace += point.information[p];
    for (size_t b = a; b < k; ++b, ++p) {
      point.gradient[a] -= point.information[p] * c[b];
      if (b > a) point.gradient[b] -= point.information[p] * c[a];
    }
  }
  return std::isfinite(trace);
}

bool TPoissonFit::trialLowersLikelihood() const {
  // By convexity the change is at most the gradient at the trial times the
  // step, which needs no logarithm; most Newton steps pass on that alone.
  double bound = 0;
  double linear = 0;
  for (size_t i = 0; i < _components; ++i) {
    bound += _next.gradient[i] * (_trial[i] - _coefficients[i]);
    linear += _totals[i] * (_trial[i] - _coefficients[i]);
  }
  if (bound <= 0) return true;
  const size_t k = _components;
  double change = linear;
  for (size_t j = 0; j < _bins; ++j) {
    const double n = _counts[j];
    const double* s = &_shapes[j * k];
    if (n > 0) change -= n * std::log(dot(s, _trial.data(), k) / dot(s, _coefficients.data(), k));
  }
  return change <= 0;
}

void TPoissonFit::unpack(const std::vector<double>& packed, double* matrix) const {
  const size_t k = _components;
  size_t p = 0;
  for (size_t a = 0; a < k; ++a) {
    for (size_t b = a; b < k; ++b) matrix[a * k + b] = matrix[b * k + a] = packed[p++];
  }
}

size_t TPoissonFit::releaseOne() {
  size_t best = _components;
  double most = 0;
  for (size_t i = 0; i < _components; ++i) {
    // Relative to the size of the gradient's terms, so rounding frees nothing.
    const double want = -_current.gradient[i] / _totals[i];
    if (!_free[i] && want > 1e-9 && want > most) {
      most = want;
      best = i;
    }
  }
  if (best < _components) _free[best] = 1;
  return best;
}

bool TPoissonFit::newtonStep() {
  const size_t k = _components;
  const std::vector<double>& gradient = _current.gradient;
  const auto m = static_cast<size_t>(std::count(_free.begin(), _free.end(), 1));
  size_t row = 0;
  for (size_t a = 0; a < k; ++a) {
    if (!_free[a]) continue;
    size_t column = 0;
    for (size_t b = 0; b < k; ++b) {
      if (_free[b]) _factor[row * m + column++] = _hessian[a * k + b];
    }
    _rhs[row++] = -gradient[a];
  }
  const bool solved = m > 0 && choleskyFactor(_factor.data(), m);
  if (solved) choleskySolve(_factor.data(), m, _rhs.data());
  size_t n = 0;
  for (size_t a = 0; a < k; ++a) {
    if (!_free[a]) {
      _step[a] = 0;
    } else if (solved) {
      _step[a] = _rhs[n++];
    } else {
      // Singular information (a few counts that cannot tell the spectra
      // apart): a gradient step scaled by each coefficient's own curvature.
      const double curvature = _hessian[a * k + a] > 0 ? _hessian[a * k + a] : _totals[a] * _totals[a] / _total;
      _step[a] = -gradient[a] / curvature;
    }
  }
  return solved;
}

bool TPoissonFit::stepIsSmall() const {
  for (size_t i = 0; i < _components; ++i) {
    if (_free[i] && !(std::abs(_step[i]) * std::sqrt(_hessian[i * _components + i]) <= kTolerance)) return false;
  }
  return true;
}

template <size_t N>
bool TPoissonFit::lineSearch() {
  const size_t k = _components;
  double alpha = 1;
  size_t blocking = k;
  for (size_t i = 0; i < k; ++i) {
    if (_free[i] && _step[i] < 0 && _coefficients[i] + _step[i] < 0) {
      const double reach = _coefficients[i] / -_step[i];
      if (reach < alpha) {
        alpha = reach;
        blocking = i;
      }
    }
  }
  for (int32_t halving = 0; halving <= kMaxHalvings; ++halving) {
    for (size_t i = 0; i < k; ++i) _trial[i] = std::max(0.0, _coefficients[i] + alpha * _step[i]);
    if (blocking < k) _trial[blocking] = 0;
    if (evaluate<N>(_trial.data(), _next) && trialLowersLikelihood()) {
      std::copy(_trial.begin(), _trial.end(), _coefficients.begin());
      std::swap(_current, _next);
      if (blocking < k) _free[blocking] = 0;
      return true;
    }
    alpha *= 0.5;
    blocking = k;
  }
  return false;
}

template <size_t N>
void TPoissonFit::finish() {
  const size_t k = N > 0 ? N : _components;
  // The observed information at the fit is that of its last evaluation.
  const bool observed = invert(_current.information);
  size_t p = 0;
  for (size_t a = 0; a < k; ++a) {
    for (size_t b = a; b < k; ++b) _packedCovariance[p++] = (a == b ? 1.0 : 2.0) * _covariance[a * k + b];
  }
  const double* shapes = _shapes.data();
  const double* c = _coefficients.data();
  const double* covariance = _packedCovariance.data();
  double deviance = 0;
  Sums<pairsOf<N>(0)> information(_fisher);
  double* h = information.data();
  std::fill_n(h, pairsOf<N>(k), 0.0);
  for (size_t j = 0; j < _bins; ++j) {
    const double* s = shapes + j * k;
    const double mu = dot(s, c, k);
    const double n = _counts[j];
    deviance += n > 0 ? 2 * (n * std::log(n / mu) - (n - mu)) : 2 * mu;
    double weight = mu;
    if (!observed) {
      // Too few counts to tell the spectra apart: one count shared evenly.
      weight = std::max(mu, _evenShare[j]);
    } else if (const double variance = quadraticForm<N>(s, covariance, k);
               mu * mu < kFloorShare * kFloorShare * variance) {
      weight = kFloorShare * std::sqrt(variance);
    }
    addOuter<N>(s, 1 / weight, k, h);
  }
  information.store();
  _deviance = deviance;
  invert(_fisher);
}

bool TPoissonFit::invert(const std::vector<double>& packed) {
  const size_t k = _components;
  unpack(packed, _factor.data());
  if (k > 0 && choleskyFactor(_factor.data(), k)) {
    choleskyInverse(_factor.data(), k, _rhs.data(), _covariance.data());
    return true;
  }
  for (size_t a = 0; a < k; ++a) {
    for (size_t b = 0; b < k; ++b) {
      _covariance[a * k + b] = a == b ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
    }
  }
  return false;
}

}  // namespace ostra
