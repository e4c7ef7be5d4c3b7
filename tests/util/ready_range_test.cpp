#include "util/ready_range.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace ostra {
namespace {

TEST(ReadyRange, HandsOutReadyItemsInOrderAndNoneBeyond) {
  TReadyRange range(10, 4);
  range.release(3);
  TReadyRange::Piece piece = range.take();
  EXPECT_EQ(piece.first, 0u);
  EXPECT_EQ(piece.end, 3u);  // a piece stops at the ready items
  range.release(2);          // going back changes nothing
  range.release(100);        // beyond the count: all of it
  piece = range.take();
  EXPECT_EQ(piece.first, 3u);
  EXPECT_EQ(piece.end, 7u);
  piece = range.take();
  EXPECT_EQ(piece.first, 7u);
  EXPECT_EQ(piece.end, 10u);
  EXPECT_TRUE(range.take().empty());
  EXPECT_EQ(range.handedOut(), 10u);
  EXPECT_TRUE(TReadyRange(0, 4).take().empty());
}

// Takers that wait for items made ready one by one get each item once, and
// those still waiting when the producer gives up are let go.
TEST(ReadyRange, TakersWaitForTheProducerAndAreLetGo) {
  for (const bool abandoned : {false, true}) {
    SCOPED_TRACE(abandoned);
    constexpr size_t kCount = 5000;
    TReadyRange range(kCount, 7);
    std::vector<std::atomic<int>> taken(kCount);
    std::vector<std::thread> takers;
    for (int t = 0; t < 3; ++t) {
      takers.emplace_back([&] {
        for (TReadyRange::Piece piece = range.take(); !piece.empty(); piece = range.take()) {
          for (size_t i = piece.first; i < piece.end; ++i) ++taken[i];
        }
      });
    }
    const size_t last = abandoned ? kCount / 2 : kCount;
    for (size_t ready = 1; ready <= last; ready += 3) range.release(ready);
    range.release(last);
    if (abandoned) range.abandon();
    for (std::thread& taker : takers) taker.join();
    const size_t handed = range.handedOut();
    EXPECT_LE(handed, last);
    if (!abandoned) {
      EXPECT_EQ(handed, kCount);
    }
    for (size_t i = 0; i < kCount; ++i) ASSERT_EQ(taken[i].load(), i < handed ? 1 : 0) << i;
  }
}

}  // namespace
}  // namespace ostra
