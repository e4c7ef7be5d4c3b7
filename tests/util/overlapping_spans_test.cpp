#include "util/overlapping_spans.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace ostra {
namespace {

using Pairs = std::vector<std::pair<size_t, size_t>>;

// Recordings that follow one another, even touching, share no time; a copy
// shares all of its own, and a long file shares with every one inside it.
TEST(OverlappingSpans, NamesThePairsThatShareTime) {
  struct Case {
    const char* name;
    std::vector<TTimeSpan> spans;
    Pairs pairs;
  };
  const Case cases[] = {
      {"one after another", {{0, 10}, {10, 20}, {25, 30}}, {}},
      {"a file and its copy, given last", {{0, 10}, {12, 20}, {0, 10}}, {{0, 2}}},
      {"a long file over two short ones", {{5, 8}, {12, 14}, {0, 30}}, {{0, 2}, {1, 2}}},
      {"files without time", {{NAN, NAN}, {0, 10}, {NAN, NAN}}, {}},
      {"a file of one instant inside another", {{0, 10}, {5, 5}}, {{0, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(overlappingSpans(c.spans, 100), c.pairs);
  }
}

// Thousands of files over one stretch name the first pairs, not millions.
TEST(OverlappingSpans, NamesAtMostTheGivenNumberOfPairs) {
  const std::vector<TTimeSpan> spans(5000, TTimeSpan{0, 10});
  const Pairs pairs = overlappingSpans(spans, 3);
  EXPECT_EQ(pairs, (Pairs{{0, 1}, {0, 2}, {0, 3}}));
}

}  // namespace
}  // namespace ostra
