#include "util/date_time.h"

#include <time.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace ostra {

TDateTime timestampFromUnixMs(double milliseconds) { return milliseconds / kMillisecondsPerDay + kUnixEpochDay; }

int64_t timestampToUnixMs(TDateTime timestamp) {
  const double milliseconds = std::nearbyint((timestamp - kUnixEpochDay) * kMillisecondsPerDay);
  if (std::isnan(milliseconds)) return 0;
  // 2^63 is exactly representable; every double below it converts.
  constexpr double kLimit = 9223372036854775808.0;
  if (milliseconds >= kLimit) return std::numeric_limits<int64_t>::max();
  if (milliseconds < -kLimit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(milliseconds);
}

int64_t localNowUnixMs() {
  using std::chrono::system_clock;
  const system_clock::time_point now = system_clock::now();
  const int64_t utc = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  const time_t seconds = system_clock::to_time_t(now);
  struct tm local = {};
  if (localtime_r(&seconds, &local) == nullptr) return utc;
  return utc + static_cast<int64_t>(local.tm_gmtoff) * 1000;
}

TDateTime localNow() { return timestampFromUnixMs(static_cast<double>(localNowUnixMs())); }

}  // namespace ostra
