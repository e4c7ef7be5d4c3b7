#ifndef OSTRA_SURVEY_GEN_SURVEY_SCENE_H_
#define OSTRA_SURVEY_GEN_SURVEY_SCENE_H_

// The ground truth of a synthetic survey: the radionuclide concentrations of
// the ground, the radon in the air, the terrain, the depth of the probe and the
// drifting gain of the spectrometer. Everything is a deterministic function of
// the seed and of position or time, so any point can be evaluated on its own.
//
// Concentrations are a regional level with patches of higher or lower activity:
// the plane is cut into cells, each holding one Gaussian patch whose place,
// size and strength come from a hash of the seed and the cell. Radon in the
// air follows a slow swing like the daily one (high while the air is still,
// low once it mixes), gusts of some minutes, and patches of its own over ground
// that exhales more. The gain follows a slow temperature-like swing around the
// calibration's nominal gain.

#include <cstdint>

#include "survey_gen/spectrum_model.h"

namespace ostra {

class SurveyScene {
 public:
  // Gain a1 of the calibration, in 10 keV bins per channel of a 512-channel
  // spectrum: 6 keV per channel, a range of 3072 keV.
  static constexpr double kNominalGain = 0.6;
  // The drift stays within this fraction of the nominal gain.
  static constexpr double kMaxGainDrift = 0.035;

  // Radon-222 in the air always lies within these levels, Bq/m^3.
  static constexpr double kMinRadon = 2.0;
  static constexpr double kMaxRadon = 30.0;

  explicit SurveyScene(uint64_t seed);

  // K40, U238, Th232 (Bq/kg) and the background (1) at a point, metres; no
  // radon (0), which radonAt gives when a survey has it.
  SpectrumModel::Amounts amountsAt(double east, double north) const;

  // Radon-222 in the air (Bq/m^3, kMinRadon to kMaxRadon) at `seconds` from
  // the survey start and a point, metres.
  double radonAt(double seconds, double east, double north) const;

  // Ground level above mean sea level, metres.
  double terrainHeight(double east, double north) const;

  // Depth of the probe below the water surface, metres.
  double probeDepth(double east, double north) const;

  // True gain a1 (512-channel scale) at `seconds` from the survey start.
  double gainAt(double seconds) const;

 private:
  // Sources that vary in patches: K, U and Th in the ground and radon in the air.
  static constexpr int kPatchedSources = 4;

  // Relative deviation of each patched source from its regional level at a point.
  void patchesAt(double east, double north, double deviation[kPatchedSources]) const;

  uint64_t seed_;
  double gainOffset_;
  double slowPeriod_, slowPhase_;
  double fastPeriod_, fastPhase_;
  double terrainPhase_[3];
  double radonDayPeriod_, radonDayPhase_;
  double radonGustPeriod_, radonGustPhase_;
};

}  // namespace ostra

#endif  // OSTRA_SURVEY_GEN_SURVEY_SCENE_H_
