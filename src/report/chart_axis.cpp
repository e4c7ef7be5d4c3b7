#include "report/chart_axis.h"

#include <cmath>
#include <cstdlib>

#include "report/html_text.h"
#include "util/date_time.h"

namespace ostra {

namespace {

constexpr double kSecondsPerDay = 86400;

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
  static const double kSteps[] = {1,    2,    5,    10,   15,    30,    60,    120,   300,
                                  600,  900,  1800, 3600, 7200,  10800, 14400, 21600, 43200,
                                  86400};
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
    : scale_(scale), low_(low), high_(high), pixelLow_(pixelLow), pixelHigh_(pixelHigh) {
  if (!usableRange()) setDefaultRange();
  widen();
  // Whatever a range brings (a span of 1e-320, say), the axis ends up drawable.
  if (!(std::isfinite(step_) && step_ > 0 && high_ > low_ && std::isfinite(low_) && std::isfinite(high_))) {
    setDefaultRange();
    widen();
  }
}

bool TChartAxis::usableRange() const {
  if (!(std::isfinite(low_) && std::isfinite(high_) && low_ <= high_)) return false;
  return scale_ != TAxisScale::Time || (isCalendarDate(low_) && isCalendarDate(high_));
}

void TChartAxis::setDefaultRange() {
  low_ = scale_ == TAxisScale::Log10 ? 1 : 0;
  high_ = scale_ == TAxisScale::Log10 ? 10 : 1;
}

void TChartAxis::widen() {
  switch (scale_) {
    case TAxisScale::Linear: widenLinear(); break;
    case TAxisScale::Log10: widenLog(); break;
    case TAxisScale::Time: widenTime(); break;
  }
}

void TChartAxis::widenLinear() {
  if (high_ <= low_) {
    const double pad = low_ == 0 ? 1 : std::fabs(low_) * 0.05;
    low_ -= pad;
    high_ += pad;
  }
  step_ = roundStep(halfSpan(low_, high_) / 3);
  // Round ends beyond the largest double keep the range's own ends.
  const double roundLow = std::floor(low_ / step_ + 1e-9) * step_;
  const double roundHigh = std::ceil(high_ / step_ - 1e-9) * step_;
  if (std::isfinite(roundLow)) low_ = roundLow;
  if (std::isfinite(roundHigh)) high_ = roundHigh;
}

void TChartAxis::widenLog() {
  low_ = std::floor(std::log10(low_ > 0 ? low_ : 1));
  high_ = std::ceil(std::log10(high_ > 0 ? high_ : 10));
  if (high_ <= low_) high_ = low_ + 1;
}

void TChartAxis::widenTime() {
  if (high_ <= low_) {
    low_ -= 30 / kSecondsPerDay;
    high_ = low_ + 60 / kSecondsPerDay;
  }
  step_ = clockStep((high_ - low_) * kSecondsPerDay);
}

double TChartAxis::position(double value) const {
  if (scale_ != TAxisScale::Log10) return value;
  return value > 0 ? std::log10(value) : low_;
}

double TChartAxis::pixel(double value) const {
  const double at = position(value);
  double fraction = std::isfinite(high_ - low_) && std::isfinite(at - low_)
                        ? (at - low_) / (high_ - low_)
                        : (at / 2 - low_ / 2) / halfSpan(low_, high_);
  if (scale_ == TAxisScale::Log10 && fraction < 0) fraction = 0;
  return pixelLow_ + fraction * (pixelHigh_ - pixelLow_);
}

std::vector<TAxisTick> TChartAxis::ticks() const {
  switch (scale_) {
    case TAxisScale::Linear: return linearTicks();
    case TAxisScale::Time: return timeTicks();
    case TAxisScale::Log10: return logTicks();
  }
  return {};
}

std::vector<TAxisTick> TChartAxis::linearTicks() const {
  // Enough decimals for the step: 0.25 needs two, 0.2 one.
  int decimals = 0;
  while (decimals < 12 && std::fabs(std::round(step_ * std::pow(10, decimals)) -
                                    step_ * std::pow(10, decimals)) > 1e-6) {
    ++decimals;
  }
  std::vector<TAxisTick> ticks;
  const long count = tickSteps(halfSpan(low_, high_) / step_ * 2);
  for (long i = 0; i <= count; ++i) {
    TAxisTick tick{low_ + i * step_, {}};
    if (!std::isfinite(tick.value)) break;  // a range that reaches the largest double
    if (std::fabs(tick.value) < step_ * 1e-9) tick.value = 0;  // no "-0"
    appendGroupedFixed(tick.label, tick.value, decimals);
    ticks.push_back(std::move(tick));
  }
  return ticks;
}

std::vector<TAxisTick> TChartAxis::timeTicks() const {
  const double stepDays = step_ / kSecondsPerDay;
  const size_t clockLength = step_ < 60 ? 8 : 5;
  std::vector<TAxisTick> ticks;
  const double first = std::ceil(low_ / stepDays - 1e-9);
  for (long i = 0; i <= kMostTickSteps; ++i) {
    const double n = first + static_cast<double>(i);
    if (!(n * stepDays <= high_ + 1e-12)) break;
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
  const long count = tickSteps(high_ - low_);
  for (long i = 0; i <= count; ++i) {
    const double decade = low_ + static_cast<double>(i);
    if (decade > 308) break;  // 10^309 is beyond the largest double
    ticks.push_back({std::pow(10, decade), "10" + superscript(static_cast<int>(decade))});
  }
  return ticks;
}

}  // namespace ostra
