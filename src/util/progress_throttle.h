#ifndef OSTRA_UTIL_PROGRESS_THROTTLE_H_
#define OSTRA_UTIL_PROGRESS_THROTTLE_H_

// Limits progress reports to about ten a second, so that a file of many short
// lines does not flood the console. Construction counts as a delivery. Time
// is read from a clock that the throttle does not own and that must outlive
// it; a throttle is used by one thread at a time.

#include "util/clock.h"

namespace ostra {

class TProgressThrottle {
 public:
  explicit TProgressThrottle(TClock& clock = TClock::real());

  // True, and the moment remembered, when `progress` is exactly 1 or more
  // than 100 ms have passed since the last delivery.
  bool admit(float progress);

 private:
  // A pointer rather than a reference, so that an owner can swap in a
  // throttle on another clock by assignment.
  TClock* _clock;
  TClock::TimePoint _last;
};

}  // namespace ostra

#endif  // OSTRA_UTIL_PROGRESS_THROTTLE_H_
