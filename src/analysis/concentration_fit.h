#ifndef OSTRA_ANALYSIS_CONCENTRATION_FIT_H_
#define OSTRA_ANALYSIS_CONCENTRATION_FIT_H_

// TConcentrationFit gives one short spectrum's radioelement concentrations,
// count rate, fit quality and terrestrial dose rate, and with a processing
// profile the values of its field chain (TFieldChain).
//
// Each spectrum is fitted linearly (TWeightedFit) with weights from a model
// of the spectra recorded around it, the spectrum itself left out: that
// model is the Poisson maximum-likelihood fit (TPoissonFit) of their sum,
// scaled to the spectrum's live time. The estimate is unbiased at any count
// and its errors hold; it is not held >= 0.
//
// The cosmic term (the calibration's "Cosmics" standard spectrum) is held out
// of the fit, unless the profile says "fit" or the calibration has none: the
// caller gives it afterwards (applyCosmic), from the spectrometer's counts
// above its last channel or from the model of the spectra around
// (aroundCosmic). Until then the values are those of a cosmic term of 0, and
// responses() tells how each moves with it.
//
// It copies what it needs from the calibration, so it outlives it; after the
// first call evaluate() allocates nothing. Not thread-safe: one object per
// thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "analysis/field_chain.h"
#include "analysis/poisson_fit.h"
#include "analysis/processing_profile.h"
#include "analysis/weighted_fit.h"
#include "gammatools/gamma_spectrum.h"
#include "gammatools/gamma_types.h"

namespace ostra {

class TGammaTools;

class TConcentrationFit {
 public:
  // Without a profile (nullptr) the values are the apparent ones alone, and
  // the cosmic term is held whenever the calibration has one.
  TConcentrationFit(const TGammaTools& calibration, const TProcessingProfile* profile);

  // For each standard spectrum its nuclide's name (as in fit-result
  // headings), then "S " and each name, "Countrate", "S Cts", "Chi2"; then
  // "dose_rate" and "S dose_rate" when the calibration has K-40, U-238 and
  // Th-232; then the field chain's headers with a profile.
  const std::vector<std::string>& headers() const { return _headers; }
  // Whether the cosmic term is held out of the fit, to be applied later.
  bool holdsCosmic() const { return _cosmic != TWeightedFit::kNoneHeld; }

  // The raw spectrum on the calibration's energy bins at `gain`, as the
  // calibration's stabilisation maps it; its own gain is ignored.
  void map(const TGammaSpectrum& spectrum, float gain, TEnergySpectrum& energy) const;

  // Models the spectra around the next one: the Poisson fit of their sum
  // `around` over `aroundLiveTime` s. With `continues` the fit starts from
  // the last model's solution, which saves Newton steps when the sums differ
  // by a row or two; the caller keeps the chains of models the same however
  // the rows are shared among threads.
  void model(const TEnergySpectrum& around, double aroundLiveTime, bool continues);
  // One value per header into `values` and each value's response to the
  // cosmic term into `responses` (0 for an error or a value that does not
  // move with it), for a spectrum `row` of `liveTime` s weighted by the last
  // model, at effective height `heightEff` (NaN when unknown).
  // Concentrations and their standard errors are coefficient * scaling
  // factor / live time, the count rate that of the fitted window with its
  // Poisson error, Chi2 Pearson's against the model per fitted bin,
  // the dose rate at 1 m in nGy/h (dose_rate.h) with its error from the full
  // covariance. Without a positive live time every value is NaN.
  void evaluate(const TEnergySpectrum& row, double liveTime, double heightEff, double* values, double* responses);
  // The cosmic term of the last model (in its standard
  // spectrum's units) and its variance: NaN when the cosmic term is not held.
  double aroundCosmic() const { return _aroundCosmic; }
  double aroundCosmicVariance() const { return _aroundCosmicVariance; }

  // Gives the held cosmic term `cosmic` with variance `variance` to a row's
  // values made by evaluate(): every value moves by its response, every
  // error takes the term's share.
  void applyCosmic(double* values, const double* responses, double cosmic, double variance) const;

 private:
  // Sets every value to NaN and every response to 0.
  void giveNothing(double* values, double* responses) const;

  TIntArray _codes;
  std::vector<double> _scalingFactors;
  int32_t _channelCount;
  TStabPar _scale;
  std::vector<std::string> _headers;
  // Dose-rate factor of each standard spectrum; empty when the calibration
  // lacks one of K, U, Th.
  std::vector<double> _doseFactors;
  // Value and error columns of everything that moves with the cosmic term.
  std::vector<std::pair<size_t, size_t>> _pairs;
  size_t _cosmic;
  TPoissonFit _around;
  TWeightedFit _fit;
  std::unique_ptr<TFieldChain> _chain;
  size_t _chainColumn = 0;
  std::vector<double> _aroundSolution;
  double _aroundLiveTime = 0;
  std::vector<double> _model;
  std::vector<double> _conc;
  std::vector<double> _covariance;
  std::vector<double> _rho;
  double _aroundCosmic = 0;
  double _aroundCosmicVariance = 0;
};

}  // namespace ostra

#endif  // OSTRA_ANALYSIS_CONCENTRATION_FIT_H_
