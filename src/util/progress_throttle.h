#ifndef OSTRA_UTIL_PROGRESS_THROTTLE_H_
#define OSTRA_UTIL_PROGRESS_THROTTLE_H_

// Limits progress reports to about ten a second, so that a file of many short
// lines does not flood the console. Construction counts as a delivery.

#include <chrono>

namespace ostra {

class ProgressThrottle {
 public:
  ProgressThrottle() : last_(std::chrono::steady_clock::now()) {}

  // True, and the moment remembered, when `progress` is exactly 1 or more
  // than 100 ms have passed since the last delivery.
  bool admit(float progress) {
    const auto now = std::chrono::steady_clock::now();
    if (progress != 1.0f && now - last_ <= std::chrono::milliseconds(100)) return false;
    last_ = now;
    return true;
  }

 private:
  std::chrono::steady_clock::time_point last_;
};

}  // namespace ostra

#endif  // OSTRA_UTIL_PROGRESS_THROTTLE_H_
