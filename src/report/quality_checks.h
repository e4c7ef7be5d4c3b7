#ifndef OSTRA_REPORT_QUALITY_CHECKS_H_
#define OSTRA_REPORT_QUALITY_CHECKS_H_

// The day's verdict on a survey: one check per thing that can spoil a day of
// data in the field (GPS, gaps, gain, the detector's resolution and dead
// time, count-rate spikes, temperature, aborted files), each with pass, warn
// or fail, its figure and the threshold that decided it. The thresholds are
// fixed defaults that a surveyor can read in the README; a check the data
// cannot answer (no GPS satellites given, no calibration, no temperature
// sensor) is left out rather than passed.

#include <string>
#include <utility>
#include <vector>

#include "report/report_data.h"

namespace ostra {

enum class TCheckStatus { csPass, csWarn, csFail };

struct TQualityVerdict {
  std::string check;  // "GPS outages"
  TCheckStatus status = TCheckStatus::csPass;
  double value = 0;                  // the figure the status was decided on; NaN when there is none
  std::string unit;                  // of value and threshold: "count", "%", "s", "°C"
  double threshold = 0;              // the limit value was held against; NaN when there is none
  std::string shown;                 // the figure for people: "7 – 11"
  std::string rule;                  // the threshold for people: "warn above 5 %"
  std::vector<std::string> details;  // each outage, gap or stretch, for people
};

class TQualityChecks {
 public:
  // Stretches of the GPS or of the rows longer than this many times the
  // median interval between readings count as outages and gaps.
  static constexpr double kGapIntervals = 5;

  static std::vector<TQualityVerdict> of(const TReportData& data);
  // "pass", "warn", "fail".
  static const char* statusName(TCheckStatus status);
  // The seconds between rows beyond which they are a gap (kGapIntervals
  // times their median interval); NaN with fewer than two rows.
  static double rowGapSeconds(const TReportData& data);
  // The gaps between consecutive rows (from one row's time to the next's).
  static std::vector<std::pair<double, double>> rowGaps(const TReportData& data);
  // Per row, whether it begins a new stretch of the survey: it follows one
  // of `gaps` (rowGaps) or a paused spectrum, so nothing joins it to the row
  // before.
  static std::vector<bool> rowBreaks(const TReportData& data,
                                     const std::vector<std::pair<double, double>>& gaps);

 private:
  explicit TQualityChecks(const TReportData& data);

  void checkRows();
  void checkRepeats();
  void checkGps();
  // "from to to (duration), n spectra": an outage and the rows within it.
  std::string outageText(double from, double to) const;
  std::string spectraWithin(double seconds) const;
  void checkPositions();
  void checkSatellites();
  void checkGaps();
  void checkPauses();
  void checkGain();
  void checkBlocks();
  void checkResolution();
  void checkModel();
  void checkDeadTime();
  void checkSpikes();
  void checkTemperature();
  void checkFiles();
  // A check of the files of which `flag` holds, named in its details; with
  // any, of `status`.
  void checkFlaggedFiles(const char* check, bool TReportFile::*flag, TCheckStatus status, const char* rule);
  TQualityVerdict& add(const char* check, TCheckStatus status, double value, const char* unit,
                       double threshold);

  const TReportData& _data;
  // rowGapSeconds and rowGaps of _data, which several checks read.
  double _gapSeconds;
  std::vector<std::pair<double, double>> _gaps;
  std::vector<TQualityVerdict> _verdicts;
};

}  // namespace ostra

#endif  // OSTRA_REPORT_QUALITY_CHECKS_H_
