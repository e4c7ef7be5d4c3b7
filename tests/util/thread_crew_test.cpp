#include "util/thread_crew.h"

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ostra {
namespace {

// Every run gives each part its own slot; the runs follow one another, and
// the crew's threads keep serving run after run.
TEST(TThreadCrew, RunsEveryPartOfEveryRun) {
  for (const int32_t threads : {0, 1, 2, 5}) {
    SCOPED_TRACE(threads);
    TThreadCrew crew(threads);
    ASSERT_EQ(crew.parts(), static_cast<size_t>(threads < 1 ? 1 : threads));
    std::vector<int> visits(crew.parts(), 0);
    for (int run = 0; run < 2000; ++run) {
      crew.run([&visits](size_t part) { ++visits[part]; });
    }
    for (const int count : visits) EXPECT_EQ(count, 2000);
  }
}

// A failing part does not stop the others; the earliest part's error passes
// on, and the crew serves the next run.
TEST(TThreadCrew, PassesOnTheEarliestPartsError) {
  TThreadCrew crew(4);
  std::atomic<int> ran{0};
  try {
    crew.run([&ran](size_t part) {
      ++ran;
      if (part >= 2) throw std::runtime_error("part " + std::to_string(part));
    });
    FAIL() << "no error passed on";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "part 2");
  }
  EXPECT_EQ(ran.load(), 4);
  ran = 0;
  crew.run([&ran](size_t) { ++ran; });
  EXPECT_EQ(ran.load(), 4);
}

}  // namespace
}  // namespace ostra
