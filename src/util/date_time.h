#ifndef OSTRA_UTIL_DATE_TIME_H_
#define OSTRA_UTIL_DATE_TIME_H_

// Date-times on the two scales the system meets: TDateTime counts days since
// 1899-12-30 00:00, the fraction being the time of day (so 1970-01-01 00:00
// is day 25569, and days before 1899-12-30 are negative); Unix milliseconds
// count from 1970-01-01 00:00, as the data files' "vT" and GPS dates do.
// Neither scale carries a time zone: a converted value keeps the zone it
// had, and the local-time functions give the machine's wall clock on the
// same scales (UTC when the local zone is unknown).

#include <cstdint>
#include <string>

namespace ostra {

// Days since 1899-12-30 00:00.
using TDateTime = double;

constexpr TDateTime kUnixEpochDay = 25569;
constexpr int64_t kMillisecondsPerDay = 86400000;
constexpr double kSecondsPerDay = 86400;

// milliseconds / 86400000 + 25569 in doubles; fractions of a millisecond,
// and of a day, are kept.
TDateTime timestampFromUnixMs(double milliseconds);
// The nearest whole millisecond, half to even; clamped to the 64-bit range
// (NaN gives 0).
int64_t timestampToUnixMs(TDateTime timestamp);

// Appends "yyyy-mm-ddThh:nn:ssZ" of the time stamp taken to the nearest
// millisecond (timestampToUnixMs) and read as it stands, without a zone
// conversion; with `milliseconds`, "yyyy-mm-ddThh:nn:ss.zzzZ". The seconds
// of a time stamp without milliseconds are cut, not rounded, so that a text
// never names a later second than the millisecond text does.
void appendIsoDateTime(std::string& out, TDateTime timestamp, bool milliseconds);
// Whether the time stamp, taken to the nearest millisecond, falls within the
// years 1 to 9999: the dates that appendIsoDateTime's four-digit years name.
// A clock repaired from an absurd GPS date gives time stamps beyond them.
bool isCalendarDate(TDateTime timestamp);

// The local wall-clock time now, in Unix milliseconds and as a date-time.
int64_t localNowUnixMs();
TDateTime localNow();

}  // namespace ostra

#endif  // OSTRA_UTIL_DATE_TIME_H_
