#ifndef OSTRA_REPORT_CHART_AXIS_H_
#define OSTRA_REPORT_CHART_AXIS_H_

// One axis of a chart: maps values to pixels and says where its ticks stand
// and what they read. Three scales:
// - linear: the range widened to whole multiples of a round step (1, 2, 2.5
//   or 5 times a power of ten), six or so ticks; an empty range is widened
//   first;
// - linear to the data: as linear, but the range kept as given (an empty one
//   widened), with ticks at the multiples of the step within it, so that the
//   axis ends where the data do;
// - time: values are TDateTime, the range kept as given, ticks at whole
//   multiples of a clock step from midnight, read "hh:mm" (UTC, as stored),
//   or "hh:mm:ss" for steps under a minute;
// - log10: values above zero, the range widened to whole decades with a tick
//   at each, read "10³"; values at or below zero map to the low end (clipped).

#include <string>
#include <vector>

namespace ostra {

enum class TAxisScale { Linear, LinearToData, Time, Log10 };

struct TAxisTick {
  double value;
  std::string label;
};

class TChartAxis {
 public:
  // `pixelLow` is where the low end of the range is drawn, `pixelHigh` the
  // high end (for a y axis usually the smaller pixel). A range that is not
  // finite, or not calendar dates on a time axis, becomes 0 to 1 (1 to 10 on
  // a log axis); any finite range, however wide or narrow, gives an axis
  // whose pixels are finite for the values within it and at most a thousand
  // or so ticks.
  TChartAxis(TAxisScale scale, double low, double high, double pixelLow, double pixelHigh);

  double pixel(double value) const;
  std::vector<TAxisTick> ticks() const;
  double pixelLow() const { return _pixelLow; }
  double pixelHigh() const { return _pixelHigh; }

 private:
  double position(double value) const;  // the value on the scale's own line
  bool usableRange() const;
  void setDefaultRange();
  void widen();
  void widenLinear(bool roundEnds);
  void widenLog();
  void widenTime();
  std::vector<TAxisTick> linearTicks() const;
  std::vector<TAxisTick> timeTicks() const;
  std::vector<TAxisTick> logTicks() const;

  TAxisScale _scale;
  double _low;
  double _high;
  double _step = 1;  // linear: value units; time: seconds
  double _pixelLow;
  double _pixelHigh;
};

}  // namespace ostra

#endif  // OSTRA_REPORT_CHART_AXIS_H_
