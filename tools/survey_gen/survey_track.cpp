/*
 * Gives the survey carrier's position at any moment from closed formulas, so no state moves
 * between calls. Time is cut into cycles of one line plus one turn: the cycle index gives the line
 * and its direction, and the remainder places the point on the line or on the half circle. The
 * waves seeded in the constructor add a north offset that depends on time alone.
 */
#include "survey_gen/survey_track.h"

#include <algorithm>
#include <cmath>

#include "survey_gen/random_source.h"

namespace ostra {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint64_t kTrackStream = 1;

}  // namespace

SurveyTrack::SurveyTrack(uint64_t seed, double lineLength) : lineLength_(lineLength) {
  RandomSource random(seed, kTrackStream);
  const double amplitudes[3] = {0.6, 0.4, 0.25};
  for (int i = 0; i < 3; ++i) {
    // Each wave gets a period of 20 to 120 s and a phase anywhere in a full turn.
    waves_[i] = {amplitudes[i], random.uniform(20.0, 120.0), random.uniform(0.0, 2.0 * kPi)};
  }
}

// 100 spectra give 20 m, raised to 60; 3000 give 600, cut to 300.
double SurveyTrack::lineLengthFor(int32_t spectra) { return std::clamp(0.2 * spectra, 60.0, 300.0); }

double SurveyTrack::lineSeconds() const { return lineLength_ / kLineSpeed; }

// Half a circle of radius 7.5 m at 1.2 m/s: π × 7.5 / 1.2 ≈ 19.6 s.
double SurveyTrack::turnSeconds() const { return kPi * (kLineSpacing / 2.0) / kTurnSpeed; }

double SurveyTrack::turnStart(int n) const { return n * (lineSeconds() + turnSeconds()) + lineSeconds(); }

double SurveyTrack::turnEnd(int n) const { return (n + 1) * (lineSeconds() + turnSeconds()); }

double SurveyTrack::wander(double seconds) const {
  double offset = 0.0;
  for (const Wave& w : waves_) offset += w.amplitude * std::sin(2.0 * kPi * seconds / w.period + w.phase);
  return offset;
}

TrackPoint SurveyTrack::at(double seconds) const {
  const double cycle = lineSeconds() + turnSeconds();
  TrackPoint p;
  p.line = static_cast<int>(std::floor(seconds / cycle));
  const double inCycle = seconds - p.line * cycle;
  const bool eastward = p.line % 2 == 0;
  const double lineNorth = p.line * kLineSpacing;
  if (inCycle < lineSeconds()) {
    const double along = inCycle * kLineSpeed;
    p.east = eastward ? along : lineLength_ - along;
    p.north = lineNorth;
  } else {
    // Half circle from the end of this line to the start of the next one,
    // bulging outward beyond the line end.
    p.turning = true;
    const double radius = kLineSpacing / 2.0;
    const double angle = (inCycle - lineSeconds()) / turnSeconds() * kPi;
    const double endEast = eastward ? lineLength_ : 0.0;
    p.east = endEast + (eastward ? 1.0 : -1.0) * radius * std::sin(angle);
    // The angle runs from 0 to π, so north climbs 2 × radius, one line spacing.
    p.north = lineNorth + radius - radius * std::cos(angle);
  }
  // Added in both phases, at most 1.25 m, the sum of the amplitudes.
  p.north += wander(seconds);
  return p;
}

}  // namespace ostra
