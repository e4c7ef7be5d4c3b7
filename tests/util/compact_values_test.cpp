/*
 * Tests TCompactValues, an array of floats that stores its values in the narrowest width holding
 * every one exactly: 8-, 16- or 32-bit whole counts, or full floats. Values given as floats or
 * counts choose the width, and setting a value that does not fit widens the array while keeping
 * the others. Each case checks the chosen width, the values read back, and text output matching
 * appendFixedList.
 */
#include "util/compact_values.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "util/number_text.h"

namespace ostra {
namespace {

using Width = TCompactValues::Width;

// Whatever width the values take, they read back and write as the floats given.
TEST(TCompactValues, TakesTheNarrowestWidthThatHoldsEveryValueExactly) {
  struct Case {
    const char* name;
    std::vector<float> values;
    Width width;
  };
  // 2^24 + 1 rounds to 2^24 as a float and is still a whole count. 2^32 lies past 32 bits, and
  // fractions, negatives and negative zero cannot be counts, so these fall back to floats.
  const Case cases[] = {
      {"counts of a short spectrum", {0, 1, 255}, Width::kCount8},
      {"counts", {0, 1, 256, 65535}, Width::kCount16},
      {"a channel of 70,000 counts", {3, 70000, 0}, Width::kCount32},
      {"2^24 + 1 as a float is 2^24", {16777217.0f, 1}, Width::kCount32},
      {"the largest float below 2^32", {4294967040.0f}, Width::kCount32},
      {"2^32", {4294967296.0f}, Width::kFloat},
      {"a fractional channel", {1, 2.5f, 3}, Width::kFloat},
      {"a negative count", {-1, 2}, Width::kFloat},
      {"negative zero", {1, -0.0f}, Width::kFloat},
      {"empty", {}, Width::kCount8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCompactValues values;
    values.assign(c.values.data(), static_cast<uint16_t>(c.values.size()));
    EXPECT_EQ(values.width(), c.width);
    std::vector<float> back(c.values.size());
    values.copyTo(back.data());
    for (size_t i = 0; i < back.size(); ++i) {
      EXPECT_EQ(back[i], c.values[i]);
      // Checked apart from equality, since -0.0 == 0.0 would hide a lost sign.
      EXPECT_EQ(std::signbit(back[i]), std::signbit(c.values[i]));
    }
    // Texts must match those of the original floats for each decimals setting, whatever width
    // stores them.
    for (int decimals : {-1, 0, 3}) {
      std::string expected;
      appendFixedList(expected, c.values.data(), c.values.size(), decimals, ";");
      std::string text;
      values.appendTexts(text, decimals, ";");
      EXPECT_EQ(text, expected) << decimals;
    }
  }
}

TEST(TCompactValues, CountsTakeTheWidthOfTheLargest) {
  const uint32_t counts[] = {3, 0, 7};
  for (const auto& [largest, width] : {std::pair{255u, Width::kCount8}, std::pair{256u, Width::kCount16},
                                       std::pair{65536u, Width::kCount32}}) {
    TCompactValues values;
    const uint32_t withLargest[] = {counts[0], largest, counts[2]};
    // The largest count is passed in and chooses the width: 255 fits 8 bits, 256 needs 16 and
    // 65536 needs 32.
    values.assignCounts(withLargest, 3, largest);
    EXPECT_EQ(values.width(), width) << largest;
    EXPECT_EQ(values.at(1), static_cast<float>(largest));
    EXPECT_EQ(values.at(2), 7.0f);
  }
}

TEST(TCompactValues, WidensForAValueThatDoesNotFitAndKeepsTheOthers) {
  const float counts[] = {7, 8, 9};
  TCompactValues values;
  values.assign(counts, 3);
  EXPECT_EQ(values.width(), Width::kCount8);
  values.set(1, 100000);
  EXPECT_EQ(values.width(), Width::kCount32);
  values.set(2, 0.5f);
  EXPECT_EQ(values.width(), Width::kFloat);
  // Resizing pads the new places with zero.
  values.resize(5);
  const float expected[] = {7, 100000, 0.5f, 0, 0};
  for (uint16_t i = 0; i < 5; ++i) EXPECT_EQ(values.at(i), expected[i]) << i;

  TCompactValues copy = values;
  // A copy compares equal until one of its values changes.
  EXPECT_TRUE(copy == values);
  copy.set(4, 1);
  EXPECT_FALSE(copy == values);
}

}  // namespace
}  // namespace ostra
