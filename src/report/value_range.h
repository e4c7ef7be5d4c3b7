#ifndef OSTRA_REPORT_VALUE_RANGE_H_
#define OSTRA_REPORT_VALUE_RANGE_H_

// The range of a report's values, which may hold NaN for "no value" and the
// infinities a broken line can bring.

#include <utility>
#include <vector>

namespace ostra {

// Widens [low, high] (NaN for both while empty) to take `value`; a value
// that is not finite leaves it as it is.
void widenRange(double value, double& low, double& high);

// The smallest and largest finite value; NaN for both when there is none.
std::pair<double, double> finiteRange(const std::vector<double>& values);
// The same of the values above zero, as a logarithmic axis takes them.
std::pair<double, double> positiveRange(const std::vector<double>& values);

}  // namespace ostra

#endif  // OSTRA_REPORT_VALUE_RANGE_H_
