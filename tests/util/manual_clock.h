#ifndef OSTRA_TESTS_UTIL_MANUAL_CLOCK_H_
#define OSTRA_TESTS_UTIL_MANUAL_CLOCK_H_

// A clock for tests that stands still until the test advances it, so that
// paced behaviour is checked at exact moments and without waiting. It starts
// at the clock's epoch. Reading and advancing are atomic: a test may advance
// it while a worker thread reads it, or from that worker's own callbacks.

#include <atomic>

#include "util/clock.h"

namespace ostra {
namespace testing_support {

class TManualClock final : public TClock {
 public:
  TimePoint now() const override { return TimePoint(Duration(_ticks.load())); }

  // Moves the clock on by `step`, which must not be negative.
  void advance(Duration step) { _ticks.fetch_add(step.count()); }

 private:
  std::atomic<Duration::rep> _ticks{0};
};

}  // namespace testing_support
}  // namespace ostra

#endif  // OSTRA_TESTS_UTIL_MANUAL_CLOCK_H_
