#ifndef OSTRA_REPORT_VALUE_RANGE_H_
#define OSTRA_REPORT_VALUE_RANGE_H_

// The range of a report's values, which may hold NaN for "no value" and the
// infinities a broken line can bring.

#include <utility>
#include <vector>

namespace ostra {

// The smallest and largest finite value; NaN for both when there is none.
std::pair<double, double> finiteRange(const std::vector<double>& values);

}  // namespace ostra

#endif  // OSTRA_REPORT_VALUE_RANGE_H_
