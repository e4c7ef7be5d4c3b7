/*
 * Converts between day-count date-times and Unix milliseconds, formats a time stamp as ISO 8601
 * text and reads the local wall clock. Formatting first takes the time stamp to whole Unix
 * milliseconds. It then splits them into whole days and the millisecond of the day, and turns the
 * day count into a civil date with integer arithmetic alone, so no library date routine limits the
 * years it can print.
 */
#include "util/date_time.h"

#include <time.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace ostra {
namespace {

// Division rounding toward minus infinity, where C++ truncates toward zero: floorDiv(-1, 86400000)
// is -1, not 0.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

void appendDigits(std::string& out, int64_t value, int width) {
  if (value < 0) {
    out += '-';
    value = -value;
  }
  const std::string digits = std::to_string(value);
  // Pads to `width` with leading zeros, so year 5 becomes "0005"; a number with more digits is
  // kept whole.
  if (static_cast<int>(digits.size()) < width) out.append(width - digits.size(), '0');
  out += digits;
}

}  // namespace

// 0 ms gives 25569, and 43200000 ms (noon) gives 25569.5.
TDateTime timestampFromUnixMs(double milliseconds) { return milliseconds / kMillisecondsPerDay + kUnixEpochDay; }

int64_t timestampToUnixMs(TDateTime timestamp) {
  // nearbyint rounds in the current rounding mode, which is half to even by default.
  const double milliseconds = std::nearbyint((timestamp - kUnixEpochDay) * kMillisecondsPerDay);
  if (std::isnan(milliseconds)) return 0;
  // 2^63 is exactly representable; every double below it converts.
  constexpr double kLimit = 9223372036854775808.0;
  if (milliseconds >= kLimit) return std::numeric_limits<int64_t>::max();
  if (milliseconds < -kLimit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(milliseconds);
}

bool isCalendarDate(TDateTime timestamp) {
  constexpr int64_t kFirstMs = -62135596800000;  // 0001-01-01T00:00:00.000Z
  constexpr int64_t kEndMs = 253402300800000;    // 10000-01-01T00:00:00.000Z
  // Without this test a NaN, which timestampToUnixMs maps to 0, would pass as 1970.
  if (!std::isfinite(timestamp)) return false;
  const int64_t unixMs = timestampToUnixMs(timestamp);
  return unixMs >= kFirstMs && unixMs < kEndMs;
}

void appendIsoDateTime(std::string& out, TDateTime timestamp, bool milliseconds) {
  const int64_t unixMs = timestampToUnixMs(timestamp);
  const int64_t days = floorDiv(unixMs, kMillisecondsPerDay);
  // From the remainder, not from days * kMillisecondsPerDay, which leaves the
  // 64-bit range for the earliest time stamps.
  const int64_t remainder = unixMs % kMillisecondsPerDay;
  // unixMs -1 gives days -1 and remainder -1, so msOfDay is 86399999: 1969-12-31T23:59:59.999Z.
  const int64_t msOfDay = remainder < 0 ? remainder + kMillisecondsPerDay : remainder;
  const int64_t secondOfDay = msOfDay / 1000;
  // Civil date of a count of days since 1970-01-01 (proleptic Gregorian), by
  // eras of 400 years.
  const int64_t shifted = days + 719468;
  // Traced for unixMs 0: shifted is 719468, era 4, dayOfEra 135080, yearOfEra 369, dayOfYear 306,
  // monthIndex 10, day 1, month 1, and year 369 + 1600 + 1 = 1970.
  const int64_t era = floorDiv(shifted, 146097);
  const int64_t dayOfEra = shifted - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t monthIndex = (5 * dayOfYear + 2) / 153;  // 0 is March
  const int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  const int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  // Years here start in March (month index 0), so January and February belong to the next calendar
  // year.
  const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

  appendDigits(out, year, 4);
  out += '-';
  appendDigits(out, month, 2);
  out += '-';
  appendDigits(out, day, 2);
  out += 'T';
  appendDigits(out, secondOfDay / 3600, 2);
  out += ':';
  appendDigits(out, secondOfDay / 60 % 60, 2);
  out += ':';
  appendDigits(out, secondOfDay % 60, 2);
  if (milliseconds) {
    out += '.';
    appendDigits(out, msOfDay % 1000, 3);
  }
  out += 'Z';
}

int64_t localNowUnixMs() {
  using std::chrono::system_clock;
  const system_clock::time_point now = system_clock::now();
  const int64_t utc = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  const time_t seconds = system_clock::to_time_t(now);
  struct tm local = {};
  // If the local time cannot be read, UTC is returned. tm_gmtoff is in seconds east of UTC, so
  // 3600 adds 3600000 ms.
  if (localtime_r(&seconds, &local) == nullptr) return utc;
  return utc + static_cast<int64_t>(local.tm_gmtoff) * 1000;
}

TDateTime localNow() { return timestampFromUnixMs(static_cast<double>(localNowUnixMs())); }

}  // namespace ostra
