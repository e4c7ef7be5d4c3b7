/*
 * Lets a report through after more than 100 ms on the clock, or whenever progress is exactly 1.
 */
#include "util/progress_throttle.h"

#include <chrono>

namespace ostra {

TProgressThrottle::TProgressThrottle(TClock& clock) : _clock(&clock), _last(clock.now()) {}

bool TProgressThrottle::admit(float progress) {
  const TClock::TimePoint now = _clock->now();
  if (progress != 1.0f && now - _last <= std::chrono::milliseconds(100)) return false;
  _last = now;
  return true;
}

}  // namespace ostra
