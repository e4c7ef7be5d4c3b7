#include "util/progress_throttle.h"

#include <chrono>

#include <gtest/gtest.h>

#include "util/manual_clock.h"

namespace ostra {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using testing_support::TManualClock;

TEST(TProgressThrottle, DropsReportsWithinATenthOfASecondExceptCompletion) {
  TManualClock clock;
  TProgressThrottle throttle(clock);
  EXPECT_FALSE(throttle.admit(0.0f));  // construction counts as a delivery
  EXPECT_TRUE(throttle.admit(1.0f));
  EXPECT_FALSE(throttle.admit(0.5f));
  clock.advance(milliseconds(120));
  EXPECT_TRUE(throttle.admit(0.5f));
  EXPECT_FALSE(throttle.admit(0.6f));
  EXPECT_TRUE(throttle.admit(1.0f));
}

TEST(TProgressThrottle, WaitsMoreThanATenthOfASecondFromTheLastDelivery) {
  TManualClock clock;
  clock.advance(std::chrono::seconds(5));  // only differences between readings count
  TProgressThrottle throttle(clock);
  clock.advance(milliseconds(100));
  EXPECT_FALSE(throttle.admit(0.1f));  // exactly a tenth is not more
  clock.advance(nanoseconds(1));
  EXPECT_TRUE(throttle.admit(0.1f));  // the dropped report did not restart the wait
  clock.advance(milliseconds(100));
  EXPECT_FALSE(throttle.admit(0.2f));  // counted from that delivery, not from construction
  clock.advance(milliseconds(50));
  EXPECT_TRUE(throttle.admit(0.2f));
  clock.advance(milliseconds(60));
  EXPECT_TRUE(throttle.admit(1.0f));
  clock.advance(milliseconds(60));
  EXPECT_FALSE(throttle.admit(0.3f));  // 120 ms after the last 0.2, but 60 after completion
  clock.advance(milliseconds(41));
  EXPECT_TRUE(throttle.admit(0.3f));
}

TEST(Clock, TheRealOneIsTheSteadyClockAndStaysTheSame) {
  const auto before = std::chrono::steady_clock::now();
  const TClock::TimePoint reading = TClock::real().now();
  const auto after = std::chrono::steady_clock::now();
  EXPECT_LE(before, reading);
  EXPECT_LE(reading, after);
  EXPECT_EQ(&TClock::real(), &TClock::real());
}

}  // namespace
}  // namespace ostra
