/*
 * Tests TProjectLog, an event log kept as records of time, ID, user and text. Log() stamps a
 * record with the local time and the user "Unknown". Writing uses serializetoStream with a
 * lowercase t, and reading uses serializeFromStream, which does not check the version. When
 * reading fails, records it has already allocated stay in the log, except when the count itself
 * cannot fit, in which case the old log is kept. The tests compare written bytes with hex literals
 * built by the section helpers.
 */
#include "gammatools/project_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "gammatools/memory_stream.h"
#include "gammatools/section_bytes.h"

namespace ostra {
namespace {

using testing::Bytes;
using testing::concat;
using testing::hex;
using testing::written;

Bytes dateTimeBytes(double value) {
  // The 8 bytes a double time value occupies in a section.
  return written([&](TByteStream& s) { s.writeDouble(value); });
}

TEST(ProjectLogTest, EmptyLogIsEightBytes) {
  TProjectLog log;
  EXPECT_EQ(log.eventCount(), 0);
  // A version field and a zero event count, with no records.
  EXPECT_EQ(written([&](TByteStream& s) { log.serializetoStream(s); }), hex("01 00 00 00 00 00 00 00"));
}

TEST(ProjectLogTest, LoggedEventHasTheLocalTimeAndUnknownUser) {
  TProjectLog log;
  const double utcDays =
      25569 + std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() / 86400;
  log.Log(1, "Stabilised");
  ASSERT_EQ(log.eventCount(), 1);
  const TLogRecord& record = log.record(0);
  EXPECT_EQ(record._eventID, 1);
  EXPECT_EQ(record._user, "Unknown");
  EXPECT_EQ(record._event, "Stabilised");
  // Log uses local time, so the bound allows for any time zone offset.
  EXPECT_NEAR(record._eventDT, utcDays, 15.0 / 24);  // any time zone
}

TEST(ProjectLogTest, TextsKeepOnlyTheirFirstLBytes) {
  TProjectLog log;
  log.Log(2, "Test");
  const double when = log.record(0)._eventDT;
  // Each text is written as its length followed by only that many bytes of its 16-bit characters;
  // "Unknown" has 7 characters but only 7 bytes are written.
  const Bytes section = concat({hex("01 00 00 00 01 00 00 00"), dateTimeBytes(when),
                                hex("02 00 00 00  07 00 00 00 55 00 6E 00 6B 00 6E  04 00 00 00 54 00 65 00")});
  EXPECT_EQ(written([&](TByteStream& s) { log.serializetoStream(s); }), section);

  TMemoryStream stream(section);
  TProjectLog back;
  back.serializeFromStream(stream);
  EXPECT_EQ(stream.remaining(), 0);
  ASSERT_EQ(back.eventCount(), 1);
  EXPECT_EQ(back.record(0)._eventDT, when);
  EXPECT_EQ(back.record(0)._eventID, 2);
  // Reading back yields a string of the stored length: the decoded characters padded with zeros.
  EXPECT_EQ(back.record(0)._user, std::string("Unkn\0\0\0", 7));
  EXPECT_EQ(back.record(0)._event, std::string("Te\0\0", 4));
  // Event ID 2 reads as "Error".
  EXPECT_EQ(back.eventID_asText(0), "Error");
}

TEST(ProjectLogTest, SeverityTexts) {
  const std::pair<int32_t, const char*> cases[] = {
      {0, "Notification"}, {1, "Warning"}, {2, "Error"}, {5, "Unknown event"}, {-1, "Unknown event"}};
  TProjectLog log;
  for (const auto& [id, text] : cases) {
    // Each ID logs a new record, and its text is read from the last one.
    log.Log(id, "");
    EXPECT_EQ(log.eventID_asText(log.eventCount() - 1), text) << id;
  }
}

TEST(ProjectLogTest, VersionIsNotChecked) {
  // The version field here is not 1, and the record is still read.
  TMemoryStream stream(hex("63 00 00 00 01 00 00 00  00 00 00 00 00 00 F0 3F  00 00 00 00"
                           "00 00 00 00  02 00 00 00 41 00"));
  TProjectLog log;
  log.serializeFromStream(stream);
  ASSERT_EQ(log.eventCount(), 1);
  EXPECT_EQ(log.record(0)._eventDT, 1.0);
  EXPECT_EQ(log.record(0)._user, "");
  EXPECT_EQ(log.record(0)._event, std::string("A\0", 2));
}

TEST(ProjectLogTest, ShortStreamLeavesUnreadRecordsZeroed) {
  TProjectLog log;
  log.Log(1, "first");
  log.Log(2, "second");
  Bytes section = written([&](TByteStream& s) { log.serializetoStream(s); });
  // Byte 4 is the low byte of the event count, which follows the 32-bit version.
  section[4] = 3;                          // claims a third record
  section.resize(section.size() - 3);      // and cuts the second one
  TMemoryStream stream(section);
  TProjectLog back;
  EXPECT_THROW(back.serializeFromStream(stream), StreamReadError);
  // Reading makes room for all three records before filling them. The failure stops it inside the
  // second record's text, after its ID was read, and the third record stays zeroed.
  ASSERT_EQ(back.eventCount(), 3);
  EXPECT_EQ(back.record(0)._eventID, 1);
  EXPECT_EQ(back.record(1)._eventID, 2);
  EXPECT_EQ(back.record(2)._eventID, 0);
  EXPECT_EQ(back.record(2)._eventDT, 0.0);
  EXPECT_EQ(back.record(2)._user, "");
}

TEST(ProjectLogTest, ImpossibleCountsAndLengthsAreReadErrors) {
  // Covers an empty stream, huge and negative event counts, and a negative and an oversized text
  // length in one record.
  const Bytes cases[] = {
      hex(""),
      hex("01 00 00 00 FF FF FF 7F"),
      hex("01 00 00 00 FF FF FF FF"),
      hex("01 00 00 00 01 00 00 00  00 00 00 00 00 00 00 00  00 00 00 00  F0 FF FF FF 00 00 00 00"),
      hex("01 00 00 00 01 00 00 00  00 00 00 00 00 00 00 00  00 00 00 00  00 00 00 40 00 00 00 00"),
  };
  for (const Bytes& bytes : cases) {
    TMemoryStream stream(bytes);
    TProjectLog log;
    // A prior event shows whether a failed read keeps or replaces the log.
    log.Log(0, "kept");
    EXPECT_THROW(log.serializeFromStream(stream), StreamReadError) << bytes.size();
  }
  TMemoryStream stream(hex("01 00 00 00 FF FF FF 7F 00 00 00 00"));
  TProjectLog log;
  log.Log(0, "kept");
  EXPECT_THROW(log.serializeFromStream(stream), StreamReadError);
  // A count that cannot fit is refused before the log is replaced, so the earlier event remains.
  EXPECT_EQ(log.eventCount(), 1);
}

}  // namespace
}  // namespace ostra
