#include "gammatools/poisson_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>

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
  _shapes.resize(_bins * k);
  _totals.assign(k, 0.0);
  for (size_t j = 0; j < _bins; ++j) {
    for (size_t i = 0; i < k; ++i) {
      const double value = std::max(0.0f, standards[i][_binOf[j]]);
      _shapes[j * k + i] = value;
      _totals[i] += value;
    }
  }
  _pairs = k * (k + 1) / 2;
  _products.resize(_bins * _pairs);
  for (size_t j = 0; j < _bins; ++j) {
    const double* shape = &_shapes[j * k];
    double* product = &_products[j * _pairs];
    for (size_t a = 0; a < k; ++a) {
      for (size_t b = a; b < k; ++b) *product++ = shape[a] * shape[b];
    }
  }
  _packed.resize(_pairs);
  _counts.resize(_bins);
  _filled.resize(_bins);
  _model.resize(_bins);
  _trialModel.resize(_bins);
  _floor.resize(_bins);
  for (auto* v : {&_coefficients, &_trial, &_step, &_gradient, &_rhs}) v->assign(k, 0.0);
  for (auto* v : {&_hessian, &_factor, &_covariance}) v->assign(k * k, 0.0);
  _free.assign(k, 0);

  // (S S^T)^-1 S for the starting point.
  for (size_t j = 0; j < _bins; ++j) {
    const double* s = &_shapes[j * k];
    for (size_t a = 0; a < k; ++a) {
      for (size_t b = 0; b < k; ++b) _factor[a * k + b] += s[a] * s[b];
    }
  }
  if (k > 0 && choleskyFactor(_factor.data(), k)) {
    choleskyInverse(_factor.data(), k, _rhs.data(), _hessian.data());
    _projector.assign(k * _bins, 0.0);
    for (size_t j = 0; j < _bins; ++j) {
      for (size_t a = 0; a < k; ++a) _projector[a * _bins + j] = dot(&_hessian[a * k], &_shapes[j * k], k);
    }
  }
}

double TPoissonFit::error(size_t i) const { return std::sqrt(covariance(i, i)); }

bool TPoissonFit::fit(const TEnergySpectrum& spectrum) {
  _total = gather(spectrum);
  _converged = false;
  _iterations = 0;
  if (!(_total > 0) || _components == 0) {
    // Nothing counted: the most likely mix is none at all.
    std::fill(_coefficients.begin(), _coefficients.end(), 0.0);
    std::fill(_free.begin(), _free.end(), 0);
    _converged = true;
    finish();
    return _converged;
  }
  start();
  modelAt(_coefficients.data(), _model.data());
  while (_iterations < kMaxIterations) {
    ++_iterations;
    derivatives();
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
    if (!lineSearch()) {
      _converged = small && !released;
      break;
    }
    if (small && !released) {
      _converged = true;
      break;
    }
  }
  finish();
  return _converged;
}

double TPoissonFit::gather(const TEnergySpectrum& spectrum) {
  double total = 0;
  size_t filled = 0;
  for (size_t j = 0; j < _bins; ++j) {
    const double n = std::max(0.0f, spectrum[_binOf[j]]);
    _counts[j] = n;
    total += n;
    if (n > 0) _filled[filled++] = static_cast<int32_t>(j);
  }
  _filledCount = filled;
  return total;
}

void TPoissonFit::start() {
  const size_t k = _components;
  for (size_t i = 0; i < k; ++i) {
    double c = 0;
    if (!_projector.empty()) c = dot(&_projector[i * _bins], _counts.data(), _bins);
    const double fair = _total / (static_cast<double>(k) * _totals[i]);
    _coefficients[i] = std::max(c, kStartShare * fair);
    _free[i] = 1;
  }
  const double scale = _total / dot(_totals.data(), _coefficients.data(), k);
  for (double& c : _coefficients) c *= scale;
}

bool TPoissonFit::modelAt(const double* c, double* model) const {
  const size_t k = _components;
  for (size_t f = 0; f < _filledCount; ++f) {
    const int32_t j = _filled[f];
    const double mu = dot(&_shapes[j * k], c, k);
    if (!(mu > 0)) return false;
    model[j] = mu;
  }
  return true;
}

bool TPoissonFit::trialLowersLikelihood() const {
  double linear = 0;
  for (size_t i = 0; i < _components; ++i) linear += _totals[i] * (_trial[i] - _coefficients[i]);
  // ln r >= 1 - 1/r bounds the change from above without a logarithm; most
  // Newton steps pass on that bound alone.
  double bound = linear;
  for (size_t f = 0; f < _filledCount; ++f) {
    const int32_t j = _filled[f];
    bound -= _counts[j] * (1 - _model[j] / _trialModel[j]);
  }
  if (bound <= 0) return true;
  double change = linear;
  for (size_t f = 0; f < _filledCount; ++f) {
    const int32_t j = _filled[f];
    change -= _counts[j] * std::log(_trialModel[j] / _model[j]);
  }
  return change <= 0;
}

void TPoissonFit::derivatives() {
  const size_t k = _components;
  std::copy(_totals.begin(), _totals.end(), _gradient.begin());
  std::fill(_packed.begin(), _packed.end(), 0.0);
  for (size_t f = 0; f < _filledCount; ++f) {
    const int32_t j = _filled[f];
    const double r = _counts[j] / _model[j];
    const double* s = &_shapes[j * k];
    for (size_t a = 0; a < k; ++a) _gradient[a] -= r * s[a];
    addProducts(j, r / _model[j]);
  }
  unpack(_hessian.data());
}

void TPoissonFit::addProducts(size_t bin, double weight) {
  const double* product = &_products[bin * _pairs];
  for (size_t p = 0; p < _pairs; ++p) _packed[p] += weight * product[p];
}

void TPoissonFit::unpack(double* matrix) const {
  const size_t k = _components;
  size_t p = 0;
  for (size_t a = 0; a < k; ++a) {
    for (size_t b = a; b < k; ++b) matrix[a * k + b] = matrix[b * k + a] = _packed[p++];
  }
}

size_t TPoissonFit::releaseOne() {
  size_t best = _components;
  double most = 0;
  for (size_t i = 0; i < _components; ++i) {
    // Relative to the size of the gradient's terms, so rounding frees nothing.
    const double want = -_gradient[i] / _totals[i];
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
  const auto m = static_cast<size_t>(std::count(_free.begin(), _free.end(), 1));
  size_t row = 0;
  for (size_t a = 0; a < k; ++a) {
    if (!_free[a]) continue;
    size_t column = 0;
    for (size_t b = 0; b < k; ++b) {
      if (_free[b]) _factor[row * m + column++] = _hessian[a * k + b];
    }
    _rhs[row++] = -_gradient[a];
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
      _step[a] = -_gradient[a] / curvature;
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
    if (modelAt(_trial.data(), _trialModel.data()) && trialLowersLikelihood()) {
      std::copy(_trial.begin(), _trial.end(), _coefficients.begin());
      std::swap(_model, _trialModel);
      if (blocking < k) _free[blocking] = 0;
      return true;
    }
    alpha *= 0.5;
    blocking = k;
  }
  return false;
}

void TPoissonFit::finish() {
  const size_t k = _components;
  _deviance = 0;
  for (size_t j = 0; j < _bins; ++j) {
    const double mu = dot(&_shapes[j * k], _coefficients.data(), k);
    const double n = _counts[j];
    _deviance += n > 0 ? 2 * (n * std::log(n / mu) - (n - mu)) : 2 * mu;
  }
  computeCovariance();
}

void TPoissonFit::computeCovariance() {
  const size_t k = _components;
  const bool observed = invertInformation(false);
  // The covariance packed like the products, off-diagonal terms twice, so
  // that a bin's model variance s^T C s is one dot product.
  size_t p = 0;
  for (size_t a = 0; a < k; ++a) {
    for (size_t b = a; b < k; ++b) _packed[p++] = (a == b ? 1.0 : 2.0) * _covariance[a * k + b];
  }
  for (size_t j = 0; j < _bins; ++j) {
    double floor = 0;
    if (observed) {
      floor = kFloorShare * std::sqrt(std::max(dot(&_products[j * _pairs], _packed.data(), _pairs), 0.0));
    } else {
      // Too few counts to tell the spectra apart: one count shared evenly.
      for (size_t a = 0; a < k; ++a) floor += _shapes[j * k + a] / _totals[a];
      floor /= static_cast<double>(k);
    }
    _floor[j] = floor;
  }
  invertInformation(true);
}

bool TPoissonFit::invertInformation(bool fisher) {
  const size_t k = _components;
  std::fill(_packed.begin(), _packed.end(), 0.0);
  for (size_t j = 0; j < _bins; ++j) {
    const double n = _counts[j];
    if (!fisher && n <= 0) continue;
    const double mu = dot(&_shapes[j * k], _coefficients.data(), k);
    addProducts(j, fisher ? 1.0 / std::max(mu, _floor[j]) : n / (mu * mu));
  }
  unpack(_factor.data());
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
