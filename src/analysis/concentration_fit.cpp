/*
 * Fits each short spectrum linearly, weighted by a Poisson model of the spectra around it. It
 * converts the coefficients to concentrations with their full covariance, fills one value per
 * header, and records how each value moves with a held cosmic term. model() must run before
 * evaluate() for the rows it covers. evaluate() reuses buffers sized in the constructor.
 * applyCosmic() then shifts only the value and error columns listed in _pairs.
 */
#include "analysis/concentration_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/dose_rate.h"
#include "analysis/linear_value.h"
#include "gammatools/energy_scale.h"
#include "gammatools/gamma_tools.h"
#include "gammatools/nuclide_codes.h"

namespace ostra {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The component held out of the fit: the cosmic standard spectrum, unless
// the profile has it fitted with the rest.
size_t heldCosmic(const TIntArray& codes, const TProcessingProfile* profile) {
  // With a cosmic source of "fit" nothing is held. It is also none when the calibration has no
  // cosmic standard spectrum.
  if (profile != nullptr && profile->cosmic() == TCosmicSource::csFit) return TWeightedFit::kNoneHeld;
  const auto found = std::find(codes.begin(), codes.end(), kCosmics);
  return found == codes.end() ? TWeightedFit::kNoneHeld : static_cast<size_t>(found - codes.begin());
}

}  // namespace

TConcentrationFit::TConcentrationFit(const TGammaTools& calibration, const TProcessingProfile* profile)
    : _codes(calibration.nuclideCodes()),
      _scalingFactors(calibration.scalingFactors().begin(), calibration.scalingFactors().end()),
      _channelCount(calibration.getMCAchannels()),
      _scale(calibration.stabPar()),
      _cosmic(heldCosmic(_codes, profile)),
      _around(calibration.nuclideSpectra(), calibration.analysisWindow()),
      _fit(_around, _cosmic) {
  // The headers are laid out as count names, count errors, then count rate, its error and Chi2. So
  // values 2*count to 2*count+2 hold these last three.
  const size_t count = _codes.size();
  for (int32_t code : _codes) _headers.push_back(nuclideCodeToName(code));
  for (int32_t code : _codes) _headers.push_back("S " + nuclideCodeToName(code));
  for (const char* heading : {"Countrate", "S Cts", "Chi2"}) _headers.emplace_back(heading);
  // Each concentration's value column i is paired with its error column count+i.
  for (size_t i = 0; i < count; ++i) _pairs.emplace_back(i, count + i);
  if (givesDoseRate(_codes)) {
    for (int32_t code : _codes) _doseFactors.push_back(doseRateFactor(code));
    // The pair is recorded before the two names are pushed, so its indices are 2*count+3 and
    // 2*count+4, the slots evaluate() writes the dose into.
    _pairs.emplace_back(_headers.size(), _headers.size() + 1);
    _headers.emplace_back("dose_rate");
    _headers.emplace_back("S dose_rate");
  }
  if (profile != nullptr) {
    _chain = std::make_unique<TFieldChain>(*profile, _codes);
    _chainColumn = _headers.size();
    // Each chain pair starts at _chainColumn. The chain's trailing height column is not a pair, so
    // it never moves with the cosmic term.
    for (size_t p = 0; p < _chain->pairs(); ++p) _pairs.emplace_back(_chainColumn + 2 * p, _chainColumn + 2 * p + 1);
    _headers.insert(_headers.end(), _chain->headers().begin(), _chain->headers().end());
  }
  // Sized once here so that evaluate() does not allocate.
  _model.assign(count, 0.0);
  _aroundSolution.assign(count, 0.0);
  _conc.assign(count, 0.0);
  _rho.assign(count, 0.0);
  _covariance.assign(count * count, 0.0);
}

void TConcentrationFit::map(const TGammaSpectrum& spectrum, float gain, TEnergySpectrum& energy) const {
  mapAtGain(spectrum.MCASpectrum(), _channelCount, _scale, gain, energy);
}

void TConcentrationFit::giveNothing(double* values, double* responses) const {
  std::fill_n(values, _headers.size(), kNaN);
  std::fill_n(responses, _headers.size(), 0.0);
}

void TConcentrationFit::model(const TEnergySpectrum& around, double aroundLiveTime, bool continues) {
  // A null start makes the Poisson fit begin afresh; otherwise it starts from the previous model's
  // coefficients.
  _around.fit(around, continues ? _aroundSolution.data() : nullptr);
  for (size_t i = 0; i < _codes.size(); ++i) _aroundSolution[i] = _around.coefficient(i);
  _aroundLiveTime = aroundLiveTime;
  // Both stay NaN unless a cosmic term is held and the live time is positive.
  _aroundCosmic = _aroundCosmicVariance = kNaN;
  if (holdsCosmic() && aroundLiveTime > 0) {
    const double unit = _scalingFactors[_cosmic] / aroundLiveTime;
    _aroundCosmic = _around.coefficient(_cosmic) * unit;
    _aroundCosmicVariance = _around.covariance(_cosmic, _cosmic) * unit * unit;
  }
}

void TConcentrationFit::evaluate(const TEnergySpectrum& row, double liveTime, double heightEff, double* values,
                                 double* responses) {
  const size_t count = _codes.size();
  // The negated test also sends a NaN live time to the all-NaN result.
  if (!(liveTime > 0)) {
    giveNothing(values, responses);
    return;
  }
  // The model scaled to the row's live time (none when the spectra around
  // have no live time: every bin then gets the floor's weight, which leaves
  // the estimate unbiased).
  const double share = _aroundLiveTime > 0 ? liveTime / _aroundLiveTime : 0.0;
  // For example, a 1 s row against 10 s around gives share 0.1, so each model coefficient is
  // scaled to a tenth.
  for (size_t i = 0; i < count; ++i) _model[i] = _aroundSolution[i] * share;
  _fit.fit(row, _model.data());

  // Coefficient i in Bq/kg is unit(i) times c_i; the held cosmic
  // coefficient h is its concentration / unit(cosmic).
  auto unit = [&](size_t i) { return _scalingFactors[i] / liveTime; };
  const double cosmicUnit = holdsCosmic() ? unit(_cosmic) : 1.0;
  for (size_t i = 0; i < count; ++i) {
    _conc[i] = _fit.coefficient(i) * unit(i);
    // Scales the response per held coefficient to one per unit of cosmic concentration.
    // applyCosmic() can then take the cosmic term in the same units as aroundCosmic().
    _rho[i] = _fit.response(i) * unit(i) / cosmicUnit;
    for (size_t k = 0; k < count; ++k) _covariance[i * count + k] = unit(i) * _fit.covariance(i, k) * unit(k);
  }
  // Cleared first, so error, count rate and Chi2 slots keep a response of 0.
  std::fill_n(responses, _headers.size(), 0.0);
  for (size_t i = 0; i < count; ++i) {
    values[i] = _conc[i];
    values[count + i] = std::sqrt(_covariance[i * count + i]);
    responses[i] = _rho[i];
  }
  const double counts = _fit.windowCounts();
  // For example, 400 window counts in 2 s give 200 ± 10 counts per second.
  values[2 * count] = counts / liveTime;
  values[2 * count + 1] = std::sqrt(counts) / liveTime;
  values[2 * count + 2] = _fit.pearsonPerDegree();
  if (!_doseFactors.empty()) {
    // The dose is a weighted sum of the concentrations with offset 0, so its error uses the full
    // covariance, not just the diagonal.
    const TLinearValue dose = linearValue(_doseFactors.data(), 0.0, _conc.data(), _covariance.data(), _rho.data(), count);
    values[2 * count + 3] = dose.value;
    values[2 * count + 4] = dose.error;
    responses[2 * count + 3] = dose.response;
  }
  if (_chain) {
    _chain->apply(_conc.data(), _covariance.data(), _rho.data(), heightEff, values + _chainColumn,
                  responses + _chainColumn);
  }
}

void TConcentrationFit::applyCosmic(double* values, const double* responses, double cosmic, double variance) const {
  // Only listed value and error columns change; the count rate, Chi2 and the chain's height are
  // left as they are.
  for (const auto& [value, error] : _pairs) {
    const double response = responses[value];
    // A zero response leaves the pair untouched, including the NaN pairs that giveNothing() sets.
    if (response == 0) continue;
    values[value] -= cosmic * response;
    // The errors add in quadrature. For example, error 3, variance 16 and response 1 give sqrt(9 +
    // 16) = 5.
    values[error] = std::sqrt(values[error] * values[error] + variance * response * response);
  }
}

}  // namespace ostra
