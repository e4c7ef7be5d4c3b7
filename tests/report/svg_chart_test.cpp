/*
 * Tests TChartAxis, which turns a value range into round-valued labelled ticks and maps values to
 * pixels, and TSvgChart, which writes an SVG text into a string. TSvgChart is driven by begin,
 * then band, topMarks or series, then end. The series tests read the drawn lines back out of the
 * SVG text with two small helpers. Several tests feed ranges or points that are huge, reversed,
 * NaN or infinite, and check that the tick count stays bounded and no "nan" reaches the SVG.
 */
#include "report/svg_chart.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace ostra {
namespace {

constexpr double kNoon = 43831.5;  // 2020-01-01 12:00 UTC
// One minute as a fraction of a day, since time values here are counted in days: 1/1440.
constexpr double kMinute = 1.0 / 1440;

// Lists the tick labels in axis order, so that a whole axis can be checked against one expected
// list.
std::vector<std::string> labels(const TChartAxis& axis) {
  std::vector<std::string> texts;
  for (const TAxisTick& tick : axis.ticks()) texts.push_back(tick.label);
  return texts;
}

// Every case maps onto pixels 0 to 100. A Linear range of 3 to 97 widens outward to 0 and 100 in
// steps of 20, and a range of 5 to 5 still gets seven ticks around 5.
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
      // Ends where the data end: 1,024 channels are no 1,200.
      {TAxisScale::LinearToData, 0, 1023, {"0", "200", "400", "600", "800", "1,000"}},
      {TAxisScale::LinearToData, 30, 2990, {"500", "1,000", "1,500", "2,000", "2,500"}},
      {TAxisScale::Time, kNoon - 7 * kMinute, kNoon + 95 * kMinute,
       {"12:00", "12:15", "12:30", "12:45", "13:00", "13:15", "13:30"}},
      {TAxisScale::Time, kNoon, kNoon + kMinute, {"12:00:00", "12:00:10", "12:00:20", "12:00:30",
                                                  "12:00:40", "12:00:50", "12:01:00"}},
      {TAxisScale::Log10, 3, 4500, {"10⁰", "10¹", "10²", "10³", "10⁴"}},
      {TAxisScale::Log10, 0.02, 0.5, {"10⁻²", "10⁻¹", "10⁰"}},
  };
  for (const auto& c : cases) {
    // The low end is printed to tell apart cases that share a scale.
    EXPECT_EQ(labels(TChartAxis(c.scale, c.low, c.high, 0, 100)), c.labels) << c.low;
  }
}

TEST(ChartAxisTest, MapsTheRangeOntoThePixelsAndClipsLogZeros) {
  // Value 0 lies at pixel 200 and value 100 at pixel 20, so pixels fall as values rise: 50 maps to
  // 200 + (20 - 200) * 0.5 = 110.
  const TChartAxis linear(TAxisScale::Linear, 0, 100, 200, 20);
  EXPECT_DOUBLE_EQ(linear.pixel(0), 200);
  EXPECT_DOUBLE_EQ(linear.pixel(50), 110);
  EXPECT_DOUBLE_EQ(linear.pixel(100), 20);
  const TChartAxis log(TAxisScale::Log10, 1, 1000, 300, 0);
  // 10 is one decade of the three from 1 to 1000, so it maps to 300 - 300 / 3 = 200.
  EXPECT_DOUBLE_EQ(log.pixel(10), 200);
  // Zero and values below the low end both land on the low end's pixel instead of giving a
  // non-finite log.
  EXPECT_DOUBLE_EQ(log.pixel(0), 300);
  EXPECT_DOUBLE_EQ(log.pixel(0.001), 300);
  const TChartAxis toData(TAxisScale::LinearToData, 0, 1023, 0, 1023);
  EXPECT_DOUBLE_EQ(toData.pixel(1023), 1023);
  // A NaN range falls back to labels from 0.0 to 1.0.
  const TChartAxis unknown(TAxisScale::Linear, NAN, NAN, 0, 10);
  EXPECT_EQ(labels(unknown).front(), "0.0");
  EXPECT_EQ(labels(unknown).back(), "1.0");
}

// Ranges a data file can bring: beyond the double range when subtracted,
// narrower than the smallest step, no calendar dates. Each gives an axis with
// a bounded number of ticks and finite pixels over its range.
TEST(ChartAxisTest, AnyRangeGivesFewTicksAndFinitePixels) {
  const struct {
    TAxisScale scale;
    double low, high;
  } cases[] = {
      {TAxisScale::Linear, -1.7e308, 1.7e308}, {TAxisScale::Linear, 1e308, 1.7e308},
      {TAxisScale::Linear, 5e-324, 5e-324},    {TAxisScale::Linear, 0, 5e-324},
      {TAxisScale::Linear, 1e17, 1e17 + 16},   {TAxisScale::Linear, 7, 3},
      {TAxisScale::Time, 1.2e300, 1.2e300},    {TAxisScale::Time, -1e300, 1e300},
      {TAxisScale::Time, 3e6, 3e6},            {TAxisScale::Log10, 1e-320, 1.7e308},
      {TAxisScale::Linear, -INFINITY, NAN},
  };
  for (const auto& c : cases) {
    const TChartAxis axis(c.scale, c.low, c.high, 0, 100);
    const std::vector<TAxisTick> ticks = axis.ticks();
    // At most 1001 ticks, whatever the range.
    EXPECT_LE(ticks.size(), 1001u) << c.low << " " << c.high;
    for (const TAxisTick& tick : ticks) {
      EXPECT_TRUE(std::isfinite(axis.pixel(tick.value))) << c.low << " " << c.high;
    }
    // Uses a value inside the range, or 0 when the range is reversed or its low end is not finite.
    const double inside = c.low <= c.high && std::isfinite(c.low) ? c.low : 0;
    // Time axes are checked only at their ticks.
    if (c.scale != TAxisScale::Time) {
      EXPECT_TRUE(std::isfinite(axis.pixel(inside))) << c.low << " " << c.high;
    }
  }
}

// Collects the points attribute of each series polyline in document order. Each search restarts
// one character past the last match.
std::vector<std::string> polylines(const std::string& svg) {
  std::vector<std::string> points;
  const std::string start = "<polyline class=\"series\" points=\"";
  for (size_t at = svg.find(start); at != std::string::npos; at = svg.find(start, at + 1)) {
    const size_t from = at + start.size();
    points.push_back(svg.substr(from, svg.find('"', from) - from));
  }
  return points;
}

// Counts the whitespace-separated "x,y" pairs.
size_t pointCount(const std::string& points) {
  std::istringstream stream(points);
  size_t count = 0;
  for (std::string point; stream >> point;) ++count;
  return count;
}

// A chart with linear axes: x runs from 0 to xHigh and y from yLow to yHigh.
const TSvgChart chartOf(double xHigh, double yLow, double yHigh) {
  return TSvgChart("Count rate", 1000, 230, {TAxisScale::Linear, 0, xHigh, "time"},
                   {TAxisScale::Linear, yLow, yHigh, "count rate (cps)"});
}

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
  // 100000 points are thinned to at most 4000. The one spike at y = 1000 must survive the
  // thinning: 1000 is the top of y, which lies at pixel 34.0.
  EXPECT_LE(pointCount(lines[0]), 4000u);
  EXPECT_NE(lines[0].find(",34.0 "), std::string::npos) << "the spike reaches the plot's top";
}

TEST(SvgChartTest, BreaksTheLineAtValuesThatAreNotFinite) {
  const std::vector<double> xs = {0, 1, 2, 3, NAN, 5, 6, 7, 8};
  const std::vector<double> ys = {1, 2, NAN, 4, 5, 6, INFINITY, 8, 9};
  std::string svg;
  // The finite runs are indices 0-1, 3, 5 and 7-8. NaN or infinity in either coordinate ends a
  // run, which gives four lines.
  chartOf(8, 0, 10).series(svg, xs, ys);
  const std::vector<std::string> lines = polylines(svg);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(pointCount(lines[0]), 2u);
  EXPECT_EQ(pointCount(lines[1]), 2u) << "a lone point is drawn as a dot";
  EXPECT_EQ(pointCount(lines[2]), 2u);
  EXPECT_EQ(pointCount(lines[3]), 2u);
}

// Once, a point whose pixel came out as NaN stopped the walk over pixel
// columns: the chart looped for ever and read before its vector.
TEST(SvgChartTest, LeavesOutAndCountsPointsBeyondTheAxesAndEnds) {
  const TSvgChart chart("Count rate", 1000, 230, {TAxisScale::Time, 43831.5, 43831.6, "time (UTC)"},
                        {TAxisScale::Linear, 0, 10, "count rate (cps)"});
  const std::vector<double> xs = {1.2e300, 43831.51, 43831.52, -1.7e308, 43831.53, NAN, 1e300};
  const std::vector<double> ys = {1, 2, 3, 4, 1e308, 5, 6};
  std::string svg;
  // The count is 4: x at 1.2e300, -1.7e308 and 1e300, and y at 1e308. The NaN x breaks the line
  // but is not counted. Only 43831.51 and 43831.52 remain drawn.
  EXPECT_EQ(chart.series(svg, xs, ys), 4u);
  const std::vector<std::string> lines = polylines(svg);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(pointCount(lines[0]), 2u);
  EXPECT_EQ(svg.find("nan"), std::string::npos);
  std::string absurd;
  // Zero-width axes at values too large to widen. Both points are counted, and the SVG must still
  // hold no NaN.
  const TSvgChart nowhere("Count rate", 1000, 230, {TAxisScale::Time, 1.2e300, 1.2e300, "time (UTC)"},
                          {TAxisScale::Linear, 1, 1, "count rate (cps)"});
  nowhere.begin(absurd);
  nowhere.band(absurd, 1.2e300, INFINITY);
  EXPECT_EQ(nowhere.series(absurd, {1.2e300, 1.2e300}, {1, 1}), 2u);
  nowhere.end(absurd);
  EXPECT_EQ(absurd.find("nan"), std::string::npos);
}

TEST(SvgChartTest, ClipsBandsAndMarksToThePlot) {
  const TSvgChart chart = chartOf(100, 0, 10);
  std::string svg;
  chart.begin(svg);
  chart.band(svg, -50, 10);
  chart.topMarks(svg, {-1, 50, 101});
  chart.end(svg);
  // The band starts at -50, and it is clipped to the plot's left edge at x = 84.0.
  EXPECT_NE(svg.find("<rect class=\"band\" x=\"84.0\""), std::string::npos);
  // The plot runs from 84 to 976, so mark 50 lies at 84 + (976 - 84) * 0.5 = 530. Marks -1 and 101
  // fall outside and are left out.
  EXPECT_NE(svg.find("<path class=\"mark-tick\" d=\"M530.0,34.0 v10.0\"/>"), std::string::npos);
  EXPECT_NE(svg.find(">count rate (cps)</text>"), std::string::npos);
  // end closes the document, and nothing follows it.
  EXPECT_EQ(svg.rfind("</svg>"), svg.size() - 6);
}

}  // namespace
}  // namespace ostra
