#include "util/codepage.h"

#include <gtest/gtest.h>

namespace ostra {
namespace {

TEST(Codepage, Utf8ToWindows1252MapsWhatTheCodePageHolds) {
  EXPECT_EQ(utf8ToWindows1252("abc"), "abc");
  EXPECT_EQ(utf8ToWindows1252("\xC3\xBC"), "\xFC");            // u umlaut
  EXPECT_EQ(utf8ToWindows1252("\xE2\x82\xAC"), "\x80");        // euro sign
  EXPECT_EQ(utf8ToWindows1252("\xC5\x93"), "\x9C");            // oe ligature
  EXPECT_EQ(utf8ToWindows1252("\xE4\xB8\xAD"), "?");           // CJK: not in the code page
  EXPECT_EQ(utf8ToWindows1252("\xF0\x9F\x98\x80x"), "?x");     // outside the BMP
  EXPECT_EQ(utf8ToWindows1252("a\xFF" "b"), "a?b");            // invalid byte
  EXPECT_EQ(utf8ToWindows1252("\xC3"), "?");                   // truncated sequence
  EXPECT_EQ(utf8ToWindows1252("\xC0\xAF"), "??");              // overlong form
}

TEST(Codepage, RoundTripsEveryByte) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(utf8ToWindows1252(windows1252ToUtf8(all)), all);
  EXPECT_EQ(windows1252ToUtf8("\x80"), "\xE2\x82\xAC");
}

}  // namespace
}  // namespace ostra
