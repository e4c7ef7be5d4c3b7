#ifndef OSTRA_SURVEY_GEN_DATA_LINES_H_
#define OSTRA_SURVEY_GEN_DATA_LINES_H_

// The lines of a data file other than sensor descriptions and calibration: the
// system line, measurement lines and pause markers, each a compact JSON array
// holding one object, without line end. Times ("vT") are milliseconds since
// 1970-01-01 00:00; counts are integers; other values carry the decimals of
// their quantity's accuracy, trailing zeros dropped. Measurement lines and
// markers come in the acquisition system's layout, which a LineLayout can
// change afterwards into that of another writer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostra {

struct GpsFix {
  int64_t date = 0;  // time of the fix, milliseconds since 1970
  double latitude = 0.0;
  double longitude = 0.0;
  double height = 0.0;     // antenna above the ground, metres
  double heightMsl = 0.0;  // antenna above mean sea level, metres
  int satellites = 0;
  double hdop = 0.0;
};

// How measurement lines and markers are written. The default is the
// acquisition system's own layout, [{"eID":...,"v":{...},"vT":...}]; other
// writers put the item's members in another order, give it an "id", or
// write a space after every ':' and ','. JSON readers see the same values
// either way.
struct LineLayout {
  enum class Member : uint8_t { kEId, kV, kVT, kId };

  // eID, v, vT.
  static std::vector<Member> systemOrder();

  // The item's members in the order written; kId places the "id" of the
  // lines that have one, which the others leave out.
  std::vector<Member> order = systemOrder();
  bool ids = false;     // spectrum lines have an "id": the spectrum's number in its file, from 0
  bool spaces = false;  // a space after every ':' and ',' outside texts

  // Whether lines stand as the acquisition system writes them.
  bool isDefault() const;
};

// The member order of a comma-separated list of "eID", "v", "vT" and "id",
// each named once, the first three always; false, `order` unchanged, for
// any other text.
bool readMemberOrder(std::string_view list, std::vector<LineLayout::Member>& order);

// Rewrites the measurement line or marker that takes up `out` from `start`,
// as written by the functions below, in `layout`, with "id" `id` when it is
// 0 or more.
void relayoutMeasurementLine(std::string& out, size_t start, const LineLayout& layout, int64_t id);

std::string systemLine(int serial);

// With `cosmics`, the line also holds "Cosmics", the counts above the last channel.
void appendSpectrumLine(std::string& out, std::string_view eId, int64_t vT,
                        const std::vector<uint32_t>& counts, double liveTime, double realTime,
                        std::optional<uint32_t> cosmics = std::nullopt);
void appendGpsLine(std::string& out, std::string_view eId, int64_t vT, const GpsFix& fix);
void appendDepthLine(std::string& out, std::string_view eId, int64_t vT, double depth);
// A "stop" (pause) or "start" (resume) marker.
void appendMarkerLine(std::string& out, int64_t vT, bool stop);

// `value` with at most `decimals` decimals; trailing zeros are dropped but one
// decimal is kept ("1.0", "0.25").
void appendDecimal(std::string& out, double value, int decimals);

}  // namespace ostra

#endif  // OSTRA_SURVEY_GEN_DATA_LINES_H_
