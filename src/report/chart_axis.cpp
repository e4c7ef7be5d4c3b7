#include "report/chart_axis.h"

#include <cmath>
#include <cstdlib>

#include "report/html_text.h"
#include "util/date_time.h"

namespace ostra {

namespace {


// 1, 2, 2.5 or 5 times a power of ten, the smallest at least `rough`.
double roundStep(double rough) {
  const double power = std::pow(10, std::floor(std::log10(rough)));
  for (double factor : {1.0, 2.0, 2.5, 5.0}) {
    if (factor * power >= rough * (1 - 1e-9)) return factor * power;
  }
  return 10 * power;
}

// The smallest clock step (seconds) giving at most ten ticks over `span`.
double clockStep(double spanSeconds) {
  static const double kSteps[] = {1,   2,    5,    10,   15,    30,    60,    120,   300,  600,
                                  900, 1800, 3600, 7200, 10800, 14400, 21600, 43200, 86400};
  for (double step : kSteps) {
    if (spanSeconds / step <= 10) return step;
  }
  return roundStep(spanSeconds / 10 / kSecondsPerDay) * kSecondsPerDay;
}

// The digits of `exponent` as UTF-8 superscripts: "⁻³", "¹²".
std::string superscript(int exponent) {
  static const char* const kDigits[] = {"⁰", "¹", "²", "³", "⁴", "⁵", "⁶", "⁷", "⁸", "⁹"};
  std::string text = exponent < 0 ? "⁻" : "";
  for (char digit : std::to_string(std::abs(exponent))) text += kDigits[digit - '0'];
  return text;
}

// (high - low) / 2, also where high - low leaves the double range.
double halfSpan(double low, double high) { return high / 2 - low / 2; }

// The number of steps between the first and the last tick, from a count
// computed in doubles: -1 (no tick) where it is not a sensible number, so that
// no range, however absurd, makes an axis write ticks without end.
constexpr long kMostTickSteps = 1000;

long tickSteps(double steps) {
  if (!(steps >= 0 && steps <= kMostTickSteps)) return -1;
  return std::lround(steps);
}

}  // namespace

TChartAxis::TChartAxis(TAxisScale scale, double low, double high, double pixelLow, double pixelHigh)
    : _scale(scale), _low(low), _high(high), _pixelLow(pixelLow), _pixelHigh(pixelHigh) {
  if (!usableRange()) setDefaultRange();
  widen();
  // Whatever a range brings (a span of 1e-320, say), the axis ends up drawable.
  if (!(std::isfinite(_step) && _step > 0 && _high > _low && std::isfinite(_low) && std::isfinite(_high))) {
    setDefaultRange();
    widen();
  }
}

bool TChartAxis::usableRange() const {
  if (!(std::isfinite(_low) && std::isfinite(_high) && _low <= _high)) return false;
  return _scale != TAxisScale::Time || (isCalendarDate(_low) && isCalendarDate(_high));
}

void TChartAxis::setDefaultRange() {
  _low = _scale == TAxisScale::Log10 ? 1 : 0;
  _high = _scale == TAxisScale::Log10 ? 10 : 1;
}

void TChartAxis::widen() {
  switch (_scale) {
    case TAxisScale::Linear:
      widenLinear(true);
      break;
    case TAxisScale::LinearToData:
      widenLinear(false);
      break;
    case TAxisScale::Log10:
      widenLog();
      break;
    case TAxisScale::Time:
      widenTime();
      break;
  }
}

void TChartAxis::widenLinear(bool roundEnds) {
  if (_high <= _low) {
    const double pad = _low == 0 ? 1 : std::fabs(_low) * 0.05;
    _low -= pad;
    _high += pad;
  }
  _step = roundStep(halfSpan(_low, _high) / 3);
  if (!roundEnds) return;
  // Round ends beyond the largest double keep the range's own ends.
  const double roundLow = std::floor(_low / _step + 1e-9) * _step;
  const double roundHigh = std::ceil(_high / _step - 1e-9) * _step;
  if (std::isfinite(roundLow)) _low = roundLow;
  if (std::isfinite(roundHigh)) _high = roundHigh;
}

void TChartAxis::widenLog() {
  _low = std::floor(std::log10(_low > 0 ? _low : 1));
  _high = std::ceil(std::log10(_high > 0 ? _high : 10));
  if (_high <= _low) _high = _low + 1;
}

void TChartAxis::widenTime() {
  if (_high <= _low) {
    _low -= 30 / kSecondsPerDay;
    _high = _low + 60 / kSecondsPerDay;
  }
  _step = clockStep((_high - _low) * kSecondsPerDay);
}

double TChartAxis::position(double value) const {
  if (_scale != TAxisScale::Log10) return value;
  return value > 0 ? std::log10(value) : _low;
}

double TChartAxis::pixel(double value) const {
  const double at = position(value);
  double fraction = std::isfinite(_high - _low) && std::isfinite(at - _low)
                        ? (at - _low) / (_high - _low)
                        : (at / 2 - _low / 2) / halfSpan(_low, _high);
  if (_scale == TAxisScale::Log10 && fraction < 0) fraction = 0;
  return _pixelLow + fraction * (_pixelHigh - _pixelLow);
}

std::vector<TAxisTick> TChartAxis::ticks() const {
  switch (_scale) {
    case TAxisScale::Linear:
    case TAxisScale::LinearToData:
      return linearTicks();
    case TAxisScale::Time:
      return timeTicks();
    case TAxisScale::Log10:
      return logTicks();
  }
  return {};
}

std::vector<TAxisTick> TChartAxis::linearTicks() const {
  // Enough decimals for the step: 0.25 needs two, 0.2 one.
  int decimals = 0;
  while (decimals < 12 &&
         std::fabs(std::round(_step * std::pow(10, decimals)) - _step * std::pow(10, decimals)) > 1e-6) {
    ++decimals;
  }
  std::vector<TAxisTick> ticks;
  // The first whole multiple of the step in the range: the low end itself
  // where the range was widened to the steps.
  double first = std::ceil(_low / _step - 1e-9) * _step;
  if (!std::isfinite(first)) first = _low;
  const long count = tickSteps(std::floor(halfSpan(first, _high) / _step * 2 + 1e-9));
  for (long i = 0; i <= count; ++i) {
    TAxisTick tick{first + i * _step, {}};
    if (!std::isfinite(tick.value)) break;                     // a range that reaches the largest double
    if (std::fabs(tick.value) < _step * 1e-9) tick.value = 0;  // no "-0"
    appendGroupedFixed(tick.label, tick.value, decimals);
    ticks.push_back(std::move(tick));
  }
  return ticks;
}

std::vector<TAxisTick> TChartAxis::timeTicks() const {
  const double stepDays = _step / kSecondsPerDay;
  const size_t clockLength = _step < 60 ? 8 : 5;
  std::vector<TAxisTick> ticks;
  const double first = std::ceil(_low / stepDays - 1e-9);
  for (long i = 0; i <= kMostTickSteps; ++i) {
    const double n = first + static_cast<double>(i);
    if (!(n * stepDays <= _high + 1e-12)) break;
    TAxisTick tick{n * stepDays, {}};
    std::string iso;
    appendIsoDateTime(iso, tick.value, false);
    tick.label = iso.substr(11, clockLength);
    ticks.push_back(std::move(tick));
  }
  return ticks;
}

std::vector<TAxisTick> TChartAxis::logTicks() const {
  std::vector<TAxisTick> ticks;
  const long count = tickSteps(_high - _low);
  for (long i = 0; i <= count; ++i) {
    const double decade = _low + static_cast<double>(i);
    if (decade > 308) break;  // 10^309 is beyond the largest double
    ticks.push_back({std::pow(10, decade), "10" + superscript(static_cast<int>(decade))});
  }
  return ticks;
}

}  // namespace ostra
