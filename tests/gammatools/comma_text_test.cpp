/*
 * Tests the comma-text format: how toCommaText quotes lines, that fromCommaText reads written
 * lists back unchanged, and how reading splits raw text. Blanks split like commas when unquoted,
 * and they are skipped between items.
 */
#include "gammatools/comma_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostra {
namespace {

using Lines = std::vector<std::string>;

struct WriteCase {
  Lines lines;
  std::string text;
};

TEST(CommaTextTest, QuotesOnlyLinesWithBlanksControlCharactersCommasOrQuotes) {
  // An empty list writes as nothing, while a single empty line writes as "" so the two stay apart.
  // Quotes inside a quoted line are doubled. UTF-8 bytes above ASCII do not force quotes.
  const WriteCase cases[] = {
      {{}, ""},
      {{""}, "\"\""},
      {{"", ""}, ","},
      {{"a", "", "b"}, "a,,b"},
      {{"K-40", "U-238"}, "K-40,U-238"},
      {{"two words"}, "\"two words\""},
      {{"tab\there"}, "\"tab\there\""},
      {{"a,b"}, "\"a,b\""},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
      {{"caf\xC3\xA9"}, "caf\xC3\xA9"},
  };
  for (const WriteCase& c : cases) EXPECT_EQ(toCommaText(c.lines), c.text) << c.text;
}

TEST(CommaTextTest, EveryListReadsBackAsWritten) {
  const Lines lists[] = {
      {"K-40", "U-238", "Th-232"}, {"two words", "x"}, {"a,b", "say \"hi\"", "end"},
      {"", "middle", ""},          {"", ""},           {"line\nbreak", " lead", "trail "},
  };
  // Each list is written, read and compared; the text is printed on failure.
  for (const Lines& lines : lists) EXPECT_EQ(fromCommaText(toCommaText(lines)), lines) << toCommaText(lines);
  // A single empty line and an empty list are the two lists the text cannot tell from others.
  EXPECT_EQ(fromCommaText(toCommaText({""})), Lines{""});
  EXPECT_EQ(fromCommaText(toCommaText({})), Lines{});
}

struct ReadCase {
  std::string text;
  Lines lines;
};

TEST(CommaTextTest, ReadingSplitsAtUnquotedBlanksAndSkipsThemBetweenItems) {
  // A trailing comma gives an empty item, but a blank after it drops that item. An unclosed quote
  // takes the rest of the text. A NUL ends the reading. A bare line break yields no items.
  const ReadCase cases[] = {
      {"a b", {"a", "b"}},
      {"  a ,  b  ", {"a", "b"}},
      {"a,", {"a", ""}},
      {"a, ", {"a"}},
      {",a", {"", "a"}},
      {"\"open quote", {"open quote"}},
      {"\"ab\"cd", {"ab", "cd"}},
      {"\"\"", {""}},
      {std::string("a\0b", 3), {"a"}},
      {"\r\n", {}},
  };
  for (const ReadCase& c : cases) EXPECT_EQ(fromCommaText(c.text), c.lines) << c.text;
}

}  // namespace
}  // namespace ostra
