#ifndef OSTRA_GAMMATOOLS_STABILIZER_H_
#define OSTRA_GAMMATOOLS_STABILIZER_H_

// TStabilizer maps spectra onto the energy scale of one calibration, fits
// them with its standard spectra and searches the gain at which they fit
// best. It owns the fit engine loaded with the calibration's standard
// spectra and analysis window, and the buffers of the gain search, so that a
// search allocates nothing once the engine is built.
//
// It belongs to its calibration (TGammaTools), which rebuilds it whenever the
// calibration is replaced (initializeRuntime) and hands it every new analysis
// window; the energy scale, scaling factors and stabilisation interval are
// read from the calibration at every call. Not thread-safe.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gammatools/fit_engine.h"
#include "gammatools/fit_results.h"
#include "gammatools/gamma_spectrum.h"
#include "gammatools/gamma_types.h"

namespace ostra {

class TGammaTools;

class TStabilizer {
 public:
  // No fit engine until rebuild().
  explicit TStabilizer(TGammaTools& calibration);
  TStabilizer(const TStabilizer&) = delete;
  TStabilizer& operator=(const TStabilizer&) = delete;
  ~TStabilizer();

  // A new fit engine for the calibration's standard spectra and analysis
  // window; none without standard spectra. The caller has checked that the
  // engine can count them.
  void rebuild();
  // Hands the window to the fit engine, when there is one.
  void setAnalysisWindow(const TAnalysisWindow& window);
  void setNotifyStabUpdate(TStabUpdateEvent handler) { NotifyStabUpdate = std::move(handler); }

  // The energy spectrum of `Spectrum` at its own gain a1() with the
  // calibration's a0 and a2 over its MCA channel count (missing channels
  // count 0). Bin 0 holds the live time, bin 1 chiScaler * 300 / channels.
  TEnergySpectrum Stabilize(const TGammaSpectrum& Spectrum, float chiScaler) const;
  // Fits an energy spectrum in fitMode and fills FitResults, which must have
  // been made for the calibration's number of standard spectra (OstraError
  // otherwise, and without standard spectra). Concentrations are
  // coefficient * scaling factor / liveTime. When the standard spectra are
  // singular over the analysis window, Chi2, Delta and rmsq are +infinity
  // and the concentrations 0. Errors of the fit engine pass on.
  void fit(const TEnergySpectrum& EnergySpectrum, float liveTime, TFitMode fitMode, TFitresults& FitResults);
  // Searches the gain at which the standard spectra fit Spectrum best: a
  // coarse pass by searchStep over the calibration's stabilisation interval
  // (fullUpdate) or over a1 +- 0.1 within [0.3, 3.0], then a fine pass by
  // searchStep / 10 around the best coarse gain; all in 32-bit floats with
  // strict comparisons. Leaves the best gain in Spectrum and returns the
  // rmsq of a last fit at it. An interval with a bound <= 0 becomes
  // [0.3, 3.0] in the calibration for good. When the coarse pass finds no
  // finite chi-square (an empty search range, for one) the gain stays as it
  // was; without standard spectra it stays too and the result is +infinity.
  // Calls the stab-update handler after every fit. Errors of the fit engine
  // pass on, and Spectrum's gain is then undefined.
  float UpdateStabilization(TGammaSpectrum& Spectrum, bool fullUpdate, float searchStep);
  // Column headings of fit results: the name of each standard spectrum's
  // nuclide code, the same names after "S ", then "Countrate", "S Cts",
  // "Chi2", "Stab".
  std::vector<std::string> getFitresultHeaders() const;

 private:
  // The energy spectrum of `Spectrum` at gain `A1`, as Stabilize.
  void stabilizeAt(const TGammaSpectrum& Spectrum, float A1, float chiScaler, TEnergySpectrum& bins) const;
  // The chi-square of the fit of Spectrum at gain A1, the bins made in
  // _searchSpectrum; kNoSolution when the engine finds none.
  float chi2At(const TGammaSpectrum& Spectrum, float A1);
  // An engine loaded with the calibration's standard spectra and window.
  std::unique_ptr<TFitEngine> makeEngine() const;
  // Bin 1 of a stabilised spectrum: chiScaler * 300 / channels.
  float chiScaleBin(float chiScaler) const;
  // One pass of the gain search: fits at A1 = from, from + step, ... while
  // A1 <= to; the best gain by strictly smaller chi-square.
  void searchPass(TGammaSpectrum& Spectrum, float from, float to, float step, float& best, float& bestA1);
  // Stabilises Spectrum at gain A1 and fits it; `complete` fills every
  // result, not only the chi-square.
  void fitAt(TGammaSpectrum& Spectrum, float A1, bool complete);

  TGammaTools& _calibration;
  std::unique_ptr<TFitEngine> FitEngine;
  TStabUpdateEvent NotifyStabUpdate;
  // Buffers of the gain search, made with the engine so the search does not
  // allocate.
  std::unique_ptr<TFitresults> _searchResults;
  TEnergySpectrum _searchSpectrum{};
};

}  // namespace ostra

#endif  // OSTRA_GAMMATOOLS_STABILIZER_H_
