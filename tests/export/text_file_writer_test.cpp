/*
 * Tests TTextFileWriter, which collects text in a buffer and writes it to the file only when the
 * buffer grows past its limit, on flush, or at close. open reports failure by returning false,
 * while a failed write throws OstraError with a message that names only the file.
 */
#include "export/text_file_writer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "export/export_test_support.h"
#include "util/error.h"

namespace ostra {
namespace {

using testing_support::readFile;
using testing_support::TempDir;

// Passes only if action throws OstraError with exactly this message; returning normally records a
// failure.
void expectFailure(const std::function<void()>& action, const std::string& message) {
  try {
    action();
    ADD_FAILURE() << "no failure raised";
  } catch (const OstraError& e) {
    EXPECT_EQ(e.what(), message);
  }
}

// With a limit of 10, ten characters stay buffered. The eleventh makes flushIfFull write all
// eleven and empty the buffer.
TEST(TextFileWriter, WritesOnlyWhenTheBufferExceedsTheLimitAndAtClose) {
  TempDir dir;
  const std::string path = dir.file("out.txt");
  TTextFileWriter writer(10);
  ASSERT_TRUE(writer.open(path));
  writer.append("0123456789");
  writer.flushIfFull();
  EXPECT_EQ(std::filesystem::file_size(path), 0u);  // exactly the limit stays buffered
  writer.append("a");
  writer.flushIfFull();
  EXPECT_EQ(readFile(path), "0123456789a");
  EXPECT_TRUE(writer.buffer().empty());
  // Text added straight to buffer() is still written out at close.
  writer.buffer() += "tail";
  writer.close();
  EXPECT_FALSE(writer.isOpen());
  EXPECT_EQ(readFile(path), "0123456789atail");
}

// Opening truncates the file, so the shorter second text leaves nothing of the first.
TEST(TextFileWriter, ReplacesAnExistingFile) {
  TempDir dir;
  const std::string path = dir.file("out.txt");
  for (const char* text : {"a longer first text", "short"}) {
    TTextFileWriter writer;
    ASSERT_TRUE(writer.open(path));
    writer.append(text);
    writer.close();
  }
  EXPECT_EQ(readFile(path), "short");
}

TEST(TextFileWriter, FileThatCannotBeCreatedFailsToOpen) {
  TempDir dir;
  TTextFileWriter writer;
  EXPECT_FALSE(writer.open(dir.file("missing/out.csv")));
  EXPECT_FALSE(writer.isOpen());
  EXPECT_EQ(TTextFileWriter::failureMessage(dir.file("missing/out.csv")),
            "Writing to file out.csv failed.");
}

TEST(TextFileWriter, FullDiskRaisesTheFailureMessage) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TTextFileWriter flushed;
  ASSERT_TRUE(flushed.open("/dev/full"));
  flushed.append("data");
  // Both an explicit flush and the flush done at close raise the same message, which names only
  // the file.
  expectFailure([&] { flushed.flush(); }, "Writing to file full failed.");

  TTextFileWriter closed;
  ASSERT_TRUE(closed.open("/dev/full"));
  closed.append("data");
  expectFailure([&] { closed.close(); }, "Writing to file full failed.");
}

}  // namespace
}  // namespace ostra
