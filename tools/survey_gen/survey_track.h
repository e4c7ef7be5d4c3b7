#ifndef OSTRA_SURVEY_GEN_SURVEY_TRACK_H_
#define OSTRA_SURVEY_GEN_SURVEY_TRACK_H_

// The path of a lawnmower survey as a function of time: straight lines along
// east of a given length, driven alternately eastward and westward and stepping north by the line
// spacing, joined by half-circle turns at the line ends. The carrier wanders a
// little across the line (a sum of slow sine waves, so any moment can be
// evaluated on its own). Distances are metres from the start of the first line.

#include <cstdint>

namespace ostra {

struct TrackPoint {
  double east = 0.0;
  double north = 0.0;
  int line = 0;          // the survey line driven, or the one a turn leaves
  bool turning = false;  // in the turn after `line`
};

class SurveyTrack {
 public:
  static constexpr double kLineSpacing = 15.0;
  static constexpr double kLineSpeed = 2.0;  // metres per second
  static constexpr double kTurnSpeed = 1.2;

  SurveyTrack(uint64_t seed, double lineLength);

  // Lines of 0.2 m per spectrum, between 60 and 300 m: a small survey covers a
  // small field, and even a few minutes of it hold several turns.
  static double lineLengthFor(int32_t spectra);

  TrackPoint at(double seconds) const;

  // Start and end of the turn after line n, seconds from the survey start.
  double turnStart(int n) const;
  double turnEnd(int n) const;

 private:
  double lineSeconds() const;
  double turnSeconds() const;
  double wander(double seconds) const;

  struct Wave {
    double amplitude;
    double period;
    double phase;
  };
  double lineLength_;
  Wave waves_[3];
};

}  // namespace ostra

#endif  // OSTRA_SURVEY_GEN_SURVEY_TRACK_H_
