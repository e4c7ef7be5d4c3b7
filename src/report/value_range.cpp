#include "report/value_range.h"

#include <algorithm>
#include <cmath>

namespace ostra {

std::pair<double, double> finiteRange(const std::vector<double>& values) {
  double low = NAN, high = NAN;
  for (double value : values) {
    if (!std::isfinite(value)) continue;
    low = std::isnan(low) ? value : std::min(low, value);
    high = std::isnan(high) ? value : std::max(high, value);
  }
  return {low, high};
}

}  // namespace ostra
