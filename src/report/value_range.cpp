/*
 * Keeps the lowest and highest finite value of a list, with NaN standing for an empty range so
 * that the first finite value sets both ends.
 */
#include "report/value_range.h"

#include <algorithm>
#include <cmath>

namespace ostra {

void widenRange(double value, double& low, double& high) {
  if (!std::isfinite(value)) return;
  low = std::isnan(low) ? value : std::min(low, value);
  high = std::isnan(high) ? value : std::max(high, value);
}

std::pair<double, double> finiteRange(const std::vector<double>& values) {
  double low = NAN, high = NAN;
  for (double value : values) widenRange(value, low, high);
  return {low, high};
}

std::pair<double, double> positiveRange(const std::vector<double>& values) {
  double low = NAN, high = NAN;
  for (double value : values) {
    // Zero, negatives and NaN all fail this test and are skipped.
    if (value > 0) widenRange(value, low, high);
  }
  return {low, high};
}

}  // namespace ostra
