/*
 * Evaluates the survey's ground truth as closed-form functions of the seed, position and time. The
 * constructor draws the global parameters once: gain-drift periods, phases and terrain phases from
 * the scene stream, and radon periods and phases from their own stream. The evaluators combine
 * these with sines. Local activity patches come from a hash of the seed and the cell rather than
 * from a stream, so points can be evaluated in any order and still give the same values.
 */
#include "survey_gen/survey_scene.h"

#include <algorithm>
#include <cmath>

#include "survey_gen/random_source.h"

namespace ostra {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint64_t kSceneStream = 2;
// Radon draws its parameters from a stream of its own: the scene stream's
// sequence, and with it every survey without radon, stays the same.
constexpr uint64_t kRadonStream = 3;
// Patch centres fall inside their own cell and radii run from 25 to 90 m.
constexpr double kCellSize = 150.0;  // metres; one activity patch per cell

// Regional levels of typical soils, Bq/kg.
constexpr double kRegional[3] = {380.0, 32.0, 38.0};
// Mean radon in the air near the ground, Bq/m^3, and its patches' index.
constexpr double kRegionalRadon = 13.0;
constexpr int kRadonPatches = 3;

// Mixes the seed, the cell coordinates and a slot k. The top 53 bits, scaled by 2^-53, give a
// double in [0, 1). Slots 0 and 1 place the centre, 2 sets the radius, and 3 to 6 set the
// strengths of the four patched sources.
double unitHash(uint64_t seed, int64_t a, int64_t b, int k) {
  const uint64_t h = mix64(mix64(mix64(seed ^ static_cast<uint64_t>(a)) ^ static_cast<uint64_t>(b)) +
                           static_cast<uint64_t>(k));
  return static_cast<double>(h >> 11) * 0x1.0p-53;
}

}  // namespace

SurveyScene::SurveyScene(uint64_t seed) : seed_(seed) {
  RandomSource random(seed, kSceneStream);
  gainOffset_ = random.uniform(-0.015, 0.015);
  slowPeriod_ = random.uniform(2.0, 4.0) * 3600.0;
  slowPhase_ = random.uniform(0.0, 2.0 * kPi);
  fastPeriod_ = random.uniform(15.0, 40.0) * 60.0;
  fastPhase_ = random.uniform(0.0, 2.0 * kPi);
  for (double& phase : terrainPhase_) phase = random.uniform(0.0, 2.0 * kPi);
  // A survey of a few hours sees a good part of the "daily" swing.
  RandomSource radon(seed, kRadonStream);
  radonDayPeriod_ = radon.uniform(3.0, 6.0) * 3600.0;
  radonDayPhase_ = radon.uniform(0.0, 2.0 * kPi);
  radonGustPeriod_ = radon.uniform(4.0, 12.0) * 60.0;
  radonGustPhase_ = radon.uniform(0.0, 2.0 * kPi);
}

// Sums the Gaussian patches of the 3x3 cells around the point, so patches in neighbouring cells
// can overlap and add up.
void SurveyScene::patchesAt(double east, double north, double deviation[kPatchedSources]) const {
  std::fill(deviation, deviation + kPatchedSources, 0.0);
  // floor rather than truncation: east = -10 m falls in cell -1, not cell 0.
  const auto cellEast = static_cast<int64_t>(std::floor(east / kCellSize));
  const auto cellNorth = static_cast<int64_t>(std::floor(north / kCellSize));
  for (int64_t a = cellEast - 1; a <= cellEast + 1; ++a) {
    for (int64_t b = cellNorth - 1; b <= cellNorth + 1; ++b) {
      const double centreEast = (a + unitHash(seed_, a, b, 0)) * kCellSize;
      const double centreNorth = (b + unitHash(seed_, a, b, 1)) * kCellSize;
      const double radius = 25.0 + 65.0 * unitHash(seed_, a, b, 2);
      const double de = (east - centreEast) / radius;
      const double dn = (north - centreNorth) / radius;
      const double shape = std::exp(-0.5 * (de * de + dn * dn));
      for (int n = 0; n < kPatchedSources; ++n) {
        // Each patch contributes a strength from -0.45 to 0.9 times its shape, which is 1 at the
        // patch centre.
        deviation[n] += (-0.45 + 1.35 * unitHash(seed_, a, b, 3 + n)) * shape;
      }
    }
  }
}

SpectrumModel::Amounts SurveyScene::amountsAt(double east, double north) const {
  double deviation[kPatchedSources];
  patchesAt(east, north, deviation);
  const double regional = 1.0 + 0.12 * std::sin(north / 400.0 + terrainPhase_[0]);
  SpectrumModel::Amounts amounts{};
  for (int n = 0; n < 3; ++n) {
    // The floor of 0.1 keeps K40 at 38 Bq/kg or more, even where deviations sum below -0.9.
    amounts[n] = kRegional[n] * std::max(0.1, regional * (1.0 + deviation[n]));
  }
  // The background is 1 and radon stays 0 through value-initialisation.
  amounts[3] = 1.0;
  return amounts;
}

double SurveyScene::radonAt(double seconds, double east, double north) const {
  double deviation[kPatchedSources];
  patchesAt(east, north, deviation);
  // Swing lies between 0.35 and 1.65. Patches can push the level further, and the clamp bounds the
  // result to 2 to 30 Bq/m^3.
  const double swing = 1.0 + 0.45 * std::sin(2.0 * kPi * seconds / radonDayPeriod_ + radonDayPhase_) +
                       0.2 * std::sin(2.0 * kPi * seconds / radonGustPeriod_ + radonGustPhase_);
  const double level = kRegionalRadon * swing * (1.0 + deviation[kRadonPatches]);
  return std::clamp(level, kMinRadon, kMaxRadon);
}

double SurveyScene::terrainHeight(double east, double north) const {
  // Lies between 5.5 and 18.5 m.
  return 12.0 + 2.5 * std::sin(east / 90.0 + terrainPhase_[0]) +
         3.0 * std::sin(north / 260.0 + terrainPhase_[1]) +
         std::sin((east + north) / 45.0 + terrainPhase_[2]);
}

double SurveyScene::probeDepth(double east, double north) const {
  // Lies between 1.6 and 6.4 m.
  return 4.0 + 1.8 * std::sin(north / 310.0 + terrainPhase_[2]) +
         0.6 * std::sin(east / 70.0 + terrainPhase_[1]);
}

double SurveyScene::gainAt(double seconds) const {
  // |drift| is at most 0.015 + 0.012 + 0.004 = 0.031, within kMaxGainDrift, so the gain stays
  // between 0.5814 and 0.6186.
  const double drift = gainOffset_ + 0.012 * std::sin(2.0 * kPi * seconds / slowPeriod_ + slowPhase_) +
                       0.004 * std::sin(2.0 * kPi * seconds / fastPeriod_ + fastPhase_);
  return kNominalGain * (1.0 + drift);
}

}  // namespace ostra
