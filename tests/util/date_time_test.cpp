/*
 * Tests conversion between Unix milliseconds and TDateTime, a day count whose whole part is the
 * day and whose fraction is the time of day, with Unix time zero at day 25569. Cases cover exact
 * points on both sides of the scale's origin, round trips of milliseconds, rounding of fractions,
 * ISO texts and the local clock.
 */
#include "util/date_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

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
  // Round trips hold for survey-sized stamps and for stamps just around Unix time zero and the day
  // scale's origin.
  for (int64_t ms : {int64_t{1686729601003}, int64_t{1686729601999}, int64_t{-1}, int64_t{1}, int64_t{-2209161599999}}) {
    EXPECT_EQ(timestampToUnixMs(timestampFromUnixMs(static_cast<double>(ms))), ms) << ms;
  }
}

// 2^-12 days are exactly 21093.75 ms.
TEST(DateTime, FractionsOfAMillisecondRoundToTheNearest) {
  // 2^-12 of 86400000 ms is 21093.75 ms, which rounds to 21094; the negative value rounds to
  // -21094.
  const double quarter = std::ldexp(1.0, -12);
  EXPECT_EQ(timestampToUnixMs(25569 + quarter), 21094);
  EXPECT_EQ(timestampToUnixMs(25569 - quarter), -21094);
  // The other direction keeps the fraction of a millisecond.
  EXPECT_EQ(timestampFromUnixMs(21093.75), 25569 + quarter);  // a GPS date keeps its fraction
}

TEST(DateTime, IsoTextsOfTimeStamps) {
  struct Case {
    double milliseconds;
    const char* withMilliseconds;
    const char* withoutMilliseconds;
  };
  const Case cases[] = {
      {0, "1970-01-01T00:00:00.000Z", "1970-01-01T00:00:00Z"},
      {-1, "1969-12-31T23:59:59.999Z", "1969-12-31T23:59:59Z"},  // seconds are cut, not rounded
      {1686729601003, "2023-06-14T08:00:01.003Z", "2023-06-14T08:00:01Z"},
      {951782400000, "2000-02-29T00:00:00.000Z", "2000-02-29T00:00:00Z"},
      {-2209161600000, "1899-12-30T00:00:00.000Z", "1899-12-30T00:00:00Z"},
      // Time stamps beyond the 64-bit millisecond range are clamped to it.
      {1e30, "292278994-08-17T07:12:55.807Z", "292278994-08-17T07:12:55Z"},
      {-1e30, "-292275055-05-16T16:47:04.192Z", "-292275055-05-16T16:47:04Z"},
  };
  for (const Case& c : cases) {
    std::string with;
    std::string without;
    // Texts are made from the day scale, so each case first converts its milliseconds.
    appendIsoDateTime(with, timestampFromUnixMs(c.milliseconds), true);
    appendIsoDateTime(without, timestampFromUnixMs(c.milliseconds), false);
    EXPECT_EQ(with, c.withMilliseconds) << c.milliseconds;
    EXPECT_EQ(without, c.withoutMilliseconds) << c.milliseconds;
  }
}

TEST(DateTime, LocalNowIsTheSameMomentOnBothScales) {
  const int64_t utc =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  const int64_t local = localNowUnixMs();
  // Local time lies at most 15 hours from UTC in any time zone.
  EXPECT_LE(std::llabs(local - utc), int64_t{15} * 3600 * 1000);  // any time zone
  // The two calls are made one after the other, so up to a second apart is allowed.
  EXPECT_LE(std::llabs(timestampToUnixMs(localNow()) - local), 1000);
}

}  // namespace
}  // namespace ostra
