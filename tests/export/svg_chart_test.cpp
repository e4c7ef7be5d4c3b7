/*
 * Tests the SVG chart helpers. TChartAxis chooses round tick values and labels for linear, time
 * and log scales and maps data values to pixel positions. TSvgChart writes a chart into a string
 * through begin, series, band, topMarks and end. Helper functions pull each polyline's point list
 * back out of the SVG text, so tests can count points and look for specific coordinates.
 */
#include "export/svg_chart.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace ostra {
namespace {

constexpr double kNoon = 43831.5;  // 2020-01-01 12:00 UTC
// One minute as a fraction of a day.
constexpr double kMinute = 1.0 / 1440;

std::vector<std::string> labels(const TChartAxis& axis) {
  std::vector<std::string> texts;
  for (const TAxisTick& tick : axis.ticks()) texts.push_back(tick.label);
  return texts;
}

// Ranges widen to round ticks: 3 to 97 becomes 0 to 100 in steps of 20, and a zero-width range at
// 5 still gets ticks around it. Thousands get separators. Time axes show minutes, adding seconds
// when the span is a single minute. Log axes mark each power of ten.
TEST(ChartAxisTest, TicksStandAtRoundValuesOfEachScale) {
  const struct {
    TAxisScale scale;
    double low, high;
    std::vector<std::string> labels;
  } cases[] = {
      {TAxisScale::Linear, 3, 97, {"0", "20", "40", "60", "80", "100"}},
      {TAxisScale::Linear, 0.951, 0.989, {"0.95", "0.96", "0.97", "0.98", "0.99"}},
      {TAxisScale::Linear, 5, 5, {"4.7", "4.8", "4.9", "5.0", "5.1", "5.2", "5.3"}},
      {TAxisScale::Linear, -1.2, 0.3, {"-1.25", "-1.00", "-0.75", "-0.50", "-0.25", "0.00",
                                       "0.25", "0.50"}},
      {TAxisScale::Linear, 0, 12000, {"0", "2,000", "4,000", "6,000", "8,000", "10,000",
                                      "12,000"}},
      {TAxisScale::Time, kNoon - 7 * kMinute, kNoon + 95 * kMinute,
       {"12:00", "12:15", "12:30", "12:45", "13:00", "13:15", "13:30"}},
      {TAxisScale::Time, kNoon, kNoon + kMinute, {"12:00:00", "12:00:10", "12:00:20", "12:00:30",
                                                  "12:00:40", "12:00:50", "12:01:00"}},
      {TAxisScale::Log10, 3, 4500, {"10⁰", "10¹", "10²", "10³", "10⁴"}},
      {TAxisScale::Log10, 0.02, 0.5, {"10⁻²", "10⁻¹", "10⁰"}},
  };
  for (const auto& c : cases) {
    // The low bound is streamed so that a failing case can be told apart from the others.
    EXPECT_EQ(labels(TChartAxis(c.scale, c.low, c.high, 0, 100)), c.labels) << c.low;
  }
}

TEST(ChartAxisTest, MapsTheRangeOntoThePixelsAndClipsLogZeros) {
  // The pixels run from 200 down to 20, so low values sit at the bottom; 50 maps to 200 - 0.5 *
  // 180 = 110.
  const TChartAxis linear(TAxisScale::Linear, 0, 100, 200, 20);
  EXPECT_DOUBLE_EQ(linear.pixel(0), 200);
  EXPECT_DOUBLE_EQ(linear.pixel(50), 110);
  EXPECT_DOUBLE_EQ(linear.pixel(100), 20);
  // On a log axis, 10 is a third of the way from 1 to 1000, giving 300 - 100 = 200. Zero, and
  // values below the low end, clip to the low pixel.
  const TChartAxis log(TAxisScale::Log10, 1, 1000, 300, 0);
  EXPECT_DOUBLE_EQ(log.pixel(10), 200);
  EXPECT_DOUBLE_EQ(log.pixel(0), 300);
  EXPECT_DOUBLE_EQ(log.pixel(0.001), 300);
  // A NaN range falls back to ticks running from 0.0 to 1.0.
  const TChartAxis unknown(TAxisScale::Linear, NAN, NAN, 0, 10);
  EXPECT_EQ(labels(unknown).front(), "0.0");
  EXPECT_EQ(labels(unknown).back(), "1.0");
}

// Collects the points attribute of every series polyline, in document order.
std::vector<std::string> polylines(const std::string& svg) {
  std::vector<std::string> points;
  const std::string start = "<polyline class=\"series\" points=\"";
  // Searching again from at + 1 moves past the match just taken.
  for (size_t at = svg.find(start); at != std::string::npos; at = svg.find(start, at + 1)) {
    const size_t from = at + start.size();
    points.push_back(svg.substr(from, svg.find('"', from) - from));
  }
  return points;
}

size_t pointCount(const std::string& points) {
  std::istringstream stream(points);
  size_t count = 0;
  for (std::string point; stream >> point;) ++count;
  return count;
}

// A 1000 by 230 chart whose linear x axis starts at 0 and whose y axis spans the given range.
const TSvgChart chartOf(double xHigh, double yLow, double yHigh) {
  return TSvgChart("Count rate", 1000, 230, {TAxisScale::Linear, 0, xHigh, "time"},
                   {TAxisScale::Linear, yLow, yHigh, "count rate (cps)"});
}

// 100000 points over a chart 1000 pixels wide are thinned to at most 4000, yet the single 1000 at
// index 54321 still appears, at y 34.0, the top of the plot.
TEST(SvgChartTest, KeepsASpikeWhenManyPointsShareAPixelColumn) {
  std::vector<double> xs, ys;
  for (int i = 0; i < 100000; ++i) {
    xs.push_back(i);
    ys.push_back(i == 54321 ? 1000 : 100);
  }
  std::string svg;
  chartOf(100000, 0, 1000).series(svg, xs, ys);
  const std::vector<std::string> lines = polylines(svg);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_LE(pointCount(lines[0]), 4000u);
  EXPECT_NE(lines[0].find(",34.0 "), std::string::npos) << "the spike reaches the plot's top";
}

// NaN in x or y, and infinity in y, split the data into the runs 0-1, 3, 5 and 7-8. That makes
// four polylines, and each lone point (3 and 5) is drawn with two points.
TEST(SvgChartTest, BreaksTheLineAtValuesThatAreNotFinite) {
  const std::vector<double> xs = {0, 1, 2, 3, NAN, 5, 6, 7, 8};
  const std::vector<double> ys = {1, 2, NAN, 4, 5, 6, INFINITY, 8, 9};
  std::string svg;
  chartOf(8, 0, 10).series(svg, xs, ys);
  const std::vector<std::string> lines = polylines(svg);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(pointCount(lines[0]), 2u);
  EXPECT_EQ(pointCount(lines[1]), 2u) << "a lone point is drawn as a dot";
  EXPECT_EQ(pointCount(lines[2]), 2u);
  EXPECT_EQ(pointCount(lines[3]), 2u);
}

// The band starting at -50 is clipped to the plot's left edge at x 84.0, and the mark at 50 lands
// at x 530.0 on the plot's top edge.
TEST(SvgChartTest, ClipsBandsAndMarksToThePlot) {
  const TSvgChart chart = chartOf(100, 0, 10);
  std::string svg;
  chart.begin(svg);
  chart.band(svg, -50, 10);
  chart.topMarks(svg, {-1, 50, 101});
  chart.end(svg);
  EXPECT_NE(svg.find("<rect class=\"band\" x=\"84.0\""), std::string::npos);
  EXPECT_NE(svg.find("<path class=\"mark-tick\" d=\"M530.0,34.0 v10.0\"/>"), std::string::npos);
  EXPECT_NE(svg.find(">count rate (cps)</text>"), std::string::npos);
  // end() closes the document, so </svg> is the last text in the string.
  EXPECT_EQ(svg.rfind("</svg>"), svg.size() - 6);
}

}  // namespace
}  // namespace ostra
