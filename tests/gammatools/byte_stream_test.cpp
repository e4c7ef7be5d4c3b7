/*
 * Tests the byte streams through the memory and file streams. It checks the little-endian layout
 * of numbers, round trips of large arrays, reads that run out or name impossible counts, writes
 * past the end, and the truncated UTF-16 string format. Two file tests run each step on a memory
 * stream and on a file stream side by side and compare them. The memory stream stands as the model
 * of position and size that the file stream must match.
 */
#include "gammatools/byte_stream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <limits>
#include <vector>

#include "gammatools/file_stream.h"
#include "gammatools/memory_stream.h"
#include "gammatools/section_bytes.h"

namespace ostra {
namespace {

using testing::Bytes;
using testing::hex;
using ::testing::HasSubstr;

TEST(ByteStreamTest, WritesLittleEndianAndReadsBack) {
  TMemoryStream stream;
  stream.writeUInt8(0xAB);
  stream.writeUInt16(0x1234);
  stream.writeInt32(-2);
  stream.writeFloat(1.0f);
  stream.writeDouble(-2.5);
  const double doubles[] = {1.0, 0.5};
  stream.writeDoubles(doubles, 2);
  // Each value is laid out little-endian in its IEEE 754 form. -2 becomes FE FF FF FF, 1.0f
  // becomes 00 00 80 3F, and -2.5 ends in 04 C0, for 1 + 2 + 4 + 4 + 8 + 16 = 35 bytes.
  EXPECT_EQ(stream.bytes(), hex("AB 34 12 FE FF FF FF 00 00 80 3F 00 00 00 00 00 00 04 C0"
                                "00 00 00 00 00 00 F0 3F 00 00 00 00 00 00 E0 3F"));

  stream.seek(0);
  EXPECT_EQ(stream.readUInt8(), 0xAB);
  EXPECT_EQ(stream.readUInt16(), 0x1234);
  EXPECT_EQ(stream.readInt32(), -2);
  EXPECT_EQ(stream.readFloat(), 1.0f);
  EXPECT_EQ(stream.readDouble(), -2.5);
  double back[2];
  stream.readDoubles(back, 2);
  EXPECT_EQ(back[0], 1.0);
  EXPECT_EQ(back[1], 0.5);
  // The reads consume exactly the 35 bytes written, so nothing may be left.
  EXPECT_EQ(stream.remaining(), 0);
}

TEST(ByteStreamTest, LargeArraysRoundTripAcrossWriteChunks) {
  std::vector<float> values(3000);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i) * 0.25f - 7.0f;
  TMemoryStream stream;
  stream.writeFloats(values.data(), values.size());
  // 3000 floats of 4 bytes each give 12000 bytes, with no header or padding.
  ASSERT_EQ(stream.size(), 12000);
  stream.seek(0);
  std::vector<float> back(values.size());
  stream.readFloats(back.data(), back.size());
  EXPECT_EQ(back, values);
}

TEST(ByteStreamTest, ShortReadRaisesAndLeavesPositionAtEnd) {
  TMemoryStream stream(hex("01 02 03 04 05 06"));
  stream.seek(4);
  // Only 2 of the 4 bytes remain at position 4. The error reports the position where the read
  // began, and the stream is still left at the end (6).
  try {
    stream.readInt32();
    FAIL() << "no error";
  } catch (const StreamReadError& error) {
    EXPECT_THAT(error.what(), HasSubstr("Stream read error"));
    EXPECT_THAT(error.what(), HasSubstr("position 4"));
  }
  EXPECT_EQ(stream.position(), 6);

  stream.seek(6);
  int32_t version = 7;
  // A try-read at the end returns false and leaves its output variable as it was.
  EXPECT_FALSE(stream.tryReadInt32(version));
  EXPECT_EQ(version, 7);
  stream.seek(20);  // beyond the end: reads run out, nothing else fails
  EXPECT_EQ(stream.remaining(), 0);
  EXPECT_THROW(stream.readUInt8(), StreamReadError);
  EXPECT_THROW(stream.seek(-1), OstraError);
}

TEST(ByteStreamTest, CountsTheStreamCannotHoldAreReadErrors) {
  TMemoryStream stream(Bytes(10, 0));
  stream.seek(2);
  // 2 items of 4 bytes fit exactly in the 8 bytes after position 2, and the check does not move
  // the position.
  EXPECT_NO_THROW(stream.requireItems(2, 4));
  EXPECT_EQ(stream.position(), 2);
  const int64_t impossible[][2] = {{3, 4}, {-1, 1}, {std::numeric_limits<int64_t>::max(), 8}};
  // 3 × 4 = 12 exceeds the 8 bytes left, -1 is no count at all, and max × 8 overflows int64. Each
  // case must raise and leave the stream at its end.
  for (const auto& count : impossible) {
    stream.seek(2);
    EXPECT_THROW(stream.requireItems(count[0], count[1]), StreamReadError) << count[0];
    EXPECT_EQ(stream.position(), 10);
  }
  stream.seek(2);
  EXPECT_THROW(stream.readBytes(9), StreamReadError);
  stream.seek(2);
  EXPECT_EQ(stream.readBytes(8).size(), 8u);
  stream.seek(0);
  stream.skip(10);
  EXPECT_EQ(stream.position(), 10);
}

TEST(MemoryStreamTest, WritingPastTheEndFillsTheGapWithZeros) {
  TMemoryStream stream(hex("01 02"));
  stream.seek(4);
  stream.writeUInt8(9);
  // Writing at 4 in a 2-byte stream pads bytes 2 and 3 with zeros.
  EXPECT_EQ(stream.bytes(), hex("01 02 00 00 09"));
  stream.seek(1);
  // A write inside the data overwrites it without growing the stream and leaves the position just
  // after it (3).
  stream.writeUInt16(0xFFFF);
  EXPECT_EQ(stream.bytes(), hex("01 FF FF 00 09"));
  EXPECT_EQ(stream.position(), 3);
  stream.clear();
  EXPECT_EQ(stream.size(), 0);
  EXPECT_EQ(stream.position(), 0);
}

TEST(ByteStreamTest, TruncatedUtf16KeepsLengthAndFirstBytes) {
  struct Case {
    const char* text;
    const char* stored;
    std::string readBack;
  };
  const Case cases[] = {
      {"", "00 00 00 00", ""},
      {"Unknown", "07 00 00 00 55 00 6E 00 6B 00 6E", std::string("Unkn\0\0\0", 7)},
      {"Test", "04 00 00 00 54 00 65 00", std::string("Te\0\0", 4)},
      // U+00E4 and a character outside the basic plane (two code units).
      {"\xC3\xA4\xF0\x9F\x98\x80", "03 00 00 00 E4 00 3D", std::string("\xC3\xA4=\0", 4)},
      // An invalid UTF-8 byte counts as U+FFFD.
      {"\xFF" "a", "02 00 00 00 FD FF", "\xEF\xBF\xBD" + std::string(1, '\0')},
  };
  // The stored form is an int32 count of UTF-16 code units, followed by only that many bytes of
  // the UTF-16LE text, so about half of it. Reading decodes the bytes, takes a trailing odd byte
  // as a unit with a zero high byte, and appends one NUL per unit not recovered. For "Unknown", 7
  // bytes give U, n, k, n and then 7 − 4 = 3 NULs.
  for (const Case& c : cases) {
    TMemoryStream stream;
    stream.writeTruncatedUtf16(c.text);
    EXPECT_EQ(stream.bytes(), hex(c.stored)) << c.text;
    stream.seek(0);
    EXPECT_EQ(stream.readTruncatedUtf16(), c.readBack) << c.text;
  }
}

TEST(ByteStreamTest, TruncatedUtf16DecodesSurrogates) {
  // A full pair, then an unpaired high surrogate.
  TMemoryStream stream(hex("08 00 00 00 3D D8 00 DE 3D D8 41 00"));
  // The pair and the units around it count as 4 decoded units, so 8 − 4 = 4 NULs follow. The lone
  // high surrogate reads as U+FFFD.
  EXPECT_EQ(stream.readTruncatedUtf16(), "\xF0\x9F\x98\x80\xEF\xBF\xBD" "A" + std::string(4, '\0'));
  TMemoryStream negative(hex("FF FF FF FF"));
  // A negative stored count (-1) is a read error, not an empty string.
  EXPECT_THROW(negative.readTruncatedUtf16(), StreamReadError);
}

class FileStreamTest : public ::testing::Test {
 protected:
  void TearDown() override { std::remove(path_.c_str()); }
  // ctest runs the tests of this program in parallel: one file per test.
  const std::string path_ = std::string(OSTRA_BINARY_DIR) + "/file_stream_" +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".bin";
};

TEST_F(FileStreamTest, WritesReadsAndReopens) {
  {
    // The create mode also allows reads, and the stream counts one position for both reads and
    // writes.
    TFileStream file(path_, TFileStreamMode::fmCreate);
    file.writeInt32(1325);
    file.writeDouble(2.0);
    EXPECT_EQ(file.size(), 12);
    file.seek(0);
    EXPECT_EQ(file.readInt32(), 1325);
    // Writing right after a read goes to the current position (4), overwriting bytes 4..7 without
    // growing the file.
    file.writeInt32(-1);  // after a read: overwrites the double's first half
    EXPECT_EQ(file.position(), 8);
    EXPECT_EQ(file.size(), 12);
    file.seek(12);
    file.writeUInt8(7);
    EXPECT_EQ(file.size(), 13);
    // Flushing before the stream goes out of scope makes all 13 bytes reach the file before it is
    // reopened for reading.
    file.flush();
  }
  TFileStream file(path_, TFileStreamMode::fmOpenRead);
  EXPECT_EQ(file.size(), 13);
  EXPECT_EQ(file.readInt32(), 1325);
  EXPECT_EQ(file.readInt32(), -1);
  file.seek(12);
  EXPECT_EQ(file.readUInt8(), 7);
  EXPECT_THROW(file.readUInt8(), StreamReadError);
  // A failed read at the end leaves the position at the end (13).
  EXPECT_EQ(file.position(), 13);
  EXPECT_THROW(file.writeUInt8(1), OstraError);
}

// The file stream counts its position itself; the same operations on a
// memory stream must leave the same position, size and bytes, also across
// writes larger than the file's buffer, reads that run out and seeks past
// the end.
TEST_F(FileStreamTest, KeepsPositionAndSizeLikeAMemoryStream) {
  TMemoryStream memory;
  std::vector<uint8_t> stored;
  {
    TFileStream file(path_, TFileStreamMode::fmCreate);
    std::vector<uint8_t> large(200000);
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> readBack(300000);
    // Traced sizes: the int32 and the 200000 bytes make 200004. After seek 10, the double ends at
    // 18, the 1000-byte read at 1018 and the uint16 at 1020. The large read then returns only the
    // 198984 bytes left. The seek to 200010 and a one-byte write grow both streams to 200011,
    // zero-filling 200004..200009. The last read ends at 8.
    const std::vector<std::function<void(TByteStream&)>> steps = {
        [](TByteStream& s) { s.writeInt32(42); },
        [&large](TByteStream& s) { s.write(large.data(), large.size()); },
        [](TByteStream& s) { s.seek(10); },
        [](TByteStream& s) { s.writeDouble(1.5); },
        [&readBack](TByteStream& s) { EXPECT_EQ(s.read(readBack.data(), 1000), 1000u); },
        [](TByteStream& s) { s.writeUInt16(7); },
        [&readBack](TByteStream& s) { EXPECT_EQ(s.read(readBack.data(), readBack.size()), 200004u - 1020u); },
        [](TByteStream& s) { s.seek(200010); },
        [](TByteStream& s) { s.writeUInt8(9); },
        [](TByteStream& s) { s.seek(3); },
        [&readBack](TByteStream& s) { EXPECT_EQ(s.read(readBack.data(), 5), 5u); },
    };
    for (size_t step = 0; step < steps.size(); ++step) {
      steps[step](memory);
      steps[step](file);
      // ASSERT stops at the first diverging step, so later steps cannot add confusing failures on
      // top of it.
      ASSERT_EQ(file.position(), memory.position()) << "step " << step;
      ASSERT_EQ(file.size(), memory.size()) << "step " << step;
    }
    file.flush();
  }
  TFileStream file(path_, TFileStreamMode::fmOpenRead);
  // The whole reopened file is read back and compared byte for byte, including the zero-filled
  // gap.
  stored.resize(static_cast<size_t>(file.size()));
  file.readBuffer(stored.data(), stored.size());
  EXPECT_EQ(stored, memory.bytes());
}

TEST_F(FileStreamTest, MissingFileNamesTheFile) {
  const std::string missing = path_ + ".missing/x.bin";
  try {
    TFileStream file(missing, TFileStreamMode::fmOpenRead);
    FAIL() << "opened";
  } catch (const OstraError& error) {
    EXPECT_THAT(error.what(), HasSubstr("Cannot open file \"" + missing + "\""));
  }
  // Creating a file in a missing folder fails as well.
  EXPECT_THROW(TFileStream(missing, TFileStreamMode::fmCreate), OstraError);
}

}  // namespace
}  // namespace ostra
