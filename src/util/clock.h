#ifndef OSTRA_UTIL_CLOCK_H_
#define OSTRA_UTIL_CLOCK_H_

// The time source of everything that paces itself, such as the progress
// throttle. Production code reads the process's real clock; a test hands in a
// clock of its own that moves only when the test says so, so that behaviour
// over time is checked without waiting for it. A clock that several threads
// share must be safe to read from any of them.

#include <chrono>

namespace ostra {

class TClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;

  TClock() = default;
  TClock(const TClock&) = delete;
  TClock& operator=(const TClock&) = delete;
  virtual ~TClock() = default;

  // Monotonic: never less than an earlier reading of the same clock. Only
  // differences between readings mean anything.
  virtual TimePoint now() const = 0;

  // The process's clock, std::chrono::steady_clock. Thread-safe; it is never
  // destroyed, so that workers still running while the process ends can read
  // it.
  static TClock& real();
};

}  // namespace ostra

#endif  // OSTRA_UTIL_CLOCK_H_
