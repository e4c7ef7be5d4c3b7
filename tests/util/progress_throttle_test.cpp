#include "util/progress_throttle.h"

#include <thread>

#include <gtest/gtest.h>

namespace ostra {
namespace {

TEST(ProgressThrottle, DropsReportsWithinATenthOfASecondExceptCompletion) {
  ProgressThrottle throttle;
  EXPECT_FALSE(throttle.admit(0.0f));  // construction counts as a delivery
  EXPECT_TRUE(throttle.admit(1.0f));
  EXPECT_FALSE(throttle.admit(0.5f));
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  EXPECT_TRUE(throttle.admit(0.5f));
  EXPECT_FALSE(throttle.admit(0.6f));
  EXPECT_TRUE(throttle.admit(1.0f));
}

}  // namespace
}  // namespace ostra
