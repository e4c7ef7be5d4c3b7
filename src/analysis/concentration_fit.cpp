#include "analysis/concentration_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "gammatools/energy_scale.h"
#include "gammatools/gamma_tools.h"
#include "gammatools/nuclide_codes.h"

namespace ostra {
namespace {

// Air absorbed dose rate at 1 m above ground per Bq/kg, nGy/h (UNSCEAR 2000).
struct DoseFactor {
  int32_t code;
  double nGyPerHourPerBqKg;
};
constexpr DoseFactor kDoseFactors[] = {{kPotassium40, 0.0417}, {kUranium238, 0.462}, {kThorium232, 0.604}};

}  // namespace

TConcentrationFit::TConcentrationFit(const TGammaTools& calibration)
    : _codes(calibration.nuclideCodes()),
      _scalingFactors(calibration.scalingFactors().begin(), calibration.scalingFactors().end()),
      _channelCount(calibration.getMCAchannels()),
      _scale(calibration.stabPar()),
      _fit(calibration.nuclideSpectra(), calibration.analysisWindow()) {
  for (int32_t code : _codes) _headers.push_back(nuclideCodeToName(code));
  for (int32_t code : _codes) _headers.push_back("S " + nuclideCodeToName(code));
  for (const char* heading : {"Countrate", "S Cts", "Chi2"}) _headers.emplace_back(heading);
  const bool dose = std::all_of(std::begin(kDoseFactors), std::end(kDoseFactors),
                                [this](const DoseFactor& f) { return indexOf(f.code) >= 0; });
  if (dose) {
    _doseFactors.assign(_codes.size(), 0.0);
    for (const DoseFactor& f : kDoseFactors) _doseFactors[indexOf(f.code)] = f.nGyPerHourPerBqKg;
    _headers.emplace_back("dose_rate");
    _headers.emplace_back("S dose_rate");
  }
}

int32_t TConcentrationFit::indexOf(int32_t code) const {
  const auto found = std::find(_codes.begin(), _codes.end(), code);
  return found == _codes.end() ? -1 : static_cast<int32_t>(found - _codes.begin());
}

void TConcentrationFit::evaluate(const TGammaSpectrum& spectrum, float gain, std::vector<double>& values) {
  mapAtGain(spectrum.MCASpectrum(), _channelCount, _scale, gain, _energy);
  _fit.fit(_energy);

  const double liveTime = spectrum.liveTime();
  const double perSecond = liveTime > 0 ? 1.0 / liveTime : std::numeric_limits<double>::quiet_NaN();
  const size_t count = _codes.size();
  values.resize(_headers.size());
  // Coefficient i in Bq/kg is this factor times c_i.
  auto unit = [&](size_t i) { return _scalingFactors[i] * perSecond; };
  for (size_t i = 0; i < count; ++i) {
    values[i] = _fit.coefficient(i) * unit(i);
    values[count + i] = _fit.error(i) * unit(i);
  }
  const double counts = _fit.windowCounts();
  values[2 * count] = counts * perSecond;
  values[2 * count + 1] = std::sqrt(counts) * perSecond;
  values[2 * count + 2] = _fit.deviance() / _fit.degreesOfFreedom();
  if (_doseFactors.empty()) return;

  double dose = 0;
  double variance = 0;
  for (size_t i = 0; i < count; ++i) {
    if (_doseFactors[i] == 0) continue;
    const double gi = _doseFactors[i] * unit(i);
    dose += gi * _fit.coefficient(i);
    for (size_t k = 0; k < count; ++k) {
      if (_doseFactors[k] != 0) variance += gi * _fit.covariance(i, k) * _doseFactors[k] * unit(k);
    }
  }
  values[2 * count + 3] = dose;
  values[2 * count + 4] = std::sqrt(variance);
}

}  // namespace ostra
