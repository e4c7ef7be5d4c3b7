#ifndef OSTRA_TESTS_UTIL_SPREAD_H_
#define OSTRA_TESTS_UTIL_SPREAD_H_

// The running mean and plain (not robust) standard deviation of the values
// added: how the statistical tests judge many draws of a fit.

#include <algorithm>
#include <cmath>

namespace ostra {
namespace testing {

struct Spread {
  double sum = 0, squares = 0;
  int count = 0;
  void add(double x) {
    sum += x;
    squares += x * x;
    ++count;
  }
  double mean() const { return sum / count; }
  double sd() const { return std::sqrt(std::max(0.0, squares / count - mean() * mean())); }
};

}  // namespace testing
}  // namespace ostra

#endif  // OSTRA_TESTS_UTIL_SPREAD_H_
