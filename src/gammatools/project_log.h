#ifndef OSTRA_GAMMATOOLS_PROJECT_LOG_H_
#define OSTRA_GAMMATOOLS_PROJECT_LOG_H_

// The history a GSF file carries: time-stamped events, oldest first, each
// with a severity and a text.
//
// Binary section: int32 version (written as 1, not checked), int32 C, then
// per record float64 date-time, int32 severity and two texts (user, event)
// in the truncated UTF-16 layout of TByteStream::writeTruncatedUtf16: a text
// of L code units keeps only its first L bytes, as other readers of GSF
// files expect.

#include <cstdint>
#include <string>
#include <vector>

#include "gammatools/byte_stream.h"

namespace ostra {

struct TLogRecord {
  double _eventDT = 0;    // local date-time of the event, days since 1899-12-30
  int32_t _eventID = 0;   // severity: 0 notification, 1 warning, 2 error
  std::string _user;      // who caused it; "Unknown" for events of this tool
  std::string _event;     // what happened
};

using TLog = std::vector<TLogRecord>;

class TProjectLog {
 public:
  TProjectLog() = default;

  // Appends an event at the current local date and time, by user "Unknown".
  void Log(int32_t eventID, const std::string& event);
  int32_t eventCount() const { return static_cast<int32_t>(_log.size()); }
  // Record `index` (0 <= index < eventCount()).
  const TLogRecord& record(int32_t index) const { return _log[index]; }
  // "Notification", "Warning", "Error" or "Unknown event" for the severity
  // of record `index`.
  std::string eventID_asText(int32_t index) const;

  void serializetoStream(TByteStream& stream) const;
  // Sizes the log to the stored count, then fills the records in order. A
  // stream that ends early raises its read error, leaving the records not
  // yet read zeroed; a count the stream cannot hold raises it at once,
  // before the log changes.
  void serializeFromStream(TByteStream& stream);

 private:
  TLog _log;
};

}  // namespace ostra

#endif  // OSTRA_GAMMATOOLS_PROJECT_LOG_H_
