#ifndef OSTRA_REPORT_HTML_REPORT_H_
#define OSTRA_REPORT_HTML_REPORT_H_

// The quick-look report of a survey: one self-contained HTML5 page (UTF-8)
// that shows at a glance whether a day's data are good. In one column about
// 1000 px wide, in this order: the summary (TReportSummary), the map of the
// track (TTrackMap), the time series of count rate, live time, height and
// re-stabilised gain (the last two only where the rows have any) with gaps
// shaded and pauses ticked, and the sum spectrum on a logarithmic count axis.
//
// The page needs nothing outside itself: the style sheet and the one small
// script are inline, the charts inline SVG, and it names no other address.
// Rows are drawn compactly (a polyline per series, a circle per position) so
// that a day of 20,000 rows stays a few megabytes and opens in about a second.

#include <functional>
#include <string>

#include "report/report_data.h"

namespace ostra {

class THtmlReport {
 public:
  // Appends the whole document to `out`, calling `sectionDone` (when set)
  // after each section, so that a caller can write `out` away in parts.
  static void write(const TReportData& data, std::string& out, const std::function<void()>& sectionDone = {});

 private:
  static void writeHead(const TReportData& data, std::string& out);
  static void writeTimeSeries(const TReportData& data, std::string& out);
  static void writeSpectrum(const TReportData& data, std::string& out);
};

}  // namespace ostra

#endif  // OSTRA_REPORT_HTML_REPORT_H_
