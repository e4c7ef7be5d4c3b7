#ifndef OSTRA_SURVEY_GEN_FLIGHT_MODEL_H_
#define OSTRA_SURVEY_GEN_FLIGHT_MODEL_H_

// What an airborne spectrometer sees of the survey scene: the aircraft's
// height above the ground along the survey, and how height, altitude and the
// aircraft itself change the amounts of the spectral components a spectrum is
// drawn from.
//
// The calibration's standard spectra stand for the nominal height: over ground
// of given concentrations at kNominalHeight the ground components are drawn
// exactly from those concentrations. Elsewhere each ground component's rate is
// scaled by exp(-mu (h - kNominalHeight)), its shape kept. Radon in the air
// around the aircraft and the cosmic component are not attenuated; the cosmic
// component grows with the altitude above sea level instead. The aircraft's own
// potassium, uranium and thorium add a constant amount to every spectrum.
//
// The height is a deterministic function of the seed, time and position, so
// the GPS fixes and the spectra of one moment agree.

#include <cstdint>

#include "survey_gen/spectrum_model.h"

namespace ostra {

class FlightModel {
 public:
  // Metres above the ground the standard spectra stand for.
  static constexpr double kNominalHeight = 80.0;
  // The height always lies within these, metres.
  static constexpr double kMinHeight = 40.0;
  static constexpr double kMaxHeight = 150.0;
  // Attenuation of K-40, U-238 series and Th-232 series radiation in air, per metre.
  static constexpr double kAttenuation[3] = {0.0090, 0.0080, 0.0068};
  // k: the Cosmics count per second of live time is k times the cosmic
  // standard's counts per second from kCosmicWindowKeV up per unit of the
  // cosmic component. The model's tables end at 4 MeV; cosmic radiation goes
  // on far beyond, which k stands for.
  static constexpr double kCosmicCountFactor = 4.0;
  static constexpr double kCosmicWindowKeV = 3000.0;

  // The aircraft's own K40, U238, Th232 (in the units of the standard
  // spectra), cosmic and radon.
  static constexpr SpectrumModel::Amounts kAircraftBackground = {30.0, 2.0, 1.0, 0.0, 0.0};

  explicit FlightModel(uint64_t seed);

  // Height above the ground (kMinHeight to kMaxHeight, metres) at `seconds`
  // from the survey start over a point, metres.
  double heightAt(double seconds, double east, double north) const;

  // The cosmic component, in units of its standard spectrum, at `altitude`
  // metres above mean sea level: 1 at sea level.
  static double cosmicAt(double altitude);

  // The amounts a spectrum is drawn from at `height` above the ground and
  // `altitude` above sea level, over `ground` (K40, U238, Th232 in Bq/kg, and
  // radon in the air, as the scene gives them; its cosmic amount is replaced).
  static SpectrumModel::Amounts seenFrom(const SpectrumModel::Amounts& ground, double height,
                                         double altitude);

  // Counts per second of live time above the spectrum's last channel per unit
  // of the cosmic component of a detector of the model's response.
  static double cosmicCountRate(const SpectrumModel& model);

 private:
  double swingPeriod_, swingPhase_;
  double reliefPhase_[2];
};

}  // namespace ostra

#endif  // OSTRA_SURVEY_GEN_FLIGHT_MODEL_H_
