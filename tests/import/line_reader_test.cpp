#include "import/line_reader.h"

#include <fstream>
#include <vector>

#include <gtest/gtest.h>

namespace ostra {
namespace {

std::string writeFile(const std::string& name, const std::string& bytes) {
  const std::string path = ::testing::TempDir() + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::vector<std::string> readAll(const std::string& bytes) {
  TLineReader reader;
  // ctest runs the tests of this file in parallel: one file per test.
  const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  EXPECT_TRUE(reader.open(writeFile(name + ".txt", bytes)));
  std::vector<std::string> lines;
  std::string line;
  while (reader.readLine(line)) lines.push_back(line);
  EXPECT_EQ(reader.position(), reader.size());
  return lines;
}

using Lines = std::vector<std::string>;

TEST(TLineReader, SplitsAtCrLfAndCrLf) {
  EXPECT_EQ(readAll("a\nb\r\nc\rd"), (Lines{"a", "b", "c", "d"}));
  EXPECT_EQ(readAll("a\n\nb\n"), (Lines{"a", "", "b"}));
  EXPECT_EQ(readAll("a\r\r\nb"), (Lines{"a", "", "b"}));
  EXPECT_EQ(readAll(""), Lines{});
}

TEST(TLineReader, KeepsCrLfTogetherAcrossBufferBoundaries) {
  const std::string first(TLineReader::kBufferSize - 1, 'x');
  EXPECT_EQ(readAll(first + "\r\nnext"), (Lines{first, "next"}));
}

TEST(TLineReader, ReadsLinesLongerThanTheBuffer) {
  const std::string big(3 * 1024 * 1024 + 17, 'y');
  EXPECT_EQ(readAll("a\n" + big + "\nb"), (Lines{"a", big, "b"}));
}

TEST(TLineReader, HonoursByteOrderMarks) {
  EXPECT_EQ(readAll("\xEF\xBB\xBF" "\xC3\xBC" "\nx"), (Lines{"\xC3\xBC", "x"}));
  // UTF-16LE: "a\u00FC\n" then a character outside the BMP (U+1F600).
  EXPECT_EQ(readAll(std::string("\xFF\xFE" "a\0\xFC\0\n\0\x3D\xD8\x00\xDE", 12)),
            (Lines{"a\xC3\xBC", "\xF0\x9F\x98\x80"}));
  EXPECT_EQ(readAll(std::string("\xFE\xFF\0a\0\r\0\n\0b", 10)), (Lines{"a", "b"}));
}

TEST(TLineReader, ReadsUtf8WithoutMarkAndInvalidBytesAsWindows1252) {
  EXPECT_EQ(readAll("Gr\xC3\xBC\xC3\x9F" "e\n"), (Lines{"Gr\xC3\xBC\xC3\x9F" "e"}));
  EXPECT_EQ(readAll("M\xFCller\n"), (Lines{"M\xC3\xBCller"}));
}

TEST(TLineReader, RewindStartsAgainAfterTheMark) {
  TLineReader reader;
  ASSERT_TRUE(reader.open(writeFile("rewind.txt", "\xEF\xBB\xBF" "one\ntwo\n")));
  std::string line;
  ASSERT_TRUE(reader.readLine(line));
  ASSERT_TRUE(reader.readLine(line));
  reader.rewind();
  ASSERT_TRUE(reader.readLine(line));
  EXPECT_EQ(line, "one");
}

// A file's progress is told by how far its lines reach, not by what the
// buffer has read ahead: a small file is read whole with its first line.
// The last line tells whether it had a line end.
TEST(TLineReader, PositionFollowsTheLinesHandedOut) {
  struct Case {
    std::string bytes;
    std::vector<int64_t> positions;  // after each line
    bool unended;
  };
  const Case cases[] = {
      {"one\ntwo\n", {4, 8}, false},
      {"one\r\ntwo\r\n", {4, 9}, false},  // the LF after a CR is taken with the next line
      {"one\n\n{\"cut", {4, 5, 10}, true},
      {"\xEF\xBB\xBF" "one\ntwo", {7, 10}, true},
      {std::string("\xFF\xFE" "a\0\n\0b\0", 8), {6, 8}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    TLineReader reader;
    ASSERT_TRUE(reader.open(writeFile("position.txt", c.bytes)));
    std::vector<int64_t> positions;
    std::string line;
    while (reader.readLine(line)) positions.push_back(reader.position());
    EXPECT_EQ(positions, c.positions);
    EXPECT_EQ(reader.position(), reader.size());
    EXPECT_EQ(reader.lastLineUnended(), c.unended);
  }
}

TEST(TLineReader, MissingFileDoesNotOpen) {
  TLineReader reader;
  EXPECT_FALSE(reader.open(::testing::TempDir() + "no/such/file"));
  std::string line;
  EXPECT_FALSE(reader.readLine(line));
}

}  // namespace
}  // namespace ostra
