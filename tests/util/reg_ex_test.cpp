/*
 * Checks TRegEx: search is unanchored and case-sensitive and counts only non-empty matches, a
 * pattern that fails to compile matches nothing, find reports a step limit, and replaceAll
 * substitutes group references.
 */
#include "util/reg_ex.h"

#include <gtest/gtest.h>

namespace ostra {
namespace {

TEST(TRegEx, SearchesUnanchoredCaseSensitiveForNonEmptyMatches) {
  struct Case {
    const char* pattern;
    const char* subject;
    bool matches;
  };
  const Case cases[] = {
      {"^SPECTRO_[0-9]{4}$", "SPECTRO_2878", true},
      {"^SPECTRO_[0-9]{4}$", "SPECTRO_28789", false},
      {"GPS", "GPS_external", true},
      {"ext", "GPS_external", true},
      {"gps", "GPS_external", false},
      {"x*", "abc", false},   // only empty matches: no match
      {"b*", "abc", true},    // a non-empty match further on counts
      {"", "abc", false},
      {"(", "(", false},      // does not compile: matches nothing
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TRegEx(c.pattern).search(c.subject), c.matches) << c.pattern << " in " << c.subject;
  }
  EXPECT_FALSE(TRegEx("(").valid());
}

// Nested quantifiers on forty a's followed by a non-matching '!' backtrack exponentially. find
// reports the limit, search counts it as no match, and replaceAll leaves the text unchanged.
TEST(TRegEx, GivesUpOnABacktrackingPatternAtTheStepLimit) {
  const TRegEx nested("(a+)+$");
  const std::string subject = std::string(40, 'a') + "!";
  EXPECT_EQ(nested.find(subject), TRegEx::Outcome::kLimitHit);
  EXPECT_FALSE(nested.search(subject));
  EXPECT_EQ(nested.find("baaa"), TRegEx::Outcome::kMatch);
  EXPECT_EQ(nested.find("b"), TRegEx::Outcome::kNoMatch);
  // A replacement keeps the rest of the text where a match gives up.
  EXPECT_EQ(nested.replaceAll(subject, "x"), subject);
}

TEST(TRegEx, ReplacesEveryMatchWithGroupReferences) {
  // This turns a serial such as SPECTRO_2878 into a pattern for any four-digit serial with the
  // same prefix. Text that does not match stays as it is.
  const TRegEx serial("^([A-Za-z_]*_)[0-9]{4}$");
  EXPECT_EQ(serial.replaceAll("SPECTRO_2878", "^\\1[0-9]{4}$"), "^SPECTRO_[0-9]{4}$");
  EXPECT_EQ(serial.replaceAll("GPS_external", "^\\1[0-9]{4}$"), "GPS_external");

  const TRegEx member("\"eID\":\"([A-Za-z_]*_)[0-9]{4}\"");
  EXPECT_EQ(member.replaceAll(R"({"a":1,"eID":"MCA_1234","eID":"X_0001"})", "\"eID\":\"^\\1[0-9]{4}$\""),
            R"({"a":1,"eID":"^MCA_[0-9]{4}$","eID":"^X_[0-9]{4}$"})");
}

// Each empty match is replaced and then the search steps one character on, so "x*" on "abc" gives
// "-a-b-c-". An empty match right after the non-empty "b" is replaced too, which gives the double
// dash.
TEST(TRegEx, ReplacementStepsOverEmptyMatches) {
  EXPECT_EQ(TRegEx("x*").replaceAll("abc", "-"), "-a-b-c-");
  EXPECT_EQ(TRegEx("b*").replaceAll("abc", "-"), "-a--c-");
}

}  // namespace
}  // namespace ostra
