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
  for (size_t j = 0; j < _bins; ++j) {
    _binOf[j] = bins.energyBin(j);
    for (size_t f = 0; f < _free; ++f) _shapes[j * _free + f] = bins.shape(j, _fitted[f]);
    if (_held != kNoneHeld) _heldShape[j] = bins.shape(j, _held);
  }
  for (auto* v : {&_normal, &_inverse}) v->assign(_free * _free, 0.0);
  for (auto* v : {&_rhs, &_cross, &_column, &_freeModel}) v->assign(_free, 0.0);
  switch (_free) {
    case 3:
      _accumulate = &TWeightedFit::accumulate<3>;
      break;
    case 4:
      _accumulate = &TWeightedFit::accumulate<4>;
      break;
    case 5:
      _accumulate = &TWeightedFit::accumulate<5>;
      break;
    default:
      _accumulate = &TWeightedFit::accumulate<0>;
  }
  _coefficients.assign(k, 0.0);
  _covariance.assign(k * k, 0.0);
  _responses.assign(k, 0.0);
}

template <size_t N>
void TWeightedFit::accumulate(const TEnergySpectrum& spectrum, double heldModel) {
  const size_t n = N > 0 ? N : _free;
  // Local sums when their number is known at compile time, so that the
  // compiler keeps them in registers.
  double localNormal[N > 0 ? N * N : 1] = {};
  double localRhs[N > 0 ? N : 1] = {};
  double localCross[N > 0 ? N : 1] = {};
  double* normal = N > 0 ? localNormal : _normal.data();
  double* rhs = N > 0 ? localRhs : _rhs.data();
  double* cross = N > 0 ? localCross : _cross.data();
  if (N == 0) {
    std::fill(_normal.begin(), _normal.end(), 0.0);
    std::fill(_rhs.begin(), _rhs.end(), 0.0);
    std::fill(_cross.begin(), _cross.end(), 0.0);
  }
  const double* freeModel = _freeModel.data();
  double pearson = 0;
  double total = 0;
  for (size_t j = 0; j < _bins; ++j) {
    const double y = std::max(0.0f, spectrum[_binOf[j]]);
    const double* s = _shapes.data() + j * n;  // no shapes when none is fitted
    const double m = dot(freeModel, s, n) + heldModel * _heldShape[j];
    const double w = 1.0 / std::max(m, kModelFloor);
    total += y;
    pearson += w * (y - m) * (y - m);
    const double wy = w * y;
    const double wh = w * _heldShape[j];
    for (size_t a = 0; a < n; ++a) {
      const double ws = w * s[a];
      rhs[a] += s[a] * wy;
      cross[a] += s[a] * wh;
      for (size_t b = a; b < n; ++b) normal[a * n + b] += ws * s[b];
    }
  }
  if (N > 0) {
    std::copy_n(normal, n * n, _normal.data());
    std::copy_n(rhs, n, _rhs.data());
    std::copy_n(cross, n, _cross.data());
  }
  _pearson = pearson;
  _total = total;
}

bool TWeightedFit::fit(const TEnergySpectrum& spectrum, const double* model) {
  const size_t k = _components;
  const size_t n = _free;
  for (size_t f = 0; f < n; ++f) _freeModel[f] = model[_fitted[f]];
  const double heldModel = _held != kNoneHeld ? model[_held] : 0.0;
  (this->*_accumulate)(spectrum, heldModel);
  // The model owes nothing to these counts: every bin is a degree of freedom.
  _pearson = _bins > 0 ? _pearson / static_cast<double>(_bins) : kNaN;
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
