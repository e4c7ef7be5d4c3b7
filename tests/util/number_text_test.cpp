#include "util/number_text.h"

#include <cfloat>
#include <cstdlib>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace ostra {
namespace {

struct GeneralCase {
  double value;
  const char* text;
};

// A float widened to double keeps its binary error, so 0.01f shows fifteen digits of that double,
// not 0.01; both zeros print as "0" with no sign.
TEST(GeneralNumberText, WritesWidenedFloatsWithFifteenDigits) {
  const GeneralCase cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {1.0f, "1"},
      {0.5f, "0.5"},
      {123456.0f, "123456"},
      {0.01f, "0.00999999977648258"},
      {0.001f, "0.00100000004749745"},
      {1e-7f, "1.0000000116861E-7"},
      {0.0001f, "9.99999974737875E-5"},
      {1e16f, "1.00000002725642E16"},
      {FLT_MAX, "3.40282346638529E38"},
      {-FLT_MAX, "-3.40282346638529E38"},
      {-2.5f, "-2.5"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatGeneral(c.value), c.text) << c.value;
}

// The range is judged after rounding to fifteen digits: 999999999999999.9 rounds to 1E15, so it is
// written in scientific form like 1e15 itself, while 0.00009999 falls below 0.0001. Exponents use
// a capital E with no plus sign and no leading zeros.
TEST(GeneralNumberText, SwitchesNotationAtTheLimitsAfterRounding) {
  const GeneralCase cases[] = {
      {0.0001, "0.0001"},
      {0.00009999, "9.999E-5"},
      {999999999999999.0, "999999999999999"},
      {1e15, "1E15"},
      // Rounds up to 1E15 at fifteen digits, so scientific.
      {999999999999999.9, "1E15"},
      {-12345.678, "-12345.678"},
      {1.5e-300, "1.5E-300"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatGeneral(c.value), c.text) << c.value;
}

// 1234567890123445 is exact in a double, and its digit 4 before the tied 5 tells ties away from
// zero (giving ...345) apart from ties to even (which would keep ...344).
TEST(GeneralNumberText, RoundsExactHalvesAwayFromZero) {
  // Sixteen exact digits ending in 5: a true tie at the fifteenth digit.
  EXPECT_EQ(formatGeneral(1234567890123445.0), "1.23456789012345E15");
  EXPECT_EQ(formatGeneral(-1234567890123445.0), "-1.23456789012345E15");
  EXPECT_EQ(formatGeneral(1234567890123455.0), "1.23456789012346E15");
  // Not a tie: the binary value lies below the half.
  EXPECT_EQ(formatGeneral(0.1234567890123445), "0.123456789012344");
}

struct FixedCase {
  double value;
  const char* pattern;
  const char* text;
};

// Each case rounds the stored binary value, not the decimal literal: 1.005 is stored just below,
// so it gives 1.00. The pattern "0." gives no decimal point, and the empty pattern gives general
// text.
TEST(PatternNumberText, RoundsOnTheExactBinaryValue) {
  const FixedCase cases[] = {
      {1.2345, "0.00", "1.23"},
      {1.2345, "0.", "1"},
      {2.5, "0.", "3"},
      {-2.5, "0.", "-3"},
      {0.5, "0", "1"},
      {0.125, "0.00", "0.13"},    // exact tie, away from zero
      {-0.125, "0.00", "-0.13"},
      {1.005, "0.00", "1.00"},    // binary value lies just below 1.005
      {99.5, "0.", "100"},
      {9.995, "0.00", "9.99"},    // binary value lies just below
      {0.9995, "0.000", "1.000"},  // binary value lies just above
      {1.0, "0.0", "1.0"},
      {0.0, "0.00", "0.00"},
      {-0.001, "0.00", "0.00"},   // no minus sign on a value that rounds to zero
      {-1.0, "0.00", "-1.00"},
      {1e20, "0.00", "100000000000000000000.00"},
      {static_cast<double>(1e-7f), "0.0000000", "0.0000001"},
      {1234567.0, "0.", "1234567"},
      {0.01f, "", "0.00999999977648258"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatPattern(c.value, c.pattern), c.text) << c.value << " with " << c.pattern;
  }
}

// The empty pattern counts as -1, unlike "0" and "0.", which both give zero decimals.
TEST(PatternNumberText, CountsDecimalsOfThePattern) {
  EXPECT_EQ(patternDecimals(""), -1);
  EXPECT_EQ(patternDecimals("0"), 0);
  EXPECT_EQ(patternDecimals("0."), 0);
  EXPECT_EQ(patternDecimals("0.00"), 2);
  EXPECT_EQ(patternDecimals("0.0000000"), 7);
}

// Thirty decimals of 0.1 show its exact binary expansion. -DBL_MAX at zero decimals is a minus
// sign plus 309 integer digits, 310 characters in all.
TEST(PatternNumberText, HandlesManyDecimals) {
  EXPECT_EQ(formatFixed(0.1, 30), "0.100000000000000005551115123126");
  EXPECT_EQ(formatFixed(1.0, 120), "1." + std::string(120, '0'));
  EXPECT_EQ(formatFixed(-DBL_MAX, 0).size(), 310u);
}

// The list appender must give the same text as appending each value with appendFixed and the
// delimiter between them, including the empty delimiter and after text already in the string. A
// count of zero appends nothing.
TEST(NumberText, ListsWriteEachValueAsItsOwnFixedText) {
  const float values[] = {0, 12, 4294967295.0f, 2.5f, -0.0f, -3, 7, 1e10f, 0.125f, 9};
  for (int decimals : {0, 1, 3}) {
    for (const char* delimiter : {",", "; ", ""}) {
      std::string expected = "x";
      for (size_t i = 0; i < std::size(values); ++i) {
        if (i > 0) expected += delimiter;
        appendFixed(expected, values[i], decimals);
      }
      std::string listed = "x";
      appendFixedList(listed, values, std::size(values), decimals, delimiter);
      EXPECT_EQ(listed, expected) << decimals << " '" << delimiter << "'";
    }
  }
  std::string empty;
  appendFixedList(empty, values, 0, 0, ",");
  EXPECT_EQ(empty, "");
}

TEST(NumberText, AppendsToExistingText) {
  std::string out = "v:";
  appendFixed(out, 2.5, 1);
  out += ',';
  appendGeneral(out, 0.25);
  EXPECT_EQ(out, "v:2.5,0.25");
}

// Table-driven digits must give exactly what the general formatter gives.
TEST(NumberText, CountListsWriteWhatFixedTextsWrite) {
  // These counts sit on each change in digit count and at the maxima of 16- and 32-bit values,
  // where digits produced from a table would most likely go wrong.
  const uint32_t counts[] = {0, 9, 10, 99, 100, 999, 1000, 9999, 10000, 65535, 99999999, 100000000,
                             4294967295u};
  for (int decimals : {-1, 0, 2}) {
    std::string expected;
    for (uint32_t count : counts) {
      if (!expected.empty()) expected += ", ";
      appendFixed(expected, count, decimals);
    }
    std::string text;
    appendCountList(text, counts, std::size(counts), decimals, ", ");
    EXPECT_EQ(text, expected) << decimals;
    // Narrower unsigned element types must give the same text as the general formatter.
    const uint16_t small[] = {0, 7, 65535};
    std::string narrow;
    appendCountList(narrow, small, std::size(small), decimals, ",");
    EXPECT_EQ(narrow, formatFixed(0, decimals) + "," + formatFixed(7, decimals) + "," + formatFixed(65535, decimals));
    const uint8_t tiny[] = {255, 10};
    std::string narrowest;
    appendCountList(narrowest, tiny, std::size(tiny), decimals, ",");
    EXPECT_EQ(narrowest, formatFixed(255, decimals) + "," + formatFixed(10, decimals));
  }
}

// The shortest text that reads back as the same double: never 15 digits
// where 17 are needed, never 17 where fewer do.
TEST(ShortestNumberText, ReadsBackAsTheSameDouble) {
  // Unlike formatGeneral, this text keeps the sign of -0 and writes exponents as e+22.
  // 52.123456789012345 comes out ending in 344 because that shorter text already reads back as the
  // same double.
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0.1, "0.1"},
      {-0.0, "-0"},
      {3, "3"},
      {1e22, "1e+22"},
      {52.123456789012345, "52.123456789012344"},
      {45091.33334494213, "45091.33334494213"},
      {1686729600947.3687, "1686729600947.3687"},
      {DBL_MAX, "1.7976931348623157e+308"},
      {DBL_TRUE_MIN, "5e-324"},
      {-2.2250738585072014e-308, "-2.2250738585072014e-308"},
  };
  for (const Case& c : cases) {
    std::string text;
    appendShortest(text, c.value);
    EXPECT_EQ(text, c.text);
    // The round trip through strtod is what defines "shortest" here.
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), c.value) << text;
  }
}

}  // namespace
}  // namespace ostra
