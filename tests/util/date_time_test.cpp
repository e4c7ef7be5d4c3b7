#include "util/date_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace ostra {
namespace {

// Points that both scales hold exactly; the day scale is linear on both
// sides of its origin, fractions included.
TEST(DateTime, ExactPointsConvertBothWays) {
  struct Case {
    int64_t milliseconds;
    TDateTime days;
  };
  const Case cases[] = {
      {0, 25569},                  // 1970-01-01 00:00
      {86400000, 25570},           // a day later
      {43200000, 25569.5},         // noon
      {-21600000, 25568.75},       // 1969-12-31 18:00
      {-2209161600000, 0},         // 1899-12-30 00:00
      {-2209291200000, -1.5},      // 1899-12-28 12:00
      {4102444800000, 73051},      // 2100-01-01 00:00
  };
  for (const Case& c : cases) {
    EXPECT_EQ(timestampFromUnixMs(static_cast<double>(c.milliseconds)), c.days) << c.milliseconds;
    EXPECT_EQ(timestampToUnixMs(c.days), c.milliseconds) << c.days;
  }
}

TEST(DateTime, MillisecondsOfASurveySurviveTheDayScale) {
  for (int64_t ms : {int64_t{1686729601003}, int64_t{1686729601999}, int64_t{-1}, int64_t{1}, int64_t{-2209161599999}}) {
    EXPECT_EQ(timestampToUnixMs(timestampFromUnixMs(static_cast<double>(ms))), ms) << ms;
  }
}

// 2^-12 days are exactly 21093.75 ms.
TEST(DateTime, FractionsOfAMillisecondRoundToTheNearest) {
  const double quarter = std::ldexp(1.0, -12);
  EXPECT_EQ(timestampToUnixMs(25569 + quarter), 21094);
  EXPECT_EQ(timestampToUnixMs(25569 - quarter), -21094);
  EXPECT_EQ(timestampFromUnixMs(21093.75), 25569 + quarter);  // a GPS date keeps its fraction
}

TEST(DateTime, LocalNowIsTheSameMomentOnBothScales) {
  const int64_t utc =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  const int64_t local = localNowUnixMs();
  EXPECT_LE(std::llabs(local - utc), int64_t{15} * 3600 * 1000);  // any time zone
  EXPECT_LE(std::llabs(timestampToUnixMs(localNow()) - local), 1000);
}

}  // namespace
}  // namespace ostra
