#ifndef OSTRA_TESTS_GAMMATOOLS_SYNTHETIC_SPECTRA_H_
#define OSTRA_TESTS_GAMMATOOLS_SYNTHETIC_SPECTRA_H_

// Synthetic spectra with a known truth, computed in doubles independently of
// the library: detector-like standard spectra on the 300-bin energy scale,
// and the raw multichannel spectrum that a mixture of them gives at a known
// energy scale, optionally with Poisson noise.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "gammatools/gamma_types.h"

namespace ostra::testing {

constexpr double kPi = 3.14159265358979323846;

struct Photopeak {
  double bin;    // centre, in bins (10 keV)
  double sigma;  // in bins
  double area;   // counts
};

// Counts per bin of a falling continuum with Gaussian photopeaks, evaluated
// at the bin's centre; the continuum of a spectrum with peaks rolls off
// smoothly below the highest one (its Compton edge).
inline TEnergySpectrum detectorSpectrum(double continuum, double slope, const std::vector<Photopeak>& peaks) {
  double edge = 1e9;
  for (const Photopeak& p : peaks) edge = edge == 1e9 ? p.bin - 15 : std::max(edge, p.bin - 15);
  TEnergySpectrum s{};
  for (int j = 0; j < kEnergyBins; ++j) {
    const double x = j + 0.5;
    double counts = continuum * std::exp(-slope * x) / (1 + std::exp((x - edge) / 4));
    for (const Photopeak& p : peaks) {
      const double z = (x - p.bin) / p.sigma;
      counts += p.area / (p.sigma * std::sqrt(2 * kPi)) * std::exp(-0.5 * z * z);
    }
    s[j] = static_cast<float>(counts);
  }
  return s;
}

// Potassium, uranium and thorium series with their main photopeaks, and a
// cosmic-like component without peaks.
inline std::vector<TEnergySpectrum> fourStandardSpectra() {
  return {
      detectorSpectrum(40, 0.02, {{146, 4.2, 900}}),
      detectorSpectrum(60, 0.015, {{29.5, 1.9, 300}, {35.2, 2.1, 500}, {61, 2.7, 700}, {112, 3.7, 250}, {176, 4.6, 300}}),
      detectorSpectrum(50, 0.01, {{23.9, 1.7, 600}, {33.8, 2.0, 200}, {58, 2.7, 400}, {91, 3.3, 300}, {261, 5.6, 500}}),
      detectorSpectrum(4, 0.002, {}),
  };
}

inline TEnergySpectrum mixture(const std::vector<TEnergySpectrum>& standards, const std::vector<double>& coefficients) {
  TEnergySpectrum y{};
  for (size_t n = 0; n < standards.size(); ++n) {
    for (int j = 0; j < kEnergyBins; ++j) y[j] = static_cast<float>(y[j] + coefficients[n] * standards[n][j]);
  }
  return y;
}

// Counts of an energy spectrum, taken as constant within each bin, that fall
// into [x0, x1) (bin units); nothing lies outside bins 0 to 299.
inline double countsBetween(const TEnergySpectrum& energy, double x0, double x1) {
  double sum = 0;
  const int first = std::max(0, static_cast<int>(std::floor(x0)));
  const int last = std::min(kEnergyBins - 1, static_cast<int>(std::floor(x1)));
  for (int j = first; j <= last; ++j) {
    const double overlap = std::min<double>(x1, j + 1) - std::max<double>(x0, j);
    if (overlap > 0) sum += overlap * energy[j];
  }
  return sum;
}

// The raw spectrum of `channels` channels whose channel k covers
// [a0 + a1 k + a2 k^2, the same at k + 1) of `energy`; with a seed, every
// channel is replaced by a Poisson draw around its value.
inline std::vector<float> rawSpectrum(const TEnergySpectrum& energy, int channels, double a0, double a1, double a2,
                                      unsigned seed = 0) {
  std::mt19937 random(seed);
  std::vector<float> raw(channels);
  for (int k = 0; k < channels; ++k) {
    const double x0 = a0 + a1 * k + a2 * k * k;
    const double x1 = a0 + a1 * (k + 1) + a2 * (k + 1) * (k + 1);
    const double expected = countsBetween(energy, x0, x1);
    if (seed == 0 || expected <= 0) {
      raw[k] = static_cast<float>(expected);
    } else {
      raw[k] = static_cast<float>(std::poisson_distribution<int>(expected)(random));
    }
  }
  return raw;
}

}  // namespace ostra::testing

#endif  // OSTRA_TESTS_GAMMATOOLS_SYNTHETIC_SPECTRA_H_
