#ifndef OSTRA_GAMMATOOLS_FIT_ENGINE_H_
#define OSTRA_GAMMATOOLS_FIT_ENGINE_H_

// TFitEngine decomposes a measured spectrum into a linear combination of N
// standard spectra of L channels each (one per nuclide), in doubles:
//   fmChiSquared   least squares, first unweighted, then weighted by the
//                  Poisson variance of the first pass's model;
//   fmNNLS         non-negative least squares (Lawson and Hanson) with the
//                  same weighting passes;
//   fmWindows      exact solution of the window-count equations;
//   fmRealWindows  classic three-window stripping (K, U, Th).
//
// Only the analysis channels take part in the two least-squares methods.
// Misuse raises OstraError, an internal fault. A weighted pass whose normal matrix rounds to
// singular (absurd counts can do that) raises FitError: the spectrum cannot
// be fitted, but the engine stays usable. Standard spectra that are singular
// over the analysis channels make solve() return false and leave the
// previous results in place.
//
// Every buffer is allocated at construction, so solve() does not allocate.
// What depends only on the standard spectra and the analysis channels (the
// invertibility test, the unweighted normal matrix, its inverse and the
// solver of the unweighted first pass) is computed once per change of either
// and reused by every solve(); the results are bit-for-bit those of
// computing each product in full, in the order written in fit_engine.cpp.
// Not thread-safe: one engine per thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gammatools/matrix.h"
#include "util/error.h"

namespace ostra {

// A fit that failed on the numbers of the measured spectrum: bad input, as
// the spectrum is what cannot be used.
class FitError : public OstraError {
 public:
  explicit FitError(const std::string& message) : OstraError(message, TErrorKind::ekBadInput) {}
};

enum class TFitMode : uint8_t {
  fmDefault = 0,  // the engine's default mode (fmChiSquared)
  fmChiSquared = 1,
  fmNNLS = 2,
  fmWindows = 3,
  fmRealWindows = 4,
};

// Energy bins LLD .. ULD - 1 of one nuclide's window in the window methods.
struct TNuclideWindow {
  uint16_t LLD = 0;
  uint16_t ULD = 0;
};

class TFitEngine {
 public:
  // An engine for nuclideCount standard spectra of spectrumLength channels,
  // all of them analysis channels; standard spectra and windows start at 0.
  TFitEngine(uint16_t nuclideCount, uint16_t spectrumLength);

  uint16_t nuclideCount() const { return FNuclideCount; }
  uint16_t spectrumLength() const { return FSpectrumLength; }

  // Column index of the standard spectra. Raises on a length other than L or
  // an index not below N; otherwise returns true.
  bool setStandardSpectrum(uint16_t index, const float* values, size_t count);
  template <class Spectrum>
  bool setStandardSpectrum(uint16_t index, const Spectrum& spectrum) {
    return setStandardSpectrum(index, spectrum.data(), spectrum.size());
  }

  // Analysis channels. A window's bounds are both included; bounds beyond
  // the last channel stop at it.
  void setAnalysisWindow(uint16_t LLD, uint16_t ULD);
  void addAnalysisWindow(uint16_t LLD, uint16_t ULD);
  void clearAnalysisWindows();
  bool getAnalysisChannels(uint16_t index) const;
  void setAnalysisChannels(uint16_t index, bool active);

  // Window of standard spectrum index for the window methods; needs
  // LLD < ULD < L. Once every window has LLD > 0 (and N >= 3), the stripping
  // ratios of the three-window method are computed from the standard spectra.
  void setNuclideWindow(uint16_t index, uint16_t LLD, uint16_t ULD);

  // Fits a measured spectrum of L values. False when the standard spectra are
  // singular over the analysis channels (nothing changes then), when the
  // window matrix of fmWindows is singular, when fmNNLS fails to converge
  // (every coefficient and error is then -1), and for fmRealWindows before
  // its stripping ratios exist. fmWindows makes the nuclide windows the
  // analysis channels.
  bool solve(const float* values, size_t count, TFitMode fitMode);
  template <class Spectrum>
  bool solve(const Spectrum& measured, TFitMode fitMode = TFitMode::fmDefault) {
    return solve(measured.data(), measured.size(), fitMode);
  }

  // Coefficient of standard spectrum index; magnitudes below 1e-14 read 0.
  float getConcentration(uint16_t index) const;
  // All coefficients at full precision (N x 1), as the last fit left them.
  const TMatrix& concentrations() const { return FConcentrations; }
  // Standard error of that coefficient.
  float getSConcentration(uint16_t index) const;

  // Quality of the last fit over the analysis channels (32-bit sums):
  // chi-square against the fitted spectrum, sqrt(chi2 / degrees of freedom),
  // and the plain sum of squared residuals.
  float Getchi2() const;
  float Getrmsq() const;
  float Getdelta() const;
  // The rmsq of a fit whose chi-square was `chi2`.
  float rmsqOf(float chi2) const;

 private:
  size_t N() const { return FNuclideCount; }
  size_t L() const { return FSpectrumLength; }

  void analysisChannelsChanged();
  void applyWeights(bool unweighted);
  void computeGram();
  bool checkInvertible();
  void collectIncluded();
  void solveIncluded();
  void fitIncludedWeighted();
  void solveNormalEquations();
  void updateSolution();
  bool anyIncludedNegative() const;
  void acceptIncluded();
  bool solveChiSquared();
  void computeDual();
  void stepToFeasible();
  bool solveNNLS();
  void clearResults();
  bool solveWindows();
  void updateStrippingRatios();
  bool solveRealWindows();

  bool _checkedForSingularity = false;
  bool _isInvertable = false;
  uint16_t FNuclideCount;
  uint16_t FSpectrumLength;
  TMatrix FConcentrations;                   // N x 1
  std::vector<float> FSConcentrations;       // N
  uint8_t FWeightingLoopCount = 2;
  std::vector<uint8_t> FAnalysisChannels;    // L, each 0 or 1
  TFitMode FDefaultFitMode = TFitMode::fmChiSquared;
  std::vector<TNuclideWindow> FNuclideWindows;   // N

  TMatrix _matE;            // L x N, one standard spectrum per column
  TMatrix _matY;            // L x 1
  TMatrix _matEWeighted;    // L x N
  TMatrix _matYWeighted;    // L x 1
  TMatrix _matYFitted;      // L x 1
  TMatrix _matDualVector;   // N x 1
  TMatrix _matDelta;        // L x 1
  TMatrix _matXIncluded;    // N x 1, first k rows used
  TMatrix _matCoVar;        // k x k
  TMatrix _matXFull;        // N x 1: _matXIncluded spread over all standard spectra
  std::vector<uint8_t> _includedSS;  // N

  // Window methods.
  TMatrix _matS;            // N x N
  float Alpha = 0;
  float Beta = 0;
  float Gamma = 0;
  float _a = 0;
  bool _strippingRatiosSet = false;
  TMatrix _matK;            // N x N window counts of the standard spectra
  TMatrix _matKInverse;     // N x N
  TMatrix _matKWeighted;    // N x N: rows of _matK over their counts' standard deviation
  TMatrix _matKGram;        // N x N
  TMatrix _matD;            // N x 1 window counts of the measured spectrum

  // Derived state that makes repeated solves cheap.
  std::vector<size_t> _activeChannels;   // analysis channels, ascending
  std::vector<uint8_t> _rowFinite;       // standard spectra finite in channel i
  std::vector<double> _weights;          // L: the weight of each channel (applyWeights)
  // Channels whose weighted values can change a sum: all but those with
  // weight 0 and finite values, whose products are exact zeros.
  std::vector<size_t> _weightedChannels;
  std::vector<size_t> _allChannels;      // 0 .. L - 1
  std::vector<size_t> _includedIndex;    // included standard spectra, ascending
  TMatrix _matGram;                      // N x N normal matrix of the weights
  TMatrix _coVarLanes;                   // N x 4: rows of _matCoVar, transposed (solveIncluded)
  bool _gramCurrent = false;
  TMatrix _unweightedE;                  // L x N: the standard spectra times the analysis flags
  TMatrix _unweightedCoVar;              // N x N inverse of the unweighted normal matrix
  TMatrix _unweightedSolver;             // L x N: (_unweightedCoVar * _unweightedE^T)^T
};

}  // namespace ostra

#endif  // OSTRA_GAMMATOOLS_FIT_ENGINE_H_
