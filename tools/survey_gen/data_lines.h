#ifndef OSTRA_SURVEY_GEN_DATA_LINES_H_
#define OSTRA_SURVEY_GEN_DATA_LINES_H_

// The lines of a data file other than sensor descriptions and calibration: the
// system line, measurement lines and pause markers, each a compact JSON array
// holding one object, without line end. Times ("vT") are milliseconds since
// 1970-01-01 00:00; counts are integers; other values carry the decimals of
// their quantity's accuracy, trailing zeros dropped.

#include <cstdint>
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

std::string systemLine(int serial);

void appendSpectrumLine(std::string& out, std::string_view eId, int64_t vT,
                        const std::vector<uint32_t>& counts, double liveTime, double realTime);
void appendGpsLine(std::string& out, std::string_view eId, int64_t vT, const GpsFix& fix);
void appendDepthLine(std::string& out, std::string_view eId, int64_t vT, double depth);
// A "stop" (pause) or "start" (resume) marker.
void appendMarkerLine(std::string& out, int64_t vT, bool stop);

// `value` with at most `decimals` decimals; trailing zeros are dropped but one
// decimal is kept ("1.0", "0.25").
void appendDecimal(std::string& out, double value, int decimals);

}  // namespace ostra

#endif  // OSTRA_SURVEY_GEN_DATA_LINES_H_
