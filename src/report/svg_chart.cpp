/*
 * Draws one chart as SVG text. The constructor maps x values onto pixels from kLeft to width −
 * kRight, and y values from height − kBottom up to kTop, so larger values sit higher. `begin`
 * writes the svg element, the title, the plot frame and both axes. Callers then add bands, top
 * marks and series, and `end` closes the element, so `begin` must come first and `end` last. A
 * series leaves out points outside the plot, breaking its line there and counting them, and thins
 * each pixel column to at most four points.
 */
#include "report/svg_chart.h"

#include <algorithm>
#include <cmath>

#include "report/html_text.h"
#include "util/number_text.h"

namespace ostra {

namespace {

// Room around the plot for the title, the tick labels and the axis titles.
constexpr int kLeft = 84;
constexpr int kRight = 24;
constexpr int kTop = 34;
constexpr int kBottom = 48;
constexpr double kTickLength = 5;
constexpr double kMarkLength = 10;

void appendPixel(std::string& out, double pixel) { appendFixed(out, pixel, 1); }

void appendPoint(std::string& out, double x, double y) {
  appendPixel(out, x);
  out += ',';
  appendPixel(out, y);
  out += ' ';
}

void appendText(std::string& out, const char* cssClass, double x, double y, const char* anchor,
                const std::string& text) {
  out += "<text class=\"";
  out += cssClass;
  out += "\" x=\"";
  appendPixel(out, x);
  out += "\" y=\"";
  appendPixel(out, y);
  out += "\" text-anchor=\"";
  out += anchor;
  out += "\">";
  appendHtmlEscaped(out, text);
  out += "</text>";
}

}  // namespace

// The y axis maps its low value to the bottom pixel, so pixelLow is greater than pixelHigh on y.
TSvgChart::TSvgChart(std::string title, int width, int height, const TAxisSpec& x, const TAxisSpec& y)
    : _title(std::move(title)),
      _width(width),
      _height(height),
      _x(x.scale, x.low, x.high, kLeft, width - kRight),
      _y(y.scale, y.low, y.high, height - kBottom, kTop),
      _xTitle(x.title),
      _yTitle(y.title) {}

void TSvgChart::begin(std::string& out) const {
  out += "<svg class=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(_width) +
         "\" height=\"" + std::to_string(_height) + "\" viewBox=\"0 0 " + std::to_string(_width) + ' ' +
         std::to_string(_height) + "\">";
  // The title sits 12 px above the plot's top edge.
  appendText(out, "chart-title", kLeft, kTop - 12, "start", _title);
  out += "<rect class=\"plot\" x=\"" + std::to_string(kLeft) + "\" y=\"" + std::to_string(kTop) +
         "\" width=\"" + std::to_string(_width - kLeft - kRight) + "\" height=\"" +
         std::to_string(_height - kTop - kBottom) + "\"/>";
  xAxis(out);
  yAxis(out);
}

void TSvgChart::xAxis(std::string& out) const {
  // The grid runs from the plot's top down to `bottom`, and the ticks hang 5 px below it ("v5"
  // matches kTickLength). Gathering each set in its own string makes each set a single path
  // element.
  const double bottom = _y.pixelLow();
  std::string grid, ticks;
  for (const TAxisTick& tick : _x.ticks()) {
    const double x = _x.pixel(tick.value);
    grid += 'M';
    appendPoint(grid, x, _y.pixelHigh());
    grid += 'V';
    appendPixel(grid, bottom);
    ticks += 'M';
    appendPoint(ticks, x, bottom);
    ticks += "v5";
    appendText(out, "tick", x, bottom + kTickLength + 13, "middle", tick.label);
  }
  out += "<path class=\"grid\" d=\"" + grid + "\"/><path class=\"axis\" d=\"" + ticks + "\"/>";
  // The x axis title is centred under the plot, 8 px above the chart's lower edge.
  appendText(out, "axis-title", (_x.pixelLow() + _x.pixelHigh()) / 2, _height - 8, "middle", _xTitle);
}

void TSvgChart::yAxis(std::string& out) const {
  const double left = _x.pixelLow();
  std::string grid, ticks;
  for (const TAxisTick& tick : _y.ticks()) {
    const double y = _y.pixel(tick.value);
    grid += 'M';
    appendPoint(grid, left, y);
    grid += 'H';
    appendPixel(grid, _x.pixelHigh());
    ticks += 'M';
    appendPoint(ticks, left - kTickLength, y);
    ticks += "h5";
    appendText(out, "tick", left - kTickLength - 3, y + 4, "end", tick.label);
  }
  out += "<path class=\"grid\" d=\"" + grid + "\"/><path class=\"axis\" d=\"" + ticks + "\"/>";
  const double middle = (_y.pixelLow() + _y.pixelHigh()) / 2;
  // The y title is rotated a quarter turn about a point 16 px from the left edge at the plot's
  // vertical middle, so it reads from bottom to top.
  out += "<g transform=\"translate(16,";
  appendPixel(out, middle);
  out += ") rotate(-90)\">";
  appendText(out, "axis-title", 0, 0, "middle", _yTitle);
  out += "</g>";
}

double TSvgChart::clampX(double pixel) const { return std::clamp(pixel, _x.pixelLow(), _x.pixelHigh()); }

void TSvgChart::band(std::string& out, double from, double to) const {
  const double left = clampX(_x.pixel(from));
  const double right = clampX(_x.pixel(to));
  // A NaN end stays NaN through the clamp and skips the band.
  if (!(std::isfinite(left) && std::isfinite(right))) return;
  out += "<rect class=\"band\" x=\"";
  appendPixel(out, left);
  out += "\" y=\"";
  appendPixel(out, _y.pixelHigh());
  out += "\" width=\"";
  // Ends clamped to the same edge, or lying within one pixel, still draw a band 1 px wide.
  appendPixel(out, std::max(right - left, 1.0));
  out += "\" height=\"";
  appendPixel(out, _y.pixelLow() - _y.pixelHigh());
  out += "\"/>";
}

void TSvgChart::topMarks(std::string& out, const std::vector<double>& xs) const {
  std::string path;
  for (double value : xs) {
    const double x = _x.pixel(value);
    // The negated test also drops NaN pixels. Unlike inPlot, there is no pixel of slack here.
    if (!(x >= _x.pixelLow() && x <= _x.pixelHigh())) continue;
    path += 'M';
    appendPoint(path, x, _y.pixelHigh());
    path += 'v';
    appendPixel(path, kMarkLength);
  }
  if (!path.empty()) out += "<path class=\"mark-tick\" d=\"" + path + "\"/>";
}

size_t TSvgChart::series(std::string& out, const std::vector<double>& xs, const std::vector<double>& ys,
                         const char* cssClass) const {
  // Extra values in the longer vector are ignored.
  const size_t count = std::min(xs.size(), ys.size());
  std::vector<double> px(count);
  size_t leftOut = 0;
  for (size_t i = 0; i < count; ++i) {
    px[i] = _x.pixel(xs[i]);
    if (!inPlot(px[i], _y.pixel(ys[i]))) {
      // Only finite points count as left out; NaN values break the line without being counted.
      if (std::isfinite(xs[i]) && std::isfinite(ys[i])) ++leftOut;
      px[i] = NAN;  // breaks the line
    }
  }
  size_t i = 0;
  // Each run of finite pixels becomes its own polyline: pixels finite, NaN, finite, finite give
  // two polylines of one and two points.
  while (i < count) {
    while (i < count && std::isnan(px[i])) ++i;
    const size_t from = i;
    while (i < count && !std::isnan(px[i])) ++i;
    if (i > from) appendRun(out, px, ys, from, i, cssClass);
  }
  return leftOut;
}

bool TSvgChart::inPlot(double x, double y) const {
  // A pixel's width of slack, so that rounding never drops a point at an edge.
  const auto within = [](double pixel, double a, double b) {
    // min and max are needed because the y pixel range is reversed; NaN fails both comparisons.
    return pixel >= std::min(a, b) - 1 && pixel <= std::max(a, b) + 1;
  };
  return within(x, _x.pixelLow(), _x.pixelHigh()) && within(y, _y.pixelLow(), _y.pixelHigh());
}

void TSvgChart::appendRun(std::string& out, const std::vector<double>& px, const std::vector<double>& ys,
                          size_t from, size_t to, const char* cssClass) const {
  out += "<polyline class=\"";
  out += cssClass;
  out += "\" points=\"";
  size_t column = from;
  while (column < to) {
    // Every pixel is finite here, so each pass takes at least the point it starts at.
    const double columnPixel = std::floor(px[column]);
    size_t next = column + 1, lowest = column, highest = column;
    for (; next < to && std::floor(px[next]) == columnPixel; ++next) {
      if (ys[next] < ys[lowest]) lowest = next;
      if (ys[next] > ys[highest]) highest = next;
    }
    const size_t kept[] = {column, std::min(lowest, highest), std::max(lowest, highest), next - 1};
    for (size_t k = 0; k < 4; ++k) {
      if (k > 0 && kept[k] == kept[k - 1]) continue;
      appendPoint(out, px[kept[k]], _y.pixel(ys[kept[k]]));
    }
    column = next;
  }
  // A lone point would draw nothing; repeated, the round line cap shows it as a dot.
  if (to - from == 1) appendPoint(out, px[from], _y.pixel(ys[from]));
  // Removes the space after the last point; a run always has at least one point.
  out.pop_back();
  out += "\"/>";
}

void TSvgChart::end(std::string& out) const { out += "</svg>"; }

}  // namespace ostra
