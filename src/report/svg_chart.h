#ifndef OSTRA_REPORT_SVG_CHART_H_
#define OSTRA_REPORT_SVG_CHART_H_

// An inline SVG chart of one series: a titled plot area with an x and a y
// axis (ticks, tick labels, grid lines and an axis title with its unit),
// shaded bands and short ticks along the top to mark spans and instants of
// x, and the series as polylines. Calls append to a text in drawing order:
// begin, then bands, series and marks as needed, then end.
//
// A series is drawn as few polylines as possible: it breaks at points whose
// x or y is not finite or lies outside the axes' ranges, and where several points fall in one pixel column
// only the first, the lowest, the highest and the last of them are kept, so
// a spike of one sample stays visible however long the series. Coordinates
// are pixels with one decimal. Styles come from the page's classes
// (chart, plot, grid, tick, axis-title, chart-title, series, band, mark-tick).

#include <string>
#include <vector>

#include "report/chart_axis.h"

namespace ostra {

struct TAxisSpec {
  TAxisScale scale;
  double low;
  double high;
  std::string title;  // with its unit: "count rate (cps)"
};

class TSvgChart {
 public:
  TSvgChart(std::string title, int width, int height, const TAxisSpec& x, const TAxisSpec& y);

  // The <svg> element's start, the title, the plot area and both axes.
  void begin(std::string& out) const;
  // A shaded band over the plot's height from x `from` to `to`, clipped to it.
  void band(std::string& out, double from, double to) const;
  // Short ticks hanging from the top of the plot at each x within the axis.
  void topMarks(std::string& out, const std::vector<double>& xs) const;
  // Draws the points (xs[i], ys[i]) as polylines of the page's class
  // `cssClass` and answers how many points with finite values could not be
  // drawn because their pixels fall outside the plot.
  size_t series(std::string& out, const std::vector<double>& xs, const std::vector<double>& ys,
                const char* cssClass = "series") const;
  void end(std::string& out) const;

 private:
  void xAxis(std::string& out) const;
  void yAxis(std::string& out) const;
  bool inPlot(double x, double y) const;
  // Draws the points from..to-1, whose x pixels `px` and values `ys` all lie in the plot.
  void appendRun(std::string& out, const std::vector<double>& px, const std::vector<double>& ys, size_t from,
                 size_t to, const char* cssClass) const;
  double clampX(double pixel) const;

  std::string _title;
  int _width;
  int _height;
  TChartAxis _x;
  TChartAxis _y;
  std::string _xTitle;
  std::string _yTitle;
};

}  // namespace ostra

#endif  // OSTRA_REPORT_SVG_CHART_H_
