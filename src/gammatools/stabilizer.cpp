#include "gammatools/stabilizer.h"

#include <algorithm>
#include <limits>

#include "gammatools/energy_scale.h"
#include "gammatools/gamma_tools.h"
#include "gammatools/nuclide_codes.h"
#include "util/error.h"

namespace ostra {
namespace {

// The gain search: the fixed bounds of a partial update, its half width, and
// the chi-square every candidate must beat.
constexpr float kMinGain = 0.3f;
constexpr float kMaxGain = 3.0f;
constexpr float kPartialHalfWidth = 0.1f;
// A calibration read from a data file may name any interval; a full update
// fits at most this many coarse gains, so that an absurd interval (say up to
// a gain of a million) cannot stall an export. Real intervals need a few hundred.
constexpr float kMaxCoarseSteps = 10000.0f;
constexpr float kNoFit = 1e38f;
// Quality of a fit that found no solution.
constexpr float kNoSolution = std::numeric_limits<float>::infinity();

void setEngineWindow(TFitEngine& engine, const TAnalysisWindow& window) {
  engine.setAnalysisWindow(static_cast<uint16_t>(window.LLD), static_cast<uint16_t>(window.ULD));
}

}  // namespace

TStabilizer::TStabilizer(TGammaTools& calibration) : _calibration(calibration) {}

TStabilizer::~TStabilizer() = default;

void TStabilizer::rebuild() {
  FitEngine.reset();
  _searchResults.reset();
  FitEngine = makeEngine();
  if (FitEngine) _searchResults = std::make_unique<TFitresults>(static_cast<uint16_t>(_calibration.getNoOfSS()));
}

std::unique_ptr<TFitEngine> TStabilizer::makeEngine() const {
  const int32_t count = _calibration.getNoOfSS();
  if (count == 0) return nullptr;
  const auto nuclides = static_cast<uint16_t>(count);
  auto engine = std::make_unique<TFitEngine>(nuclides, static_cast<uint16_t>(kEnergyBins));
  setEngineWindow(*engine, _calibration.analysisWindow());
  for (uint16_t i = 0; i < nuclides; ++i) engine->setStandardSpectrum(i, _calibration.nuclideSpectra()[i]);
  return engine;
}

void TStabilizer::setAnalysisWindow(const TAnalysisWindow& window) {
  if (FitEngine) setEngineWindow(*FitEngine, window);
}

TEnergySpectrum TStabilizer::Stabilize(const TGammaSpectrum& Spectrum, float chiScaler) const {
  TEnergySpectrum bins;
  stabilizeAt(Spectrum, Spectrum.a1(), chiScaler, bins);
  return bins;
}

void TStabilizer::stabilizeAt(const TGammaSpectrum& Spectrum, float A1, float chiScaler,
                              TEnergySpectrum& bins) const {
  const TMCASpectrum& channels = Spectrum.MCASpectrum();
  const int32_t channelCount = _calibration.getMCAchannels();
  const TStabPar& scale = _calibration.stabPar();
  mapToEnergyScale(channels.data(), channels.size(), channelCount, scale[0], A1, scale[2], bins);
  bins[0] = Spectrum.liveTime();
  bins[1] = chiScaleBin(chiScaler);
}

float TStabilizer::chi2At(const TGammaSpectrum& Spectrum, float A1) {
  stabilizeAt(Spectrum, A1, 1.0f, _searchSpectrum);
  return FitEngine->solve(_searchSpectrum, TFitMode::fmChiSquared) ? FitEngine->Getchi2() : kNoSolution;
}

float TStabilizer::chiScaleBin(float chiScaler) const {
  return chiScaler * 300.0f / static_cast<float>(_calibration.getMCAchannels());
}

void TStabilizer::fit(const TEnergySpectrum& EnergySpectrum, float liveTime, TFitMode fitMode,
                      TFitresults& FitResults) {
  if (!FitEngine) throw OstraError("No standard spectra in TGammaTools.fit.", TErrorKind::ekInternalFault);
  const TSingleArray& scalingFactors = _calibration.scalingFactors();
  const size_t count = scalingFactors.size();
  if (FitResults.Conc.size() != count || FitResults.sConc.size() != count) {
    throw OstraError("Fit results do not match the standard spectra in TGammaTools.fit.", TErrorKind::ekInternalFault);
  }
  const bool solved = FitEngine->solve(EnergySpectrum, fitMode);
  FitResults.Energyspectrum = EnergySpectrum;
  FitResults.A1 = _calibration.getA1();
  FitResults.Livetime = liveTime;
  if (!solved) {
    // Standard spectra singular over the analysis window: no fit, and a
    // quality that no limit accepts.
    FitResults.Chi2 = FitResults.Delta = FitResults.rmsq = kNoSolution;
    std::fill(FitResults.Conc.begin(), FitResults.Conc.end(), 0.0f);
    std::fill(FitResults.sConc.begin(), FitResults.sConc.end(), 0.0f);
    return;
  }
  FitResults.Chi2 = FitEngine->Getchi2();
  FitResults.Delta = FitEngine->Getdelta();
  FitResults.rmsq = FitEngine->Getrmsq() * EnergySpectrum[1];
  for (size_t i = 0; i < count; ++i) {
    const auto index = static_cast<uint16_t>(i);
    FitResults.Conc[i] = FitEngine->getConcentration(index) * scalingFactors[i] / liveTime;
    FitResults.sConc[i] = FitEngine->getSConcentration(index) * scalingFactors[i] / liveTime;
  }
}

// Without a handler to show them, the search needs only the chi-square of
// its fits; the last fit at the gain found is always complete.
void TStabilizer::fitAt(TGammaSpectrum& Spectrum, float A1, bool complete) {
  Spectrum.setA1(A1);
  if (complete || NotifyStabUpdate) {
    stabilizeAt(Spectrum, A1, 1.0f, _searchSpectrum);
    fit(_searchSpectrum, Spectrum.liveTime(), TFitMode::fmChiSquared, *_searchResults);
    if (NotifyStabUpdate) NotifyStabUpdate(_searchSpectrum, A1, *_searchResults);
  } else {
    _searchResults->Chi2 = chi2At(Spectrum, A1);
  }
}

void TStabilizer::searchPass(TGammaSpectrum& Spectrum, float from, float to, float step, float& best,
                             float& bestA1) {
  for (float A1 = from; A1 <= to;) {
    fitAt(Spectrum, A1, false);
    if (_searchResults->Chi2 < best) {
      best = _searchResults->Chi2;
      bestA1 = A1;
    }
    const float next = A1 + step;
    if (!(next > A1)) break;  // a step that no longer moves the gain would never end
    A1 = next;
  }
}

float TStabilizer::UpdateStabilization(TGammaSpectrum& Spectrum, bool fullUpdate, float searchStep) {
  TSTabInterval interval = _calibration.stabInterval();
  if (interval.Min <= 0 || interval.Max <= 0) {
    interval = {kMinGain, kMaxGain};
    _calibration.setStabInterval(interval);
  }
  if (!FitEngine) return kNoSolution;  // nothing to fit with
  float lo = interval.Min;
  float hi = std::min(interval.Max, interval.Min + kMaxCoarseSteps * searchStep);
  if (!fullUpdate) {
    lo = std::max(Spectrum.a1() - kPartialHalfWidth, kMinGain);
    hi = std::min(Spectrum.a1() + kPartialHalfWidth, kMaxGain);
  }

  const float startA1 = Spectrum.a1();
  float best = kNoFit;
  float bestA1 = startA1;
  searchPass(Spectrum, lo, hi, searchStep, best, bestA1);
  float bestChi2 = best;  // of the fit at bestA1, when there was one
  if (best < kNoFit) {
    best = kNoFit;
    const float coarseA1 = bestA1;
    searchPass(Spectrum, coarseA1 - searchStep, coarseA1 + searchStep, searchStep / 10.0f, best, bestA1);
    if (best < kNoFit) bestChi2 = best;
  }
  if (bestChi2 < kNoFit && !NotifyStabUpdate) {
    // The gain found was fitted during the search, and a fit depends on
    // nothing but its energy spectrum: its chi-square gives the quality
    // without stabilising and fitting once more. A handler sees that last fit.
    Spectrum.setA1(bestA1);
    return FitEngine->rmsqOf(bestChi2) * chiScaleBin(1.0f);
  }
  fitAt(Spectrum, bestA1, true);
  return _searchResults->rmsq;
}

std::vector<std::string> TStabilizer::getFitresultHeaders() const {
  const TIntArray& codes = _calibration.nuclideCodes();
  std::vector<std::string> headers;
  for (int32_t code : codes) headers.push_back(nuclideCodeToName(code));
  for (int32_t code : codes) headers.push_back("S " + nuclideCodeToName(code));
  for (const char* heading : {"Countrate", "S Cts", "Chi2", "Stab"}) headers.emplace_back(heading);
  return headers;
}

}  // namespace ostra
