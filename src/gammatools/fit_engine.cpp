#include "gammatools/fit_engine.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "util/error.h"

namespace ostra {

namespace {

// Magnitude below which pivots, dual values and coefficients count as zero.
constexpr double kTiny = 1e-14;

// Misuse of the engine by its caller: a broken invariant, whatever the data.
[[noreturn]] void fail(const char* message) { throw OstraError(message, TErrorKind::ekInternalFault); }

float standardError(double variance) {
  return variance > 0 ? static_cast<float>(std::sqrt(variance)) : 0.0f;
}

bool allFinite(const TMatrix& m) {
  for (size_t r = 0; r < m.rows(); ++r) {
    for (size_t c = 0; c < m.cols(); ++c) {
      if (!std::isfinite(m[r][c])) return false;
    }
  }
  return true;
}

// Included standard spectra handled side by side by solveIncluded, their
// sums kept in registers.
constexpr size_t kLanes = 4;

// Sum of one column of m over the bins of a nuclide window.
double windowSum(const TMatrix& m, size_t column, const TNuclideWindow& window) {
  double sum = 0.0;
  for (size_t i = window.LLD; i < window.ULD; ++i) sum += m[i][column];
  return sum;
}

// to = from with each row i multiplied by weights[i]; for kCols columns the
// row is unrolled, so that the loop runs in vectors.
template <size_t kCols>
void scaleRowsOf(const TMatrix& from, const double* weights, TMatrix& to) {
  const double* f = from[0];
  double* t = to[0];
  for (size_t i = 0; i < from.rows(); ++i) {
    for (size_t j = 0; j < kCols; ++j) t[i * kCols + j] = weights[i] * f[i * kCols + j];
  }
}

void scaleRows(const TMatrix& from, const double* weights, TMatrix& to) {
  switch (from.cols()) {
    case 3: return scaleRowsOf<3>(from, weights, to);
    case 4: return scaleRowsOf<4>(from, weights, to);
    default:
      for (size_t i = 0; i < from.rows(); ++i) {
        for (size_t j = 0; j < from.cols(); ++j) to[i][j] = weights[i] * from[i][j];
      }
  }
}

}  // namespace

TFitEngine::TFitEngine(uint16_t nuclideCount, uint16_t spectrumLength)
    : FNuclideCount(nuclideCount),
      FSpectrumLength(spectrumLength),
      FConcentrations(N(), 1),
      FSConcentrations(N(), 0.0f),
      FAnalysisChannels(L(), 1),
      FNuclideWindows(N()),
      _matE(L(), N()),
      _matY(L(), 1),
      _matEWeighted(L(), N()),
      _matYWeighted(L(), 1),
      _matYFitted(L(), 1),
      _matDualVector(N(), 1),
      _matDelta(L(), 1),
      _matXIncluded(N(), 1),
      _matXFull(N(), 1),
      _includedSS(N(), 0),
      _matK(N(), N()),
      _matKInverse(N(), N()),
      _matKWeighted(N(), N()),
      _matKGram(N(), N()),
      _matD(N(), 1),
      _rowFinite(L(), 1),
      _weights(L(), 0.0),
      _allChannels(L()),
      _matGram(N(), N()),
      _coVarLanes(N(), kLanes),
      _unweightedE(L(), N()),
      _unweightedCoVar(N(), N()),
      _unweightedSolver(L(), N()) {
  // Room for every shape solve() gives these, so it never allocates.
  for (TMatrix* m : {&_matCoVar, &_matS, &_matKInverse, &_matKGram, &_unweightedCoVar}) {
    m->reserve(N(), N());
  }
  std::iota(_allChannels.begin(), _allChannels.end(), size_t{0});
  _activeChannels = _allChannels;
  _weightedChannels.reserve(L());
  _includedIndex.reserve(N());
}

bool TFitEngine::setStandardSpectrum(uint16_t index, const float* values, size_t count) {
  if (count != L()) fail("Invalid spectrum length in TFitEngine.setStandardSpectrum.");
  if (index >= N()) fail("Index out of bounds in TFitEngine.setStandardSpectrum.");
  for (size_t i = 0; i < L(); ++i) _matE[i][index] = values[i];
  _checkedForSingularity = false;
  return true;
}

void TFitEngine::setAnalysisWindow(uint16_t LLD, uint16_t ULD) {
  clearAnalysisWindows();
  addAnalysisWindow(LLD, ULD);
}

void TFitEngine::addAnalysisWindow(uint16_t LLD, uint16_t ULD) {
  for (size_t i = LLD; i <= ULD && i < L(); ++i) FAnalysisChannels[i] = 1;
  analysisChannelsChanged();
}

void TFitEngine::clearAnalysisWindows() {
  std::fill(FAnalysisChannels.begin(), FAnalysisChannels.end(), 0);
  analysisChannelsChanged();
}

bool TFitEngine::getAnalysisChannels(uint16_t index) const {
  if (index >= L()) fail("Index out of bounds in TFitEngine.getAnalysisChannels.");
  return FAnalysisChannels[index] != 0;
}

void TFitEngine::setAnalysisChannels(uint16_t index, bool active) {
  if (index >= L()) fail("Index out of bounds in TFitEngine.setAnalysisChannels.");
  FAnalysisChannels[index] = active ? 1 : 0;
  analysisChannelsChanged();
}

void TFitEngine::analysisChannelsChanged() {
  _activeChannels.clear();
  for (size_t i = 0; i < L(); ++i) {
    if (FAnalysisChannels[i] != 0) _activeChannels.push_back(i);
  }
  _checkedForSingularity = false;
}

void TFitEngine::setNuclideWindow(uint16_t index, uint16_t LLD, uint16_t ULD) {
  if (!(LLD < ULD && ULD < L())) fail("Illegal window selected in TFitEngine.setNuclideWindow.");
  if (index >= N()) fail("Index out of bounds in TFitEngine.setNuclideWindow.");
  FNuclideWindows[index] = {LLD, ULD};
  updateStrippingRatios();
}

bool TFitEngine::solve(const float* values, size_t count, TFitMode fitMode) {
  const TFitMode mode = fitMode == TFitMode::fmDefault ? FDefaultFitMode : fitMode;
  if (!checkInvertible()) return false;
  if (count != L()) fail("Invalid spectrum length in TFitEngine.solve.");
  for (size_t i = 0; i < L(); ++i) _matY[i][0] = values[i];
  switch (mode) {
    case TFitMode::fmChiSquared:
      return solveChiSquared();
    case TFitMode::fmNNLS:
      return solveNNLS();
    case TFitMode::fmWindows:
      return solveWindows();
    case TFitMode::fmRealWindows:
      return solveRealWindows();
    default:
      fail("Illegal fit mode in TFitEngine.solve.");
  }
}

float TFitEngine::getConcentration(uint16_t index) const {
  if (index >= N()) fail("Index out of bounds in TFitEngine.getConcentration.");
  const double value = FConcentrations[index][0];
  return value > -kTiny && value < kTiny ? 0.0f : static_cast<float>(value);
}

float TFitEngine::getSConcentration(uint16_t index) const {
  if (index >= N()) fail("Index out of bounds in TFitEngine.getSConcentration.");
  return FSConcentrations[index];
}

float TFitEngine::Getchi2() const {
  float chi2 = 0.0f;  // the 32-bit accumulator is part of the result
  for (size_t i : _activeChannels) {
    const double fitted = _matYFitted[i][0];
    if (std::fabs(fitted) > kTiny) {
      const double residual = fitted - _matY[i][0];
      chi2 = static_cast<float>(chi2 + residual * residual / std::fabs(fitted));
    }
  }
  return chi2;
}

float TFitEngine::Getrmsq() const { return rmsqOf(Getchi2()); }

float TFitEngine::rmsqOf(float chi2) const {
  int64_t dof = static_cast<int64_t>(_activeChannels.size()) - static_cast<int64_t>(N());
  if (dof < 1) dof = 1;
  return static_cast<float>(std::sqrt(static_cast<double>(chi2) / static_cast<double>(dof)));
}

float TFitEngine::Getdelta() const {
  float delta = 0.0f;
  for (size_t i = 0; i < L(); ++i) {
    const double residual = _matYFitted[i][0] - _matY[i][0];
    delta = static_cast<float>(delta + FAnalysisChannels[i] * (residual * residual));
  }
  return delta;
}

// Weight of channel i: its analysis flag, divided by the square root of the
// last (weighted) fitted value unless this is an unweighted pass or that value
// is below 1.
void TFitEngine::applyWeights(bool unweighted) {
  // The weights first, in a loop of their own that the compiler turns into
  // vector square roots and divisions. A fitted value below 1 gives the flag
  // itself, as flag / sqrt(1) does to the bit; NaN stays NaN.
  const double* fitted = _matYFitted[0];  // a column: one value per row
  const uint8_t* flags = FAnalysisChannels.data();
  double* weights = _weights.data();
  if (unweighted) {
    for (size_t i = 0; i < L(); ++i) weights[i] = flags[i];
  } else {
    for (size_t i = 0; i < L(); ++i) {
      const double divisor = fitted[i] < 1 ? 1.0 : fitted[i];
      weights[i] = static_cast<double>(flags[i]) / std::sqrt(divisor);
    }
  }
  scaleRows(_matE, weights, _matEWeighted);
  const double* y = _matY[0];
  double* yWeighted = _matYWeighted[0];
  for (size_t i = 0; i < L(); ++i) yWeighted[i] = weights[i] * y[i];
  // A zero weight on finite values gives signed zeros, which leave every
  // sum of products exactly as it is; such channels are skipped. The list is
  // written without a branch: each channel is stored, and counted when kept.
  _weightedChannels.resize(L());
  size_t kept = 0;
  for (size_t i = 0; i < L(); ++i) {
    _weightedChannels[kept] = i;
    kept += weights[i] != 0 || !_rowFinite[i] || !std::isfinite(y[i]);
  }
  _weightedChannels.resize(kept);
  _gramCurrent = false;
}

// The normal matrix E_w^T E_w of all standard spectra under the current
// weights, each element summed over ascending channels. It is symmetric to
// the bit because each product is commutative.
void TFitEngine::computeGram() {
  if (_gramCurrent) return;
  multiplyTransposedSelf(_matEWeighted, _weightedChannels, _matGram);
  _gramCurrent = true;
}

// Whether the standard spectra are independent over the analysis channels.
// The weighted spectra, the inverse and the solver matrix built here are
// exactly what the first (unweighted, all spectra) least-squares pass
// computes, so that pass reuses them until the spectra or the channels
// change.
bool TFitEngine::checkInvertible() {
  if (_checkedForSingularity) return _isInvertable;
  for (size_t i = 0; i < L(); ++i) {
    const double* e = _matE[i];
    _rowFinite[i] = std::all_of(e, e + N(), [](double v) { return std::isfinite(v); });
  }
  applyWeights(true);
  _unweightedE.copyFrom(_matEWeighted);
  computeGram();
  _unweightedCoVar.copyFrom(_matGram);
  _isInvertable = _unweightedCoVar.invert();
  if (_isInvertable) {
    // Row l holds column l of the solver _unweightedCoVar * E_w^T, each
    // element summed over ascending standard spectra.
    for (size_t l = 0; l < L(); ++l) {
      const double* e = _unweightedE[l];
      for (size_t i = 0; i < N(); ++i) {
        const double* coVarRow = _unweightedCoVar[i];
        double sum = 0.0;
        for (size_t m = 0; m < N(); ++m) sum += coVarRow[m] * e[m];
        _unweightedSolver[l][i] = sum;
      }
    }
  }
  _checkedForSingularity = true;
  return _isInvertable;
}

void TFitEngine::collectIncluded() {
  _includedIndex.clear();
  for (size_t j = 0; j < N(); ++j) {
    if (_includedSS[j] != 0) _includedIndex.push_back(j);
  }
}

// _matXIncluded = (_matCoVar * A^T) * _matYWeighted with A the included
// columns of the weighted standard spectra, the first product formed one
// column at a time as it is needed: each element of the solution sums over
// ascending channels, each solver element over ascending included spectra.
// Up to kLanes elements are summed side by side, with the covariance's rows
// laid out lane by lane; lanes past the last row compute zeros that are not
// stored.
void TFitEngine::solveIncluded() {
  const size_t k = _includedIndex.size();
  // A non-finite inverse turns even the skipped zero channels into NaN.
  const std::vector<size_t>& channels = allFinite(_matCoVar) ? _weightedChannels : _allChannels;
  for (size_t first = 0; first < k; first += kLanes) {
    const size_t width = std::min(kLanes, k - first);
    for (size_t m = 0; m < k; ++m) {
      for (size_t lane = 0; lane < kLanes; ++lane) {
        _coVarLanes[m][lane] = lane < width ? _matCoVar[first + lane][m] : 0.0;
      }
    }
    double sums[kLanes] = {};
    for (size_t l : channels) {
      const double* e = _matEWeighted[l];
      double solver[kLanes] = {};
      for (size_t m = 0; m < k; ++m) {
        const double em = e[_includedIndex[m]];
        const double* coVar = _coVarLanes[m];
        for (size_t lane = 0; lane < kLanes; ++lane) solver[lane] += coVar[lane] * em;
      }
      const double y = _matYWeighted[l][0];
      for (size_t lane = 0; lane < kLanes; ++lane) sums[lane] += solver[lane] * y;
    }
    for (size_t lane = 0; lane < width; ++lane) _matXIncluded[first + lane][0] = sums[lane];
  }
}

// _matYFitted = weighted standard spectra times the included solution, the
// excluded spectra counting 0.
void TFitEngine::fitIncludedWeighted() {
  std::fill(_matXFull[0], _matXFull[0] + N(), 0.0);
  for (size_t m = 0; m < _includedIndex.size(); ++m) {
    _matXFull[_includedIndex[m]][0] = _matXIncluded[m][0];
  }
  multiply(_matEWeighted, _matXFull, _matYFitted);
}

// Least squares over the included standard spectra under the current
// weights: the solution and its covariance.
void TFitEngine::solveNormalEquations() {
  collectIncluded();
  computeGram();
  const size_t k = _includedIndex.size();
  _matCoVar.resize(k, k);
  for (size_t a = 0; a < k; ++a) {
    for (size_t b = 0; b < k; ++b) _matCoVar[a][b] = _matGram[_includedIndex[a]][_includedIndex[b]];
  }
  if (!_matCoVar.invert()) {
    throw FitError("Matrix with standard spectra is singular in TFitEngine.updateSolution.");
  }
  solveIncluded();
}

void TFitEngine::updateSolution() {
  solveNormalEquations();
  fitIncludedWeighted();
}

// The first pass, unweighted over all spectra, takes its weighted spectra,
// covariance and solver from checkInvertible; only the measured spectrum is
// weighted anew. The weighted model of the last pass is not needed: the
// unweighted one replaces it.
bool TFitEngine::solveChiSquared() {
  std::fill(_includedSS.begin(), _includedSS.end(), 1);
  collectIncluded();
  for (size_t i = 0; i < L(); ++i) _matYWeighted[i][0] = FAnalysisChannels[i] * _matY[i][0];
  _matCoVar.copyFrom(_unweightedCoVar);
  multiplyTransposed(_unweightedSolver, _matYWeighted, _allChannels, _matXIncluded);
  multiply(_unweightedE, _matXIncluded, _matYFitted);
  for (uint8_t pass = 1; pass < FWeightingLoopCount; ++pass) {
    applyWeights(false);
    solveNormalEquations();
    if (pass + 1 < FWeightingLoopCount) fitIncludedWeighted();
  }
  for (size_t n = 0; n < N(); ++n) {
    FConcentrations[n][0] = _matXIncluded[n][0];
    FSConcentrations[n] = standardError(_matCoVar[n][n]);
  }
  multiply(_matE, FConcentrations, _matYFitted);
  return true;
}

void TFitEngine::computeDual() {
  multiply(_matEWeighted, FConcentrations, _matYFitted);
  for (size_t i = 0; i < L(); ++i) {
    _matDelta[i][0] = FAnalysisChannels[i] * (_matYWeighted[i][0] - _matYFitted[i][0]);
  }
  multiplyTransposed(_matEWeighted, _matDelta, _allChannels, _matDualVector);
}

bool TFitEngine::anyIncludedNegative() const {
  for (size_t m = 0; m < _includedIndex.size(); ++m) {
    if (_matXIncluded[m][0] < 0) return true;
  }
  return false;
}

// Moves from the current (feasible) coefficients towards the new solution as
// far as every included coefficient stays non-negative; those that reach zero
// leave the solution.
void TFitEngine::stepToFeasible() {
  double alpha = 1.0;
  for (size_t m = 0; m < _includedIndex.size(); ++m) {
    const double z = _matXIncluded[m][0];
    const double c = FConcentrations[_includedIndex[m]][0];
    if (z < kTiny) alpha = c == z ? 0.0 : std::min(alpha, c / (c - z));
  }
  size_t m = 0;
  for (size_t n = 0; n < N(); ++n) {
    double& c = FConcentrations[n][0];
    if (m < _includedIndex.size() && _includedIndex[m] == n) {
      c += alpha * (_matXIncluded[m][0] - c);
      if (std::fabs(c) < kTiny) _includedSS[n] = 0;
      ++m;
    } else {
      c = (1 - alpha) * c;
    }
  }
}

void TFitEngine::acceptIncluded() {
  clearResults();
  for (size_t m = 0; m < _includedIndex.size(); ++m) {
    FConcentrations[_includedIndex[m]][0] = _matXIncluded[m][0];
    FSConcentrations[_includedIndex[m]] = standardError(_matCoVar[m][m]);
  }
}

void TFitEngine::clearResults() {
  std::fill(FConcentrations[0], FConcentrations[0] + N(), 0.0);
  std::fill(FSConcentrations.begin(), FSConcentrations.end(), 0.0f);
}

// Lawson and Hanson: spectra enter the solution by largest gradient and leave
// it when their coefficient would turn negative; each weighting pass starts
// from an empty solution.
bool TFitEngine::solveNNLS() {
  const uint64_t correctionLimit = uint64_t{N()} * N();
  for (uint8_t pass = 0; pass < FWeightingLoopCount; ++pass) {
    std::fill(_includedSS.begin(), _includedSS.end(), 0);
    clearResults();
    applyWeights(pass == 0);
    uint64_t corrections = 0;
    for (;;) {
      computeDual();
      double largest = 0.0;
      size_t entering = N();
      for (size_t j = 0; j < N(); ++j) {
        if (_includedSS[j] == 0 && _matDualVector[j][0] > largest) {
          largest = _matDualVector[j][0];
          entering = j;
        }
      }
      if (largest < kTiny) break;
      _includedSS[entering] = 1;
      for (;;) {
        updateSolution();
        if (!anyIncludedNegative()) break;
        if (corrections > correctionLimit) {
          std::fill(FConcentrations[0], FConcentrations[0] + N(), -1.0);
          std::fill(FSConcentrations.begin(), FSConcentrations.end(), -1.0f);
          return false;
        }
        stepToFeasible();
        ++corrections;
      }
      acceptIncluded();
    }
  }
  multiply(_matE, FConcentrations, _matYFitted);
  return true;
}

bool TFitEngine::solveWindows() {
  for (const TNuclideWindow& window : FNuclideWindows) {
    if (!(window.LLD < window.ULD)) fail("Invalid analysis windows in TFitEngine.solveWindows.");
  }
  clearResults();
  clearAnalysisWindows();
  for (const TNuclideWindow& window : FNuclideWindows) addAnalysisWindow(window.LLD, window.ULD - 1);

  for (size_t w = 0; w < N(); ++w) {
    for (size_t n = 0; n < N(); ++n) _matK[w][n] = windowSum(_matE, n, FNuclideWindows[w]);
    _matD[w][0] = windowSum(_matY, 0, FNuclideWindows[w]);
  }
  _matKInverse.copyFrom(_matK);
  if (!_matKInverse.invert()) return false;
  multiply(_matKInverse, _matD, FConcentrations);

  // Errors from the window equations weighted by their counts' Poisson
  // deviation: the diagonal of (Kw^T Kw)^-1.
  for (size_t w = 0; w < N(); ++w) {
    const double deviation = std::sqrt(std::max(_matD[w][0], 1.0));
    for (size_t n = 0; n < N(); ++n) _matKWeighted[w][n] = _matK[w][n] / deviation;
  }
  for (size_t i = 0; i < N(); ++i) {
    for (size_t j = 0; j < N(); ++j) {
      double sum = 0.0;
      for (size_t w = 0; w < N(); ++w) sum += _matKWeighted[w][i] * _matKWeighted[w][j];
      _matKGram[i][j] = sum;
    }
  }
  // A weighted matrix that rounds to singular leaves the errors at 0 rather
  // than reading a half-inverted matrix.
  if (_matKGram.invert()) {
    for (size_t n = 0; n < N(); ++n) FSConcentrations[n] = standardError(_matKGram[n][n]);
  }
  multiply(_matE, FConcentrations, _matYFitted);
  return true;
}

// Stripping ratios of the three-window method: standard spectrum and window
// 0 are potassium, 1 uranium, 2 thorium.
void TFitEngine::updateStrippingRatios() {
  if (N() < 3) return;
  for (const TNuclideWindow& window : FNuclideWindows) {
    if (window.LLD == 0) return;
  }
  _matS.resize(N(), N());
  for (size_t j = 0; j < N(); ++j) {
    for (size_t n = 0; n < 3; ++n) _matS[n][j] = windowSum(_matE, n, FNuclideWindows[j]);
  }
  Alpha = static_cast<float>(_matS[2][1] / _matS[2][2]);  // thorium into the uranium window
  Beta = static_cast<float>(_matS[2][0] / _matS[2][2]);   // thorium into the potassium window
  Gamma = static_cast<float>(_matS[1][0] / _matS[1][1]);  // uranium into the potassium window
  _a = static_cast<float>(_matS[1][2] / _matS[1][1]);      // uranium into the thorium window
  _strippingRatiosSet = true;
}

bool TFitEngine::solveRealWindows() {
  if (!_strippingRatiosSet) return false;
  float counts[3];
  for (size_t w = 0; w < 3; ++w) {
    float sum = 0.0f;
    const TNuclideWindow& window = FNuclideWindows[w];
    for (size_t i = window.LLD; i < window.ULD; ++i) sum += static_cast<float>(_matY[i][0]);
    counts[w] = sum;
  }
  const float w0 = counts[0];
  const float w1 = counts[1];
  const float w2 = counts[2];
  const float th = (w2 - _a * w1) / (1 - _a * Alpha);
  const float u = w1 - Alpha * th;
  const float k = w0 - Beta * th - Gamma * u;

  clearResults();
  FConcentrations[0][0] = k / _matS[0][0];
  FConcentrations[1][0] = u / _matS[1][1];
  FConcentrations[2][0] = th / _matS[2][2];
  const float sigma2 = static_cast<float>(std::sqrt(_a * _a * w1 + w2) / (1 - Alpha * _a) / _matS[2][2]);
  const double thInU = sigma2 * _matS[2][2] * Alpha;
  const float sigma1 = static_cast<float>(std::sqrt(thInU * thInU + w1) / _matS[1][1]);
  const double thInK = sigma2 * _matS[2][2] * Beta;
  const double uInK = sigma1 * _matS[1][1] * Gamma;
  const float sigma0 = static_cast<float>(std::sqrt(thInK * thInK + w0 + uInK * uInK) / _matS[0][0]);
  FSConcentrations[0] = sigma0;
  FSConcentrations[1] = sigma1;
  FSConcentrations[2] = sigma2;
  return true;
}

}  // namespace ostra
