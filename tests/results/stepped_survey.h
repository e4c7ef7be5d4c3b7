#ifndef OSTRA_TESTS_RESULTS_STEPPED_SURVEY_H_
#define OSTRA_TESTS_RESULTS_STEPPED_SURVEY_H_

// Surveys of one-second field spectra over ground whose potassium, uranium
// and thorium vary along the track, drawn at a known gain that drifts slowly
// like a temperature effect and may jump once, as a faulty spectrometer's
// does: the rows of a run's container (TRowSpectra), not yet re-stabilised.

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "gammatools/field_spectra.h"
#include "gammatools/gsf.h"
#include "results/row_spectra.h"

namespace ostra::testing {

struct GainHistory {
  double drift = 0.003;    // amplitude of the slow swing, relative
  double period = 2400.0;  // of the swing, in rows (seconds)
  int32_t stepRow = -1;    // the first row of the jumped gain; none when negative
  double stepPercent = 0.0;

  float at(int32_t row) const {
    double gain = kFieldGain * (1.0 + drift * std::sin(2.0 * kPi * row / period));
    if (stepRow >= 0 && row >= stepRow) gain *= 1.0 + stepPercent / 100.0;
    return static_cast<float>(gain);
  }
};

// The ground under row `row`: kSoil with each radioelement swinging by 30 %
// over a few hundred rows, so that neighbouring blocks lie over other ground.
inline std::vector<double> groundAt(int32_t row, unsigned seed) {
  const double t = row / 90.0 + seed;
  std::vector<double> amounts = kSoil;
  amounts[0] *= 1.0 + 0.3 * std::sin(t);
  amounts[1] *= 1.0 + 0.3 * std::sin(1.7 * t);
  amounts[2] *= 1.0 + 0.3 * std::cos(1.3 * t);
  return amounts;
}

// A run's container of `count` rows (TRowSpectra), row r's spectrum as
// `spectrumOf(r)` makes it, packed as the run packs its rows.
inline std::unique_ptr<TGSF> rowContainer(const TGammaTools& calibration, int32_t count,
                                          const std::function<TGammaSpectrum(int32_t row)>& spectrumOf) {
  auto gsf = std::make_unique<TGSF>();
  gsf->gammaTools().copyFrom(calibration);
  gsf->data()[gsf->addCol("Spectrum No")].resize(count);
  gsf->tags().resize(count);
  TSpectra spectra;
  for (int32_t r = 0; r < count; ++r) {
    const TGammaSpectrum made = spectrumOf(r);
    auto spectrum = std::make_unique<TGammaSpectrum>(TRowSpectra::kChannels);
    spectrum->copyChannelsOf(made);
    spectrum->setLiveTime(made.liveTime());
    spectrum->setTimeStamp(made.timeStamp());
    spectrum->setA1(made.a1());
    spectrum->pack();
    spectra.push_back(std::move(spectrum));
  }
  gsf->setSpectra(std::move(spectra));
  return gsf;
}

// `count` rows drawn at `gain` over groundAt(row, seed), one second apart.
inline std::unique_ptr<TGSF> steppedSurvey(const TGammaTools& calibration, int32_t count,
                                           const GainHistory& gain, unsigned seed) {
  constexpr double kStartDay = 45091.3;  // days since 1899-12-30
  return rowContainer(calibration, count, [&](int32_t r) {
    TGammaSpectrum drawn = fieldSpectrum(calibration, groundAt(r, seed), 1.0f, gain.at(r),
                                         seed * 100003u + static_cast<unsigned>(r) + 1);
    drawn.setTimeStamp(kStartDay + r / 86400.0);
    return drawn;
  });
}

}  // namespace ostra::testing

#endif  // OSTRA_TESTS_RESULTS_STEPPED_SURVEY_H_
