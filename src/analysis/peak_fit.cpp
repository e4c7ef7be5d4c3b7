#include "analysis/peak_fit.h"

#include <algorithm>
#include <cmath>

namespace ostra {
namespace {

enum Parameter : size_t { kArea, kCentroid, kSigma, kLowLevel, kHighLevel };

constexpr int32_t kFirstCountBin = 2;
constexpr int32_t kLastCountBin = kEnergyBins - 2;
// The window reaches this many expected widths to either side: far enough
// for the background on both flanks, near enough that the neighbouring
// lines of a field spectrum stay few and weak.
constexpr double kWindowFwhms = 2.0;
// Five parameters need a few bins more to be told apart.
constexpr int32_t kLeastBins = 8;
// Fewer counts than this in the whole window cannot show a peak's shape.
constexpr double kLeastCounts = 20.0;
// The largest standard error of the FWHM, as a fraction of it, that a
// result may have. A detector's change worth seeing is a few percent; and
// near the limit the fit finds the window's largest fluctuation, whose
// stated error is too small: on simulated windows a limit of 0.2 let one
// fit in a few hundred report a peak in plain background or a width 50 %
// off, none at 0.1.
constexpr double kMostRelativeError = 0.1;
// The window must reach this many FWHM to each side of the centroid, so
// that the peak's flanks come down to the background within it.
constexpr double kLeastFlankFwhms = 1.0;
// Bins averaged at each edge of the window for the starting background.
constexpr size_t kEdgeBins = 3;
// The starting area is at least this share of the window's counts, so that
// the peak's derivatives do not vanish.
constexpr double kStartArea = 0.1;
// The width stays above this fraction of a bin: a narrower Gaussian puts
// all its counts into one bin, where its centroid and width leave the
// likelihood flat.
constexpr double kLeastSigmaBins = 0.01;
// The information weights a bin by the inverse of its model, taken as no
// less than this many counts: an empty bin whose model reaches 0 would
// otherwise count as known exactly.
constexpr double kModelFloor = 0.02;
// Newton decrement (in units of the log-likelihood) below which the fit has
// converged; at most this many steps, and this many increases of the
// damping for one step, stop a fit that cannot.
constexpr double kTolerance = 1e-6;
constexpr int32_t kMaxIterations = 100;
constexpr int32_t kMaxDampings = 16;
constexpr double kFirstDamping = 1e-3;
constexpr double kLeastDamping = 1e-9;

const double kFwhmPerSigma = 2.0 * std::sqrt(2.0 * std::log(2.0));
const double kInvRootTwo = 1.0 / std::sqrt(2.0);
const double kInvRootTwoPi = 1.0 / std::sqrt(2.0 * 3.14159265358979323846);

bool isLevel(size_t parameter) { return parameter == kLowLevel || parameter == kHighLevel; }

// The standard normal's probability between z1 and z2 > z1, each tail
// taken from the side where erfc keeps its precision.
double normalShare(double z1, double z2) {
  if (z1 > 0) return 0.5 * (std::erfc(z1 * kInvRootTwo) - std::erfc(z2 * kInvRootTwo));
  return 0.5 * (std::erfc(-z2 * kInvRootTwo) - std::erfc(-z1 * kInvRootTwo));
}

double normalDensity(double z) { return kInvRootTwoPi * std::exp(-0.5 * z * z); }

}  // namespace

TPeakFit::TPeakFit(double energyKeV, double expectedFwhmKeV)
    : _energy(energyKeV), _expectedFwhm(expectedFwhmKeV) {
  if (!(std::isfinite(energyKeV) && std::isfinite(expectedFwhmKeV) && expectedFwhmKeV > 0)) return;
  const double halfWidth = kWindowFwhms * expectedFwhmKeV;
  // The bins whose centres lie within the half-width, clamped in bin units
  // first, so that no value far off the scale is turned into an integer.
  const double first = std::ceil((energyKeV - halfWidth) / kEnergyBinKeV - 0.5);
  const double last = std::floor((energyKeV + halfWidth) / kEnergyBinKeV - 0.5);
  _firstBin = static_cast<int32_t>(std::clamp<double>(first, kFirstCountBin, kLastCountBin + 1));
  _lastBin = static_cast<int32_t>(std::clamp<double>(last, kFirstCountBin - 1, kLastCountBin));
  const auto bins = static_cast<size_t>(std::max(_lastBin - _firstBin + 1, 0));
  _counts.resize(bins);
  _model.resize(bins);
  _jacobian.resize(bins * kParameters);
  _inverse.reserve(kParameters, kParameters);
}

double TPeakFit::lowEdge() const { return _firstBin * kEnergyBinKeV; }
double TPeakFit::highEdge() const { return (_lastBin + 1) * kEnergyBinKeV; }
double TPeakFit::position(size_t bin) const {
  return (static_cast<double>(bin) + 0.5) / static_cast<double>(_counts.size());
}

TPeak TPeakFit::fit(const TEnergySpectrum& spectrum) {
  if (_lastBin - _firstBin + 1 < kLeastBins) return {};
  _total = 0;
  for (size_t i = 0; i < _counts.size(); ++i) {
    const double n = spectrum[static_cast<size_t>(_firstBin) + i];
    if (!(std::isfinite(n) && n >= 0)) return {};
    _counts[i] = n;
    _total += n;
  }
  if (_total < kLeastCounts || !converge()) return {};
  return result();
}

TPeakFit::Parameters TPeakFit::start() const {
  const size_t bins = _counts.size();
  double low = 0, high = 0;
  for (size_t i = 0; i < kEdgeBins; ++i) {
    low += _counts[i] / kEdgeBins;
    high += _counts[bins - 1 - i] / kEdgeBins;
  }
  const double background = 0.5 * (low + high) * static_cast<double>(bins);
  const double area = std::max(_total - background, kStartArea * _total);
  return {area, _energy, _expectedFwhm / kFwhmPerSigma, low, high};
}

bool TPeakFit::evaluate(const Parameters& p) {
  for (double v : p) {
    if (!std::isfinite(v)) return false;
  }
  const double sigma = p[kSigma];
  if (!(sigma >= kLeastSigmaBins * kEnergyBinKeV && sigma <= highEdge() - lowEdge())) return false;
  if (!(p[kCentroid] >= lowEdge() && p[kCentroid] <= highEdge())) return false;
  if (p[kLowLevel] < 0 || p[kHighLevel] < 0) return false;
  // The likelihood is taken relative to that of a perfect model, so that
  // it stays small near the solution and steps compare to the last bit.
  double likelihood = 0;
  for (size_t i = 0; i < _counts.size(); ++i) {
    const double lo = (_firstBin + static_cast<double>(i)) * kEnergyBinKeV;
    const double z1 = (lo - p[kCentroid]) / sigma;
    const double z2 = (lo + kEnergyBinKeV - p[kCentroid]) / sigma;
    const double share = normalShare(z1, z2);
    const double d1 = normalDensity(z1), d2 = normalDensity(z2);
    const double t = position(i);
    const double m = p[kArea] * share + p[kLowLevel] * (1 - t) + p[kHighLevel] * t;
    const double n = _counts[i];
    if (n > 0 ? !(m > 0) : !(m >= 0)) return false;
    double* derivative = &_jacobian[i * kParameters];
    derivative[kArea] = share;
    derivative[kCentroid] = p[kArea] * (d1 - d2) / sigma;
    derivative[kSigma] = p[kArea] * (d1 * z1 - d2 * z2) / sigma;
    derivative[kLowLevel] = 1 - t;
    derivative[kHighLevel] = t;
    _model[i] = m;
    likelihood += n > 0 ? m - n - n * std::log(m / n) : m;
  }
  _likelihood = likelihood;
  return std::isfinite(likelihood);
}

void TPeakFit::gatherInformation(const Parameters& p) {
  _gradient.fill(0);
  _information.resize(kParameters, kParameters);
  for (size_t i = 0; i < _counts.size(); ++i) {
    const double* derivative = &_jacobian[i * kParameters];
    const double residual = _counts[i] > 0 ? 1 - _counts[i] / _model[i] : 1;
    const double weight = 1 / std::max(_model[i], kModelFloor);
    for (size_t a = 0; a < kParameters; ++a) {
      _gradient[a] += derivative[a] * residual;
      for (size_t b = 0; b <= a; ++b) _information[a][b] += derivative[a] * derivative[b] * weight;
    }
  }
  for (size_t a = 0; a < kParameters; ++a) {
    for (size_t b = 0; b < a; ++b) _information[b][a] = _information[a][b];
    // A level at its bound that the likelihood would lower further.
    _held[a] = isLevel(a) && p[a] <= 0 && _gradient[a] > 0;
  }
}

bool TPeakFit::invertDamped(double damping) {
  // The parameters' scales differ by orders of magnitude (counts against
  // keV): the matrix is inverted with a unit diagonal and scaled back.
  Parameters scale{};
  for (size_t a = 0; a < kParameters; ++a) {
    if (_held[a]) continue;
    const double diagonal = _information[a][a] * (1 + damping);
    if (!(diagonal > 0 && std::isfinite(diagonal))) return false;
    scale[a] = 1 / std::sqrt(diagonal);
  }
  _inverse.resize(kParameters, kParameters);
  for (size_t a = 0; a < kParameters; ++a) {
    for (size_t b = 0; b < kParameters; ++b) {
      _inverse[a][b] = a == b ? 1.0 : _information[a][b] * scale[a] * scale[b];
    }
  }
  if (!_inverse.invert()) return false;
  for (size_t a = 0; a < kParameters; ++a) {
    for (size_t b = 0; b < kParameters; ++b) {
      _inverse[a][b] *= scale[a] * scale[b];
      if (!std::isfinite(_inverse[a][b])) return false;
    }
  }
  return true;
}

double TPeakFit::decrement() const {
  double sum = 0;
  for (size_t a = 0; a < kParameters; ++a) {
    for (size_t b = 0; b < kParameters; ++b) sum += _gradient[a] * _inverse[a][b] * _gradient[b];
  }
  return sum;
}

bool TPeakFit::step(Parameters& p, double& damping) {
  const double current = _likelihood;
  for (int32_t tries = 0; tries < kMaxDampings; ++tries, damping *= 10) {
    if (!invertDamped(damping)) continue;
    Parameters trial = p;
    for (size_t a = 0; a < kParameters; ++a) {
      for (size_t b = 0; b < kParameters; ++b) trial[a] -= _inverse[a][b] * _gradient[b];
      if (isLevel(a)) trial[a] = std::max(trial[a], 0.0);  // a level stops at its bound
    }
    if (evaluate(trial) && _likelihood <= current) {
      p = trial;
      damping = std::max(damping / 10, kLeastDamping);
      return true;
    }
  }
  return false;
}

bool TPeakFit::converge() {
  Parameters p = start();
  if (!evaluate(p)) return false;
  double damping = kFirstDamping;
  for (int32_t iteration = 0; iteration < kMaxIterations; ++iteration) {
    gatherInformation(p);
    _best = p;
    if (invertDamped(0) && decrement() < kTolerance) {
      // The errors count the levels as free: a level at its bound is not
      // known to be 0, only not seen above it.
      _held.fill(false);
      return invertDamped(0);
    }
    if (!step(p, damping)) return false;
  }
  return false;
}

TPeak TPeakFit::result() const {
  TPeak peak;
  const double fwhm = kFwhmPerSigma * _best[kSigma];
  const double fwhmError = kFwhmPerSigma * std::sqrt(_inverse[kSigma][kSigma]);
  const double centroid = _best[kCentroid];
  const double flank = kLeastFlankFwhms * fwhm;
  if (!(_best[kArea] > 0)) return peak;
  if (centroid - flank < lowEdge() || centroid + flank > highEdge()) return peak;
  if (!(fwhmError <= kMostRelativeError * fwhm)) return peak;
  peak.centroidKeV = centroid;
  peak.fwhmKeV = fwhm;
  peak.fwhmErrorKeV = fwhmError;
  peak.area = _best[kArea];
  return peak;
}

}  // namespace ostra
