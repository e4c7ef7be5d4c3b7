#include "survey_gen/flight_model.h"

#include <cmath>

#include "survey_gen/random_source.h"

namespace ostra {
namespace {

constexpr double kPi = 3.14159265358979323846;
// A stream of its own, so that the scene's streams, and every survey on the
// ground, stay as they were.
constexpr uint64_t kFlightStream = 4;
// The height is kNominalHeight * exp(kHeightSpread * s) with |s| <= 1: the
// spread around the nominal height is symmetric in log, as a pilot's errors
// and the climbs over hills are, and the bounds hold by construction.
constexpr double kHeightSpread = 0.6;
// Shares of the slow swing and of the relief in s.
constexpr double kSwingShare = 0.8;
constexpr double kReliefShare = 0.2;
// The cosmic component grows by about a tenth per 100 m of altitude: a
// profile drawn across the survey's altitudes is clearly not flat.
constexpr double kCosmicScaleHeight = 1000.0;

}  // namespace

FlightModel::FlightModel(uint64_t seed) {
  RandomSource random(seed, kFlightStream);
  // A few swings in a survey of some minutes already.
  swingPeriod_ = random.uniform(3.0, 6.0) * 60.0;
  swingPhase_ = random.uniform(0.0, 2.0 * kPi);
  for (double& phase : reliefPhase_) phase = random.uniform(0.0, 2.0 * kPi);
}

double FlightModel::heightAt(double seconds, double east, double north) const {
  const double swing = std::sin(2.0 * kPi * seconds / swingPeriod_ + swingPhase_);
  const double relief =
      0.6 * std::sin(east / 60.0 + reliefPhase_[0]) + 0.4 * std::sin(north / 45.0 + reliefPhase_[1]);
  return kNominalHeight * std::exp(kHeightSpread * (kSwingShare * swing + kReliefShare * relief));
}

double FlightModel::cosmicAt(double altitude) { return std::exp(altitude / kCosmicScaleHeight); }

SpectrumModel::Amounts FlightModel::seenFrom(const SpectrumModel::Amounts& ground, double height,
                                             double altitude) {
  SpectrumModel::Amounts seen = ground;
  for (int c = 0; c < 3; ++c) seen[c] *= std::exp(-kAttenuation[c] * (height - kNominalHeight));
  seen[SpectrumModel::kCosmic] = cosmicAt(altitude);
  for (int c = 0; c < SpectrumModel::kComponents; ++c) seen[c] += kAircraftBackground[c];
  return seen;
}

double FlightModel::cosmicCountRate(const SpectrumModel& model) {
  const double top = SpectrumModel::kMaxEnergyKeV;
  return kCosmicCountFactor * (model.cumulativeRate(SpectrumModel::kCosmic, top) -
                               model.cumulativeRate(SpectrumModel::kCosmic, kCosmicWindowKeV));
}

}  // namespace ostra
