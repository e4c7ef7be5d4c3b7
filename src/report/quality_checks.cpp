#include "report/quality_checks.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "report/html_text.h"
#include "report/value_range.h"
#include "util/date_time.h"
#include "util/overlapping_spans.h"

namespace ostra {
namespace {

// Fewer than four satellites give no position in three dimensions; an hDOP
// above 5 is a moderate fix at best.
constexpr double kLeastSatellites = 4;
// A receiver misses a few fixes now and then (holes of 2 to 5 s are an
// ordinary survey's); the positions of the spectra in such a hole are
// interpolated well enough. A hole of 10 s is tens to hundreds of metres
// of track whose positions are guessed.
constexpr double kMostGpsOutageSeconds = 10;
constexpr double kMostHdop = 5;
// The gain of a working detector drifts slowly with its temperature; a step
// from one spectrum to the next is a fault of the spectrometer.
constexpr double kMostGainDriftPercent = 10;
constexpr double kMostGainStepPercent = 2;
// A peak wider than in the calibration's standard spectra by the first
// factor, or a resolution that changes by more than this over the day, tells
// of a crystal or photomultiplier that is degrading; by the second, the
// standard spectra no longer fit the data, and every concentration is off
// (potassium low, uranium high) by tens of percent.
constexpr double kMostResolutionFactor = 1.15;
constexpr double kFailResolutionFactor = 1.3;
constexpr double kMostResolutionChangePercent = 10;
// The deviance per degree of freedom of an hour's sum spectrum against the
// sum of its rows' fitted models. Spectra drawn from the standard spectra
// themselves give 0.9 (mapping the channels onto the energy bins smooths
// them); peaks 1.15 times as wide as the calibration's give 46, 1.3 times
// 70 to 150. The limits leave real spectra room for what a calibration cannot hold
// (other ground, other heights) while catching a detector gone bad.
constexpr double kMostModelDeviance = 3;
constexpr double kFailModelDeviance = 10;
constexpr double kMostDeadTimePercent = 10;
constexpr double kFailDeadTimePercent = 30;
// A row whose counts lie further than this many Poisson standard deviations
// from the running median of the rows around it is a spike.
constexpr size_t kSpikeWindow = 31;
// ... and from that of its nearest rows: near a stretch's ends the long
// window lies on one side, where a steep rise or fall across an anomaly
// would pass for a spike.
constexpr size_t kSpikeNearWindow = 5;
constexpr double kSpikeDeviations = 6;
constexpr size_t kListedSpikes = 10;
constexpr double kMostTemperatureRange = 10;
constexpr double kPeakKeV[2] = {1461, 2615};
constexpr const char* kPeakNames[2] = {"Resolution at 1461 keV (40-K)", "Resolution at 2615 keV (208-Tl)"};

// Warn above `warnAbove`, fail above `failAbove`.
TCheckStatus graded(double value, double warnAbove, double failAbove) {
  if (value > failAbove) return TCheckStatus::csFail;
  return value > warnAbove ? TCheckStatus::csWarn : TCheckStatus::csPass;
}

// The first of `rows` (in time order) after `time`.
std::vector<TReportRow>::const_iterator firstRowAfter(const std::vector<TReportRow>& rows, double time) {
  return std::upper_bound(rows.begin(), rows.end(), time,
                          [](double t, const TReportRow& row) { return t < row.time; });
}

// Reorders `values`.
double medianInPlace(std::vector<double>& values) {
  if (values.empty()) return NAN;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

double median(std::vector<double> values) { return medianInPlace(values); }

// The median of the positive intervals between consecutive times, in seconds.
double medianIntervalSeconds(const std::vector<double>& times) {
  std::vector<double> intervals;
  for (size_t i = 1; i < times.size(); ++i) {
    const double seconds = (times[i] - times[i - 1]) * kSecondsPerDay;
    if (seconds > 0) intervals.push_back(seconds);
  }
  return median(std::move(intervals));
}

// A figure as appendQuantity writes it, without the zeros that only pad it
// to three digits: "5", "0.17", "12.5".
std::string quantityText(double value) {
  std::string out;
  appendQuantity(out, value);
  if (out.find('.') == std::string::npos) return out;
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
  return out;
}

std::string durationText(double seconds) {
  std::string out;
  appendDuration(out, seconds);
  return out;
}

// "low – high unit", or one value when they agree.
std::string rangeText(double low, double high, const std::string& unit) {
  std::string out = quantityText(low);
  if (high != low) out += " – " + quantityText(high);
  if (!unit.empty()) out += " " + unit;
  return out;
}

// "2020-01-01T12:00:03 to 2020-01-01T12:04:05 (4 min 02 s)".
std::string stretchText(double from, double to) {
  std::string out;
  appendTime(out, from);
  out += " to ";
  appendTime(out, to);
  out += " (" + durationText((to - from) * kSecondsPerDay) + ")";
  return out;
}

std::string countText(size_t count, const char* one, const char* many) {
  std::string out;
  appendCount(out, static_cast<int64_t>(count));
  out += ' ';
  out += count == 1 ? one : many;
  return out;
}

// The stretches between consecutive times longer than `limitSeconds` once
// the paused time within them is taken off: `pauses` (in time order) are the
// paused spectra, each `pauseSeconds` long. n paused spectra between two
// recorded times stand for n + 1 intervals of the recording paused on
// purpose: the spectra's clock, not the GPS's, sets where a pause begins.
std::vector<std::pair<double, double>> stretchesLongerThan(const std::vector<double>& times,
                                                           double limitSeconds,
                                                           const std::vector<double>& pauses,
                                                           double pauseSeconds) {
  std::vector<std::pair<double, double>> stretches;
  for (size_t i = 1; i < times.size(); ++i) {
    const double seconds = (times[i] - times[i - 1]) * kSecondsPerDay;
    if (seconds <= limitSeconds) continue;
    const auto paused = std::lower_bound(pauses.begin(), pauses.end(), times[i]) -
                        std::upper_bound(pauses.begin(), pauses.end(), times[i - 1]);
    const double pausedSeconds = paused > 0 ? static_cast<double>(paused + 1) * pauseSeconds : 0.0;
    if (seconds - pausedSeconds > limitSeconds) {
      stretches.emplace_back(times[i - 1], times[i]);
    }
  }
  return stretches;
}

std::vector<double> sorted(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values;
}

double longestSeconds(const std::vector<std::pair<double, double>>& stretches) {
  double longest = 0;
  for (const auto& [from, to] : stretches) longest = std::max(longest, (to - from) * kSecondsPerDay);
  return longest;
}

std::vector<double> rowTimes(const TReportData& data) {
  std::vector<double> times;
  times.reserve(data.rows.size());
  for (const TReportRow& row : data.rows) times.push_back(row.time);
  return times;
}

}  // namespace

std::vector<TQualityVerdict> TQualityChecks::of(const TReportData& data) {
  TQualityChecks checks(data);
  checks.checkRows();
  if (!data.rows.empty()) {
    checks.checkGps();
    checks.checkPositions();
    checks.checkSatellites();
    checks.checkGaps();
    checks.checkRepeats();
    checks.checkPauses();
    checks.checkGain();
    checks.checkBlocks();
    checks.checkResolution();
    checks.checkModel();
    checks.checkDeadTime();
    checks.checkSpikes();
    checks.checkTemperature();
  }
  checks.checkFiles();
  return std::move(checks._verdicts);
}

const char* TQualityChecks::statusName(TCheckStatus status) {
  switch (status) {
    case TCheckStatus::csPass:
      return "pass";
    case TCheckStatus::csWarn:
      return "warn";
    case TCheckStatus::csFail:
      return "fail";
  }
  return "fail";
}

double TQualityChecks::rowGapSeconds(const TReportData& data) {
  return kGapIntervals * medianIntervalSeconds(rowTimes(data));
}

std::vector<std::pair<double, double>> TQualityChecks::rowGaps(const TReportData& data) {
  const std::vector<double> times = rowTimes(data);
  const double limit = kGapIntervals * medianIntervalSeconds(times);
  if (std::isnan(limit)) return {};
  return stretchesLongerThan(times, limit, sorted(data.pauses), limit / kGapIntervals);
}

TQualityChecks::TQualityChecks(const TReportData& data)
    : _data(data), _gapSeconds(rowGapSeconds(data)), _gaps(rowGaps(data)) {}

std::vector<bool> TQualityChecks::rowBreaks(const TReportData& data,
                                            const std::vector<std::pair<double, double>>& gaps) {
  std::vector<bool> breaks(data.rows.size(), false);
  const auto firstAfter = [&data](double time) { return firstRowAfter(data.rows, time); };
  for (const auto& [from, to] : gaps) {
    const auto after = firstAfter(from);
    if (after != data.rows.end()) breaks[static_cast<size_t>(after - data.rows.begin())] = true;
  }
  for (double pause : data.pauses) {
    const auto after = firstAfter(pause);
    if (after != data.rows.begin() && after != data.rows.end()) {
      breaks[static_cast<size_t>(after - data.rows.begin())] = true;
    }
  }
  return breaks;
}

TQualityVerdict& TQualityChecks::add(const char* check, TCheckStatus status, double value, const char* unit,
                                     double threshold) {
  TQualityVerdict verdict;
  verdict.check = check;
  verdict.status = status;
  verdict.value = value;
  verdict.unit = unit;
  verdict.threshold = threshold;
  _verdicts.push_back(std::move(verdict));
  return _verdicts.back();
}

void TQualityChecks::checkRows() {
  const size_t rows = _data.rows.size();
  TQualityVerdict& verdict = add("Spectra exported", rows > 0 ? TCheckStatus::csPass : TCheckStatus::csFail,
                                 static_cast<double>(rows), "count", 1);
  verdict.shown = countText(rows, "spectrum", "spectra");
  verdict.rule = "fail when none";
}

// A data file given twice (the logger's file and a copy of it) puts every
// spectrum of it in the rows twice, at the same time stamp: the survey looks
// whole, but every average over it is wrong.
void TQualityChecks::checkRepeats() {
  const std::vector<double> times = sorted(rowTimes(_data));
  size_t repeated = 0;
  for (size_t i = 1; i < times.size(); ++i) {
    if (times[i] == times[i - 1]) ++repeated;
  }
  TQualityVerdict& verdict =
      add("Repeated spectra", repeated == 0 ? TCheckStatus::csPass : TCheckStatus::csFail,
          static_cast<double>(repeated), "count", 0);
  verdict.shown =
      repeated == 0 ? "none" : countText(repeated, "spectrum", "spectra") + " with the time stamp of another";
  verdict.rule = "fail when two spectra have the same time stamp";
  std::vector<TTimeSpan> spans;
  for (const TReportFile& file : _data.files) spans.push_back({file.firstTime, file.lastTime});
  for (const auto& [first, second] : overlappingSpans(spans, kMostOverlapsNamed)) {
    const TTimeSpan shared{std::max(spans[first].first, spans[second].first),
                           std::min(spans[first].last, spans[second].last)};
    verdict.details.push_back(_data.files[first].name + " and " + _data.files[second].name +
                              " overlap: " + stretchText(shared.first, shared.last));
  }
}

// Stretches of the rows' span without a GPS reading: between readings, and
// from the span's ends to the readings nearest them.
void TQualityChecks::checkGps() {
  const std::vector<double>& readings = _data.gpsTimes;
  if (readings.empty()) {
    TQualityVerdict& verdict = add("GPS outages", TCheckStatus::csFail, NAN, "s", NAN);
    verdict.shown = "no GPS reading at all";
    verdict.rule = "fail without readings";
    return;
  }
  const double limit = kGapIntervals * medianIntervalSeconds(readings);
  const double first = _data.rows.front().time;
  const double last = _data.rows.back().time;
  std::vector<double> times;
  const auto from = std::upper_bound(readings.begin(), readings.end(), first);
  times.push_back(from == readings.begin() ? first : *(from - 1));
  for (auto at = from; at != readings.end() && *at < last; ++at) times.push_back(*at);
  const auto to = std::lower_bound(readings.begin(), readings.end(), last);
  times.push_back(to == readings.end() ? last : *to);
  // With a single reading there is no interval: every stretch without one counts.
  double pauseSeconds = _gapSeconds / kGapIntervals;
  if (std::isnan(pauseSeconds)) pauseSeconds = 0;
  const std::vector<double> pauses = sorted(_data.pauses);
  const double outageSeconds = std::isnan(limit) ? 0 : limit;
  const auto outages = stretchesLongerThan(times, outageSeconds, pauses, pauseSeconds);
  const auto lasting =
      stretchesLongerThan(times, std::max(outageSeconds, kMostGpsOutageSeconds), pauses, pauseSeconds);
  std::vector<std::pair<double, double>> brief;
  std::set_difference(outages.begin(), outages.end(), lasting.begin(), lasting.end(),
                      std::back_inserter(brief));
  const double longest = longestSeconds(outages);
  TQualityVerdict& verdict = add("GPS outages", lasting.empty() ? TCheckStatus::csPass : TCheckStatus::csWarn,
                                 longest, "s", kMostGpsOutageSeconds);
  if (outages.empty()) {
    verdict.shown = "none";
  } else if (lasting.empty()) {
    verdict.shown =
        countText(brief.size(), "short outage", "short outages") + ", longest " + durationText(longest);
  } else {
    verdict.shown = countText(lasting.size(), "outage", "outages") + " longer than " +
                    durationText(kMostGpsOutageSeconds) + ", longest " + durationText(longest);
  }
  verdict.rule = "warn when no reading for longer than " + durationText(kMostGpsOutageSeconds) +
                 spectraWithin(kMostGpsOutageSeconds) + "; shorter ones over " + quantityText(kGapIntervals) +
                 " receiver intervals (" + durationText(outageSeconds) + ") are listed";
  for (const auto& [begin, end] : lasting) verdict.details.push_back(outageText(begin, end));
  for (const auto& [begin, end] : brief) verdict.details.push_back("short: " + outageText(begin, end));
}

// " (n spectra)": how many rows `seconds` hold at their median interval;
// empty with fewer than two rows.
std::string TQualityChecks::spectraWithin(double seconds) const {
  const double spectra = std::round(seconds / (_gapSeconds / kGapIntervals));
  if (!std::isfinite(spectra)) return "";
  return " (" + countText(static_cast<size_t>(spectra), "spectrum", "spectra") + ")";
}

// An outage with the spectra it leaves without a reading of their own.
std::string TQualityChecks::outageText(double from, double to) const {
  const auto first = firstRowAfter(_data.rows, from);
  const auto end = std::lower_bound(_data.rows.begin(), _data.rows.end(), to,
                                    [](const TReportRow& row, double t) { return row.time < t; });
  const auto within = static_cast<size_t>(std::max<std::ptrdiff_t>(end - first, 0));
  return stretchText(from, to) + ", " + countText(within, "spectrum", "spectra");
}

void TQualityChecks::checkPositions() {
  const auto without = static_cast<size_t>(std::count_if(
      _data.rows.begin(), _data.rows.end(), [](const TReportRow& row) { return !row.hasPosition(); }));
  const TCheckStatus status = without == 0                   ? TCheckStatus::csPass
                              : without == _data.rows.size() ? TCheckStatus::csFail
                                                             : TCheckStatus::csWarn;
  TQualityVerdict& verdict =
      add("Spectra without a position", status, static_cast<double>(without), "count", 0);
  verdict.shown =
      without == _data.rows.size() ? "no position in any row" : countText(without, "spectrum", "spectra");
  verdict.rule = "warn above 0; fail when no row has one";
}

void TQualityChecks::checkSatellites() {
  if (std::isfinite(_data.satellitesMin) && std::isfinite(_data.satellitesMax)) {
    TQualityVerdict& verdict =
        add("GPS satellites",
            _data.satellitesMin < kLeastSatellites ? TCheckStatus::csWarn : TCheckStatus::csPass,
            _data.satellitesMin, "count", kLeastSatellites);
    verdict.shown = rangeText(_data.satellitesMin, _data.satellitesMax, "");
    verdict.rule = "warn below " + quantityText(kLeastSatellites);
  }
  if (std::isfinite(_data.hdopMin) && std::isfinite(_data.hdopMax)) {
    TQualityVerdict& verdict =
        add("GPS hDOP", _data.hdopMax > kMostHdop ? TCheckStatus::csWarn : TCheckStatus::csPass,
            _data.hdopMax, "", kMostHdop);
    verdict.shown = rangeText(_data.hdopMin, _data.hdopMax, "");
    verdict.rule = "warn above " + quantityText(kMostHdop);
  }
}

void TQualityChecks::checkGaps() {
  const double limit = _gapSeconds;
  if (std::isnan(limit)) return;
  const auto& gaps = _gaps;
  const double longest = longestSeconds(gaps);
  TQualityVerdict& verdict =
      add("Gaps between spectra", gaps.empty() ? TCheckStatus::csPass : TCheckStatus::csWarn, longest, "s",
          limit);
  verdict.shown =
      gaps.empty() ? "none" : countText(gaps.size(), "gap", "gaps") + ", longest " + durationText(longest);
  verdict.rule = "warn when longer than " + quantityText(kGapIntervals) + " times the median interval (" +
                 durationText(limit) + ")";
  for (const auto& [from, to] : gaps) verdict.details.push_back(stretchText(from, to));
}

// Paused spectra close together make one interval; each paused spectrum
// stands for one median interval of the rows.
void TQualityChecks::checkPauses() {
  double interval = _gapSeconds / kGapIntervals;
  if (std::isnan(interval)) interval = 1;
  std::vector<std::pair<double, double>> intervals;
  for (double time : sorted(_data.pauses)) {
    if (!intervals.empty() && (time - intervals.back().second) * kSecondsPerDay <= 1.5 * interval) {
      intervals.back().second = time;
    } else {
      intervals.emplace_back(time, time);
    }
  }
  double total = 0;
  for (auto& [from, to] : intervals) {
    to += interval / kSecondsPerDay;
    total += (to - from) * kSecondsPerDay;
  }
  TQualityVerdict& verdict = add("Paused time", TCheckStatus::csPass, total, "s", NAN);
  verdict.shown = intervals.empty() ? "none"
                                    : countText(intervals.size(), "interval", "intervals") + ", " +
                                          durationText(total) + " in all";
  verdict.rule = "paused on purpose: listed, never a fault";
  for (const auto& [from, to] : intervals) verdict.details.push_back(stretchText(from, to));
}

void TQualityChecks::checkGain() {
  std::vector<double> gains;
  for (const TReportRow& row : _data.rows) {
    if (std::isfinite(row.gain) && row.gain > 0) gains.push_back(row.gain);
  }
  if (gains.size() < 2) return;
  const auto [low, high] = finiteRange(gains);
  const double drift = (high - low) / median(gains) * 100;
  TQualityVerdict& range =
      add("Gain drift", drift > kMostGainDriftPercent ? TCheckStatus::csWarn : TCheckStatus::csPass, drift,
          "%", kMostGainDriftPercent);
  range.shown = quantityText(drift) + " % (" + rangeText(low, high, "") + ")";
  range.rule = "warn above " + quantityText(kMostGainDriftPercent) + " %";

  double step = 0;
  double at = NAN;
  for (size_t r = 1; r < _data.rows.size(); ++r) {
    const double change = (_data.rows[r].gain - _data.rows[r - 1].gain) / _data.rows[r - 1].gain * 100;
    if (std::isfinite(change) && std::abs(change) > std::abs(step)) {
      step = change;
      at = _data.rows[r].time;
    }
  }
  TQualityVerdict& largest =
      add("Largest gain step",
          std::abs(step) > kMostGainStepPercent ? TCheckStatus::csWarn : TCheckStatus::csPass, std::abs(step),
          "%", kMostGainStepPercent);
  largest.shown = (step > 0 ? "+" : step < 0 ? "−" : "") + quantityText(std::abs(step)) + " %";
  if (std::isfinite(at)) {
    largest.shown += " at ";
    appendTime(largest.shown, at);
  }
  largest.rule = "warn above " + quantityText(kMostGainStepPercent) + " % from one spectrum to the next";
  for (const TReportGainStep& step : _data.gainSteps) {
    if (step.row >= _data.rows.size() || step.endRow > _data.rows.size() || step.firstRow >= step.endRow)
      continue;
    std::string detail;
    appendTime(detail, _data.rows[step.row].time);
    const double percent = (step.gainAfter - step.gainBefore) / step.gainBefore * 100;
    detail += ": the gain stepped by " + std::string(percent > 0 ? "+" : "−") +
              quantityText(std::abs(percent)) + " % inside a re-stabilisation block; its spectra " +
              std::to_string(step.firstRow) + " to " + std::to_string(step.endRow - 1) +
              " (the GSF file's Spectrum No), " +
              stretchText(_data.rows[step.firstRow].time, _data.rows[step.endRow - 1].time) +
              ", were fitted at the gain of their side";
    largest.details.push_back(detail);
  }
}

void TQualityChecks::checkBlocks() {
  const int32_t blocks = _data.blocksAccepted + _data.blocksRejected;
  if (_data.calibration.empty() || blocks == 0) return;
  const TCheckStatus status = _data.blocksRejected == 0   ? TCheckStatus::csPass
                              : _data.blocksAccepted == 0 ? TCheckStatus::csFail
                                                          : TCheckStatus::csWarn;
  TQualityVerdict& verdict =
      add("Re-stabilisation blocks rejected", status, _data.blocksRejected, "count", 0);
  verdict.shown =
      quantityText(_data.blocksRejected) + " of " + countText(static_cast<size_t>(blocks), "block", "blocks");
  verdict.rule = "warn above 0; fail when none is accepted";
}

void TQualityChecks::checkResolution() {
  if (_data.resolution.empty()) return;
  double change = NAN;
  for (int peak = 0; peak < 2; ++peak) {
    std::vector<double> values;
    for (const TReportResolution& stretch : _data.resolution) values.push_back(stretch.fwhmPercent[peak]);
    const auto [low, high] = finiteRange(values);
    const double reference = _data.referenceFwhmPercent[peak];
    const double ratio = high / reference;
    // A peak without a fit warns; from kFailResolutionFactor on it fails.
    const TCheckStatus status = std::isnan(high)                 ? TCheckStatus::csWarn
                                : ratio >= kFailResolutionFactor ? TCheckStatus::csFail
                                : ratio > kMostResolutionFactor  ? TCheckStatus::csWarn
                                                                 : TCheckStatus::csPass;
    TQualityVerdict& verdict = add(kPeakNames[peak], status, high, "%", kMostResolutionFactor * reference);
    verdict.shown = std::isnan(high) ? "no fit of the peak" : rangeText(low, high, "%") + " FWHM";
    if (std::isfinite(ratio)) verdict.shown += ", " + quantityText(ratio) + " times the calibration's";
    verdict.rule = std::isnan(reference)
                       ? "warn when the peak gives no fit"
                       : "warn above " + quantityText(kMostResolutionFactor) + ", fail from " +
                             quantityText(kFailResolutionFactor) + " times the " + quantityText(reference) +
                             " % of the calibration's standard spectrum";
    for (const TReportResolution& stretch : _data.resolution) {
      const std::string width = quantityText(stretch.fwhmPercent[peak]);
      verdict.details.push_back(stretchText(stretch.from, stretch.to) + ": " + width + " % = " +
                                quantityText(stretch.fwhmPercent[peak] * kPeakKeV[peak] / 100) + " keV");
    }
    if (_data.resolution.size() > 1 && std::isfinite(low) && low > 0) {
      const double peakChange = (high - low) / low * 100;
      change = std::isnan(change) ? peakChange : std::max(change, peakChange);
    }
  }
  if (std::isnan(change)) return;
  TQualityVerdict& verdict =
      add("Resolution change over the day",
          change > kMostResolutionChangePercent ? TCheckStatus::csWarn : TCheckStatus::csPass, change, "%",
          kMostResolutionChangePercent);
  verdict.shown = quantityText(change) + " %";
  verdict.rule = "warn above " + quantityText(kMostResolutionChangePercent) + " % between the hours";
}

// The hours' summed spectra against their rows' fitted models: a shape the
// standard spectra cannot follow shows whatever its cause (TModelCheck).
void TQualityChecks::checkModel() {
  std::vector<double> values;
  for (const TReportModelCheck& hour : _data.modelCheck) values.push_back(hour.deviancePerDof);
  const auto [low, high] = finiteRange(values);
  if (std::isnan(high)) return;
  TQualityVerdict& verdict =
      add("Fit of the hours' sum spectra", graded(high, kMostModelDeviance, kFailModelDeviance), high, "",
          kMostModelDeviance);
  verdict.shown = "deviance per degree of freedom " + rangeText(low, high, "");
  verdict.rule = "warn above " + quantityText(kMostModelDeviance) + ", fail above " +
                 quantityText(kFailModelDeviance) + " in an hour";
  for (const TReportModelCheck& hour : _data.modelCheck) {
    verdict.details.push_back(stretchText(hour.from, hour.to) + ": " + quantityText(hour.deviancePerDof));
  }
}

void TQualityChecks::checkDeadTime() {
  std::vector<double> percents;
  for (const TReportRow& row : _data.rows) percents.push_back(row.deadTime * 100);
  const auto [low, high] = finiteRange(percents);
  if (std::isnan(high)) return;
  TQualityVerdict& verdict = add("Dead time", graded(high, kMostDeadTimePercent, kFailDeadTimePercent), high,
                                 "%", kMostDeadTimePercent);
  verdict.shown = rangeText(low, high, "%");
  verdict.rule = "warn above " + quantityText(kMostDeadTimePercent) + " %, fail above " +
                 quantityText(kFailDeadTimePercent) + " %";
}

// Counts against the running median of the rows around each, within the
// row's stretch: a broken spectrum or an electronic burst stands out of the
// Poisson spread there, while the survey going on elsewhere after a pause or
// a gap is no spike.
void TQualityChecks::checkSpikes() {
  const std::vector<bool> breaks = rowBreaks(_data, _gaps);
  std::vector<std::string> spikes;
  size_t found = 0;
  bool anyCounts = false;
  std::vector<double> counts, times, window;
  // The median of the `length` counts centred on row i, cut at the stretch's ends.
  const auto runningMedian = [&](size_t i, size_t length) {
    const size_t half = length / 2;
    const size_t from = i > half ? i - half : 0;
    const size_t to = std::min(counts.size(), i + half + 1);
    window.assign(counts.begin() + static_cast<std::ptrdiff_t>(from),
                  counts.begin() + static_cast<std::ptrdiff_t>(to));
    return medianInPlace(window);
  };
  const auto standsOut = [](double count, double middle) {
    return std::abs(count - middle) > kSpikeDeviations * std::sqrt(std::max(middle, 1.0));
  };
  const auto checkStretch = [&] {
    for (size_t i = 0; i < counts.size(); ++i) {
      // The short window first: nearly every row passes it, and is done.
      if (!standsOut(counts[i], runningMedian(i, kSpikeNearWindow))) continue;
      const double middle = runningMedian(i, kSpikeWindow);
      if (!standsOut(counts[i], middle)) continue;
      if (++found > kListedSpikes) continue;
      std::string spike;
      appendTime(spike, times[i]);
      spikes.push_back(spike + ": " + quantityText(counts[i]) + " counts against a running median of " +
                       quantityText(middle));
    }
    counts.clear();
    times.clear();
  };
  for (size_t r = 0; r < _data.rows.size(); ++r) {
    if (breaks[r]) checkStretch();
    const TReportRow& row = _data.rows[r];
    const double total = row.countRate * row.liveTime;
    if (!std::isfinite(total)) continue;
    counts.push_back(total);
    times.push_back(row.time);
    anyCounts = true;
  }
  checkStretch();
  if (!anyCounts) return;
  TQualityVerdict& verdict =
      add("Count-rate spikes", found == 0 ? TCheckStatus::csPass : TCheckStatus::csWarn,
          static_cast<double>(found), "count", 0);
  verdict.shown = found == 0 ? "none" : countText(found, "spectrum", "spectra");
  verdict.rule = "warn when a spectrum's counts lie more than " + quantityText(kSpikeDeviations) +
                 " Poisson deviations from the medians of the " + quantityText(kSpikeWindow) +
                 " and of the " + quantityText(kSpikeNearWindow) + " around it between gaps and pauses";
  verdict.details = std::move(spikes);
  if (found > kListedSpikes)
    verdict.details.push_back("and " + countText(found - kListedSpikes, "more", "more"));
}

void TQualityChecks::checkTemperature() {
  if (_data.temperatureUnit.empty()) return;
  std::vector<double> temperatures;
  for (const TReportRow& row : _data.rows) temperatures.push_back(row.temperature);
  const auto [low, high] = finiteRange(temperatures);
  if (std::isnan(high)) return;
  const double range = high - low;
  TQualityVerdict& verdict =
      add("Detector temperature", range > kMostTemperatureRange ? TCheckStatus::csWarn : TCheckStatus::csPass,
          range, _data.temperatureUnit.c_str(), kMostTemperatureRange);
  verdict.shown = rangeText(low, high, _data.temperatureUnit);
  verdict.rule = "warn when it changes by more than " + quantityText(kMostTemperatureRange) + " " +
                 _data.temperatureUnit;
}

void TQualityChecks::checkFiles() {
  checkFlaggedFiles("Files aborted", &TReportFile::aborted, TCheckStatus::csFail,
                    "fail when a file's reading stopped after too many line errors");
  checkFlaggedFiles(
      "Files ending in an incomplete line", &TReportFile::incompleteLastLine, TCheckStatus::csWarn,
      "warn when a file's last line is cut off: a logger that stopped, or a file still being written");
}

void TQualityChecks::checkFlaggedFiles(const char* check, bool TReportFile::*flag, TCheckStatus status,
                                       const char* rule) {
  std::vector<std::string> flagged;
  for (const TReportFile& file : _data.files) {
    if (file.*flag) flagged.push_back(file.name);
  }
  TQualityVerdict& verdict = add(check, flagged.empty() ? TCheckStatus::csPass : status,
                                 static_cast<double>(flagged.size()), "count", 0);
  verdict.shown = flagged.empty() ? "none" : countText(flagged.size(), "file", "files");
  verdict.rule = rule;
  verdict.details = std::move(flagged);
}

}  // namespace ostra
