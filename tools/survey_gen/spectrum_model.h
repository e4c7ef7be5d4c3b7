#ifndef OSTRA_SURVEY_GEN_SPECTRUM_MODEL_H_
#define OSTRA_SURVEY_GEN_SPECTRUM_MODEL_H_

// The field response of a NaI(Tl) spectrometer to its five spectral
// components: potassium-40, the uranium series and the thorium series in the
// ground, the background of the instrument and cosmic radiation, and the
// daughters of radon-222 in the air around the detector.
//
// Every component is a continuous energy density (photopeaks of the main lines
// with a resolution of 7 % FWHM at 662 keV scaling as the square root of the
// energy, the Compton continuum of each line in the detector, and radiation
// scattered on its way) held as a cumulative count table on a 1 keV grid up
// to 4 MeV. Both the standard spectra of the calibration (300 bins of 10 keV)
// and the expected counts of MCA channels on any energy scale are differences of
// that one table, so a spectrum drawn on the true gain is fitted best by the
// standard spectra exactly at that gain.
//
// Radon's daughters emit the uranium series' lines from Pb-214 on, but from
// the air: far less of their radiation is scattered on its way, and the
// scattered part is flatter, so their spectrum has clearly higher peaks over
// its continuum than that of uranium in the ground, while its lines are the
// same. A fit of both to one spectrum separates them, with strongly
// (negatively) correlated estimates.
//
// Units: one unit of a ground nuclide is 1 Bq/kg; one unit of the background
// is the background itself; one unit of radon is 1 Bq/m^3 of radon-222 in the
// air, its daughters in equilibrium. Counts are per second of live time.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace ostra {

// Lower edge of MCA channel k, in 10 keV bins: a0 + a1*k + a2*k^2.
struct EnergyScale {
  double a0 = 0.0;
  double a1 = 1.0;
  double a2 = 0.0;

  double edge(int k) const { return a0 + k * (a1 + k * a2); }
};

class SpectrumModel {
 public:
  static constexpr int kComponents = 5;
  // Index of the background of the instrument and cosmic radiation.
  static constexpr int kCosmic = 3;
  // Index of the radon component. It comes last, so the components before it
  // are those of a calibration without radon, in the same order.
  static constexpr int kRadon = 4;
  static constexpr int kEnergyBins = 300;
  static constexpr double kBinWidthKeV = 10.0;
  static constexpr int kMaxEnergyKeV = 4000;

  using Amounts = std::array<double, kComponents>;
  using EnergySpectrum = std::array<float, kEnergyBins>;

  // Builds the tables (a few milliseconds) of a detector whose photopeaks are
  // `resolutionFactor` times as wide as resolutionFwhm gives: 1 for a healthy
  // detector, more for one gone bad. Everything the detector blurs, the
  // Compton edges too, is blurred alike; each component's count rate stays.
  explicit SpectrumModel(double resolutionFactor = 1.0);

  // Short name and nuclide code of component c: "K40" 19040, "U238" 92238,
  // "Th232" 90232, "Cosmics" 99001, "Rn222" 88222.
  static std::string_view componentName(int c);
  static int32_t nuclideCode(int c);

  // Full width at half maximum of a photopeak at `energyKeV` of the healthy
  // detector (factor 1), keV: what its calibration states.
  static double resolutionFwhm(double energyKeV);

  // Counts per second of one unit of component c in energy bin j (10*j to
  // 10*j + 10 keV): the standard spectrum of the calibration.
  EnergySpectrum standardSpectrum(int c) const;

  // Counts per second of one unit of component c below `energyKeV`.
  double cumulativeRate(int c, double energyKeV) const;

  // Expected counts of every channel of `out` (sized by the caller) during
  // `liveTime` seconds for the given amounts of the components, channel k
  // covering scale.edge(k) to scale.edge(k + 1). A component of amount 0
  // leaves the counts exactly as they are without it. Counts are linear in
  // the amounts: a detector of F times the response is drawn with F * liveTime.
  void expectedChannelCounts(const Amounts& amounts, double liveTime, const EnergyScale& scale,
                             std::vector<double>& out) const;

 private:
  // Sum over components of amounts[c] times the cumulative rate at `energyKeV`.
  double mixedCumulative(const Amounts& amounts, double energyKeV) const;

  // cumulative_[e][c]: counts per second of component c below e keV.
  std::vector<Amounts> cumulative_;
};

}  // namespace ostra

#endif  // OSTRA_SURVEY_GEN_SPECTRUM_MODEL_H_
