/*
 * Keeps a list of events in memory and writes or reads it as one binary section. serializetoStream
 * writes the version, the count, then each record's date-time, severity, user and text, and
 * serializeFromStream reads back the same order.
 */
#include "gammatools/project_log.h"

#include "util/date_time.h"

namespace ostra {
namespace {

constexpr int32_t kLogVersion = 1;
// Date-time, severity and the two text lengths of an empty record.
constexpr int64_t kMinRecordBytes = 8 + 4 + 4 + 4;

}  // namespace

void TProjectLog::Log(int32_t eventID, const std::string& event) {
  _log.push_back(TLogRecord{localNow(), eventID, "Unknown", event});
}

std::string TProjectLog::eventID_asText(int32_t index) const {
  switch (_log[index]._eventID) {
    case 0:
      return "Notification";
    case 1:
      return "Warning";
    case 2:
      return "Error";
    default:
      return "Unknown event";
  }
}

void TProjectLog::serializetoStream(TByteStream& stream) const {
  stream.writeInt32(kLogVersion);
  // The count goes before the records because the reader sizes the log from it.
  stream.writeInt32(eventCount());
  for (const TLogRecord& record : _log) {
    stream.writeDouble(record._eventDT);
    stream.writeInt32(record._eventID);
    stream.writeTruncatedUtf16(record._user);
    stream.writeTruncatedUtf16(record._event);
  }
}

void TProjectLog::serializeFromStream(TByteStream& stream) {
  stream.readInt32();  // the version; every version has this layout
  const int32_t count = stream.readInt32();
  // An empty record takes 20 bytes, so a count of 1000 needs at least 20000 bytes left in the
  // stream.
  stream.requireItems(count, kMinRecordBytes);
  _log.assign(static_cast<size_t>(count), TLogRecord{});
  for (TLogRecord& record : _log) {
    record._eventDT = stream.readDouble();
    record._eventID = stream.readInt32();
    record._user = stream.readTruncatedUtf16();
    record._event = stream.readTruncatedUtf16();
  }
}

}  // namespace ostra
