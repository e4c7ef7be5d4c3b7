#include "analysis/poisson_fit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "analysis/cholesky.h"

namespace ostra {
namespace {

// A coefficient has converged when its last step is below this fraction of
// its error; Newton's quadratic convergence leaves far less after that step.
constexpr double kTolerance = 0.01;
// Newton iterations of one fit, and halvings of one step: a convex
// likelihood needs a handful of each; the limits only stop a pathological row.
constexpr int32_t kMaxIterations = 100;
constexpr int32_t kMaxHalvings = 60;
// The starting point gives every component at least this share of a fair
// split of the counts, so that the model is positive in every bin.
constexpr double kStartShare = 0.05;
constexpr int32_t kFirstCountBin = 2;
// The Fisher information weights a bin by the inverse of its model, taken as
// no less than this many counts: where the model touches 0 (an empty bin
// held at the domain's edge, or the top of the window in a one-second
// spectrum), the plain weight would claim the bin known exactly and make the
// errors of every component reaching it collapse. Chosen on 5,000 simulated
// draws each of one- and ten-second spectra of two detectors, with and
// without 222-Rn in the calibration (tools/tests/concentration_honesty_test):
// the spread of (fit - truth) / error of the dose rate of one-second spectra
// falls as the floor rises (0.96 at 0.02, 0.91 at 0.05, 0.86 at 0.1), while
// that of ten-second spectra rises as it falls (1.07 at 0.02, 1.11 at 0.01);
// 0.02 keeps K, U, Th, 222-Rn and the dose rate within 0.9 to 1.1 in every
// case but the dose rate of the small detector's one-second spectra.
constexpr double kModelFloor = 0.02;
// Below this fraction of a shape's length a part of it counts as rounding:
// a bin whose shape lies in the held bins' span adds no constraint.
constexpr double kIndependence = 1e-9;
// A held bin is released when the likelihood falls by more than this per
// count its model rises.
constexpr double kReleaseSlope = 1e-9;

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
    case 5:
      _fitWith = &TPoissonFit::fitWith<5>;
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
  _shapeNorms.resize(_bins);
  for (size_t j = 0; j < _bins; ++j) _shapeNorms[j] = std::sqrt(dot(&_shapes[j * k], &_shapes[j * k], k));
  _counts.resize(_bins);
  for (Point* point : {&_current, &_next}) {
    point->gradient.assign(k, 0.0);
    point->information.assign(_pairs, 0.0);
  }
  for (auto* v : {&_coefficients, &_trial, &_step, &_rhs}) v->assign(k, 0.0);
  for (auto* v : {&_hessian, &_factor, &_covariance}) v->assign(k * k, 0.0);
  _fisher.assign(_pairs, 0.0);
  for (auto* v : {&_reducedRhs, &_multipliers}) v->assign(k, 0.0);
  for (auto* v : {&_basis, &_heldFactor, &_directions, &_reduced}) v->assign(k * k, 0.0);
  _active.assign(k, 0);
  _rebuild.reserve(k);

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
bool TPoissonFit::fitWith(const TEnergySpectrum& spectrum, const double* start) {
  _total = gather<N>(spectrum);
  _converged = false;
  _iterations = 0;
  _activeCount = 0;
  if (!(_total > 0) || _components == 0) {
    // Nothing counted: the most likely model is 0 in every bin.
    std::fill(_coefficients.begin(), _coefficients.end(), 0.0);
    _converged = true;
    evaluate<N>(_coefficients.data(), _current);
    finish<N>();
    return _converged;
  }
  if (start == nullptr || !startFrom<N>(start)) {
    this->start();
    evaluate<N>(_coefficients.data(), _current);
  }
  while (_iterations < kMaxIterations) {
    ++_iterations;
    unpack(_current.information, _hessian.data());
    newtonStep();
    // Nearly optimal on the bins held at 0: the last step is still taken
    // (Newton's quadratic convergence leaves far less after it), and the fit
    // ends unless a held bin wants its model to rise.
    const bool small = stepIsSmall();
    const bool released = small && releaseOne();
    if (released) continue;
    const bool stepped = lineSearch<N>();
    if (small || !stepped) {
      _converged = small;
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

template <size_t N>
bool TPoissonFit::startFrom(const double* start) {
  const size_t k = N > 0 ? N : _components;
  const double modelled = dot(_totals.data(), start, k);
  if (!(modelled > 0)) return false;
  const double scale = _total / modelled;
  for (size_t i = 0; i < k; ++i) _trial[i] = start[i] * scale;
  // Inside the likelihood's domain: no bin's model below 0.
  for (size_t j = 0; j < _bins; ++j) {
    if (dot(&_shapes[j * k], _trial.data(), k) < 0) return false;
  }
  if (!evaluate<N>(_trial.data(), _current)) return false;
  std::copy_n(_trial.data(), k, _coefficients.data());
  return true;
}

void TPoissonFit::start() {
  const size_t k = _components;
  for (size_t i = 0; i < k; ++i) {
    const double fair = _total / (static_cast<double>(k) * _totals[i]);
    _coefficients[i] = std::max(_coefficients[i], kStartShare * fair);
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

bool TPoissonFit::releaseOne() {
  const size_t k = _components;
  const size_t m = _activeCount;
  if (m == 0) return false;
  // The multipliers lambda of the held bins: g + H d = sum_w lambda_w S_w.
  // With orthonormal rows Q of the held bins' span, S_W = R Q for a lower
  // triangular R, so R^T lambda = Q r.
  for (size_t a = 0; a < k; ++a) {
    double r = _current.gradient[a];
    for (size_t b = 0; b < k; ++b) r += _hessian[a * k + b] * _step[b];
    _rhs[a] = r;
  }
  for (size_t w = 0; w < m; ++w) _multipliers[w] = dot(&_basis[w * k], _rhs.data(), k);
  for (size_t w = m; w-- > 0;) {
    double s = _multipliers[w];
    for (size_t v = w + 1; v < m; ++v) s -= _heldFactor[v * k + w] * _multipliers[v];
    _multipliers[w] = s / _heldFactor[w * k + w];
  }
  size_t most = m;
  double lowest = 0;
  for (size_t w = 0; w < m; ++w) {
    // lambda_w is the likelihood's slope per count of the bin's model: a bin
    // that wants to rise by less than rounding stays held.
    if (_multipliers[w] < -kReleaseSlope && _multipliers[w] < lowest) {
      lowest = _multipliers[w];
      most = w;
    }
  }
  if (most == m) return false;
  _active.erase(_active.begin() + static_cast<std::ptrdiff_t>(most));
  --_activeCount;
  _active.push_back(0);
  rebuildBasis();
  return true;
}

bool TPoissonFit::holdBin(size_t bin) {
  const size_t k = _components;
  const size_t m = _activeCount;
  if (m + 1 >= k) return false;  // at least one direction stays free
  // The bin's shape less its part in the held bins' span: a bin whose model
  // the held ones already fix adds no constraint.
  const double* s = &_shapes[bin * k];
  double* q = &_basis[m * k];
  std::copy_n(s, k, q);
  for (size_t w = 0; w < m; ++w) {
    const double along = dot(&_basis[w * k], s, k);
    _heldFactor[m * k + w] = along;
    for (size_t i = 0; i < k; ++i) q[i] -= along * _basis[w * k + i];
  }
  const double norm = std::sqrt(dot(q, q, k));
  if (!(norm > kIndependence * std::sqrt(dot(s, s, k)))) return false;
  for (size_t i = 0; i < k; ++i) q[i] /= norm;
  _heldFactor[m * k + m] = norm;
  _active[m] = bin;
  ++_activeCount;
  return true;
}

void TPoissonFit::rebuildBasis() {
  std::vector<size_t>& bins = _rebuild;
  bins.assign(_active.begin(), _active.begin() + static_cast<std::ptrdiff_t>(_activeCount));
  _activeCount = 0;
  for (size_t bin : bins) holdBin(bin);
}

void TPoissonFit::freeDirections() {
  // Orthonormal directions along which no held bin's model changes: the unit
  // vectors less their parts along the held span and the directions before
  // (twice over, so that rounding leaves no part behind).
  const size_t k = _components;
  const size_t m = _activeCount;
  if (m == 0) {
    std::fill_n(_directions.begin(), k * k, 0.0);
    for (size_t unit = 0; unit < k; ++unit) _directions[unit * k + unit] = 1;
    _freeCount = k;
    return;
  }
  size_t count = 0;
  const auto removeAlong = [k](const double* q, double* z) {
    const double along = dot(q, z, k);
    for (size_t i = 0; i < k; ++i) z[i] -= along * q[i];
  };
  for (size_t unit = 0; unit < k && count + m < k; ++unit) {
    double* z = &_directions[count * k];
    std::fill_n(z, k, 0.0);
    z[unit] = 1;
    for (int pass = 0; pass < 2; ++pass) {
      for (size_t w = 0; w < m; ++w) removeAlong(&_basis[w * k], z);
      for (size_t f = 0; f < count; ++f) removeAlong(&_directions[f * k], z);
    }
    const double norm = std::sqrt(dot(z, z, k));
    if (!(norm > kIndependence)) continue;
    for (size_t i = 0; i < k; ++i) z[i] /= norm;
    ++count;
  }
  _freeCount = count;
}

bool TPoissonFit::newtonStep() {
  const size_t k = _components;
  freeDirections();
  const size_t f = _freeCount;
  const std::vector<double>& gradient = _current.gradient;
  // The reduced system Z^T H Z y = -Z^T g over the free directions Z.
  // With no bin held the directions are the unit vectors and the system is
  // the Newton system itself, which most rows never leave.
  const bool plain = _activeCount == 0;
  for (size_t a = 0; a < f; ++a) {
    const double* za = &_directions[a * k];
    if (plain) {
      for (size_t b = 0; b < f; ++b) _reduced[b * f + a] = _hessian[b * k + a];
      _reducedRhs[a] = -gradient[a];
      continue;
    }
    for (size_t i = 0; i < k; ++i) _rhs[i] = dot(&_hessian[i * k], za, k);  // H z_a
    for (size_t b = 0; b < f; ++b) _reduced[b * f + a] = dot(&_directions[b * k], _rhs.data(), k);
    _reducedRhs[a] = -dot(za, gradient.data(), k);
  }
  std::copy_n(_reduced.begin(), f * f, _factor.begin());
  bool solved = f > 0 && choleskyFactor(_factor.data(), f);
  if (!solved && f > 0) {
    // Singular information (a few counts that cannot tell the spectra
    // apart): each direction's curvature is raised to what one count shared
    // by its components would give, a damped step that still descends.
    std::copy_n(_reduced.begin(), f * f, _factor.begin());
    for (size_t a = 0; a < f; ++a) {
      const double* za = &_directions[a * k];
      double floor = 0;
      for (size_t i = 0; i < k; ++i) floor += za[i] * za[i] * _totals[i] * _totals[i] / _total;
      _factor[a * f + a] = std::max(_factor[a * f + a], 0.0) + floor;
    }
    solved = choleskyFactor(_factor.data(), f);
  }
  if (solved) choleskySolve(_factor.data(), f, _reducedRhs.data());
  std::fill(_step.begin(), _step.end(), 0.0);
  if (!solved) return false;
  if (plain) {
    std::copy_n(_reducedRhs.begin(), k, _step.begin());
    return true;
  }
  for (size_t a = 0; a < f; ++a) {
    for (size_t i = 0; i < k; ++i) _step[i] += _reducedRhs[a] * _directions[a * k + i];
  }
  return true;
}

bool TPoissonFit::stepIsSmall() const {
  // The Newton decrement of the system solved: the likelihood the step would
  // gain, in units where a coefficient's error is 1.
  return -dot(_current.gradient.data(), _step.data(), _components) <= kTolerance * kTolerance;
}

template <size_t N>
bool TPoissonFit::lineSearch() {
  const size_t k = _components;
  // The longest step that keeps the model of every empty bin >= 0; a bin
  // with counts keeps its model above 0 by the likelihood itself.
  double alpha = 1;
  size_t blocking = _bins;
  const double stepNorm = std::sqrt(dot(_step.data(), _step.data(), k));
  for (size_t j = 0; j < _bins; ++j) {
    if (_counts[j] > 0) continue;
    const double* s = &_shapes[j * k];
    const double change = dot(s, _step.data(), k);
    // A bin whose model the held bins fix moves by rounding only.
    if (!(change < -kIndependence * _shapeNorms[j] * stepNorm)) continue;
    const double mu = std::max(0.0, dot(s, _coefficients.data(), k));
    if (mu + change >= 0) continue;
    const double reach = mu / -change;
    if (reach < alpha) {
      alpha = reach;
      blocking = j;
    }
  }
  for (int32_t halving = 0; halving <= kMaxHalvings; ++halving) {
    for (size_t i = 0; i < k; ++i) _trial[i] = _coefficients[i] + alpha * _step[i];
    if (evaluate<N>(_trial.data(), _next) && trialLowersLikelihood()) {
      std::copy(_trial.begin(), _trial.end(), _coefficients.begin());
      std::swap(_current, _next);
      // A bin reached at once that cannot be held would block every step.
      return blocking == _bins || holdBin(blocking) || alpha > 0;
    }
    alpha *= 0.5;
    blocking = _bins;
  }
  return false;
}

template <size_t N>
void TPoissonFit::finish() {
  const size_t k = N > 0 ? N : _components;
  const double* shapes = _shapes.data();
  const double* c = _coefficients.data();
  Sums<pairsOf<N>(0)> information(_fisher);
  double* h = information.data();
  std::fill_n(h, pairsOf<N>(k), 0.0);
  for (size_t j = 0; j < _bins; ++j) {
    const double* s = shapes + j * k;
    const double mu = dot(s, c, k);
    addOuter<N>(s, 1 / std::max(mu, kModelFloor), k, h);
  }
  information.store();
  invert(_fisher);
}

double TPoissonFit::deviance() const {
  const size_t k = _components;
  double deviance = 0;
  for (size_t j = 0; j < _bins; ++j) {
    const double mu = dot(&_shapes[j * k], _coefficients.data(), k);
    const double n = _counts[j];
    deviance += n > 0 ? 2 * (n * std::log(n / mu) - (n - mu)) : 2 * mu;
  }
  return deviance;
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
