#include "analysis/weighted_fit.h"

#include <algorithm>
#include <limits>

#include "analysis/cholesky.h"

namespace ostra {
namespace {

// A bin's weight is the inverse of its model, taken as at least this many
// counts: where the model nears 0 (the top of the window in one second) the
// plain weight would call the bin known exactly. Below the floor the weight
// understates the bin's precision, which only makes the error a little
// cautious.
constexpr double kModelFloor = 0.02;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

TWeightedFit::TWeightedFit(const TPoissonFit& bins, size_t held)
    : _components(bins.components()), _held(held < bins.components() ? held : kNoneHeld), _bins(bins.bins()) {
  const size_t k = _components;
  for (size_t i = 0; i < k; ++i) {
    if (i != _held) _fitted.push_back(i);
  }
  _free = _fitted.size();
  _binOf.resize(_bins);
  _shapes.resize(_bins * _free);
  _heldShape.assign(_bins, 0.0);
  _allShapes.resize(_bins * k);
  for (size_t j = 0; j < _bins; ++j) {
    _binOf[j] = bins.energyBin(j);
    for (size_t i = 0; i < k; ++i) _allShapes[j * k + i] = bins.shape(j, i);
    for (size_t f = 0; f < _free; ++f) _shapes[j * _free + f] = bins.shape(j, _fitted[f]);
    if (_held != kNoneHeld) _heldShape[j] = bins.shape(j, _held);
  }
  for (auto* v : {&_normal, &_inverse}) v->assign(_free * _free, 0.0);
  for (auto* v : {&_rhs, &_cross, &_column}) v->assign(_free, 0.0);
  _coefficients.assign(k, 0.0);
  _covariance.assign(k * k, 0.0);
  _responses.assign(k, 0.0);
}

bool TWeightedFit::fit(const TEnergySpectrum& spectrum, const double* model) {
  const size_t k = _components;
  const size_t n = _free;
  std::fill(_normal.begin(), _normal.end(), 0.0);
  std::fill(_rhs.begin(), _rhs.end(), 0.0);
  std::fill(_cross.begin(), _cross.end(), 0.0);
  double pearson = 0;
  double total = 0;
  for (size_t j = 0; j < _bins; ++j) {
    const double y = std::max(0.0f, spectrum[_binOf[j]]);
    const double m = dot(model, &_allShapes[j * k], k);
    const double w = 1.0 / std::max(m, kModelFloor);
    total += y;
    pearson += w * (y - m) * (y - m);
    const double* s = &_shapes[j * n];
    const double wh = w * _heldShape[j];
    for (size_t a = 0; a < n; ++a) {
      const double ws = w * s[a];
      _rhs[a] += ws * y;
      _cross[a] += s[a] * wh;
      for (size_t b = a; b < n; ++b) _normal[a * n + b] += ws * s[b];
    }
  }
  _total = total;
  const auto dof = static_cast<double>(_bins) - static_cast<double>(k);
  _pearson = dof > 0 ? pearson / dof : kNaN;
  for (size_t a = 0; a < n; ++a) {
    for (size_t b = 0; b < a; ++b) _normal[a * n + b] = _normal[b * n + a];
  }
  if (n == 0 || !choleskyFactor(_normal.data(), n)) {
    fail();
    return false;
  }
  choleskySolve(_normal.data(), n, _rhs.data());
  choleskySolve(_normal.data(), n, _cross.data());
  choleskyInverse(_normal.data(), n, _column.data(), _inverse.data());
  std::fill(_covariance.begin(), _covariance.end(), 0.0);
  for (size_t a = 0; a < n; ++a) {
    const size_t i = _fitted[a];
    _coefficients[i] = _rhs[a];
    _responses[i] = _held != kNoneHeld ? _cross[a] : 0.0;
    for (size_t b = 0; b < n; ++b) _covariance[i * k + _fitted[b]] = _inverse[a * n + b];
  }
  if (_held != kNoneHeld) {
    _coefficients[_held] = 0.0;
    _responses[_held] = -1.0;
  }
  return true;
}

void TWeightedFit::fail() {
  std::fill(_coefficients.begin(), _coefficients.end(), kNaN);
  std::fill(_covariance.begin(), _covariance.end(), kNaN);
  std::fill(_responses.begin(), _responses.end(), kNaN);
}

}  // namespace ostra
