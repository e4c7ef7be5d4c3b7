/*
 * Tests the text helpers that append quantities, counts, durations and escaped strings; each case
 * runs one append through `written` and compares only the text it added.
 */
#include "report/html_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace ostra {
namespace {

struct NumberCase {
  double value;
  const char* text;
};

// The buffer starts with "|" so the helper writes after existing text; dropping that first
// character leaves just what was appended, and a helper that replaced the buffer would fail the
// comparison.
std::string written(const std::function<void(std::string&)>& append) {
  std::string out = "|";
  append(out);
  return out.substr(1);
}

TEST(HtmlTextTest, QuantitiesKeepThreeSignificantDigitsAndGroupThousands) {
  // Three significant digits, with thousands grouped: 99.94 becomes 99.9, 12345.6 rounds to
  // 12,346, and -0.5 keeps its trailing zeros as -0.500; NaN and infinity both give "n/a".
  const NumberCase cases[] = {
      {0, "0"},           {0.0123456, "0.0123"}, {1.23456, "1.23"},  {12.3456, "12.3"},
      {99.94, "99.9"},    {123.456, "123"},      {12345.6, "12,346"}, {-1234567, "-1,234,567"},
      {-0.5, "-0.500"},   {NAN, "n/a"},          {INFINITY, "n/a"},
  };
  for (const NumberCase& c : cases) {
    EXPECT_EQ(written([&](std::string& out) { appendQuantity(out, c.value); }), c.text)
        << c.value;
  }
}

TEST(HtmlTextTest, CountsAndFixedNumbersGroupTheIntegerDigitsOnly) {
  EXPECT_EQ(written([](std::string& out) { appendCount(out, 0); }), "0");
  EXPECT_EQ(written([](std::string& out) { appendCount(out, 999); }), "999");
  EXPECT_EQ(written([](std::string& out) { appendCount(out, 1000); }), "1,000");
  EXPECT_EQ(written([](std::string& out) { appendCount(out, -20000); }), "-20,000");
  EXPECT_EQ(written([](std::string& out) { appendGroupedFixed(out, 1234.5678, 3); }),
            "1,234.568");
}

TEST(HtmlTextTest, DurationsUseTheUnitThatCarriesTheSize) {
  // Under a minute the seconds keep three significant digits; from a minute on, whole seconds
  // padded to two digits (245 s is 4 min 05 s, 3599.4 s rounds to 59 s); from an hour on, hours
  // and minutes.
  const NumberCase cases[] = {
      {0.5, "0.500 s"},  {12.34, "12.3 s"},   {60, "1 min 00 s"}, {245, "4 min 05 s"},
      {3599.4, "59 min 59 s"}, {3600, "1 h 00 min"}, {7620, "2 h 07 min"}, {NAN, "n/a"},
  };
  for (const NumberCase& c : cases) {
    EXPECT_EQ(written([&](std::string& out) { appendDuration(out, c.value); }), c.text)
        << c.value;
  }
}

TEST(HtmlTextTest, EscapesMarkupAndScriptEnds) {
  EXPECT_EQ(written([](std::string& out) { appendHtmlEscaped(out, "a<b>&\"'é"); }),
            "a&lt;b&gt;&amp;&quot;&#39;é");
  EXPECT_EQ(written([](std::string& out) { appendScriptString(out, "</script>\"\\\n"); }),
            "\"\\u003c/script>\\\"\\\\\\u000a\"");
}

}  // namespace
}  // namespace ostra
