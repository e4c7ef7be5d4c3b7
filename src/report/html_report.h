#ifndef OSTRA_REPORT_HTML_REPORT_H_
#define OSTRA_REPORT_HTML_REPORT_H_

// The quick-look report of a survey: one self-contained HTML5 page (UTF-8)
// that gives the day's verdict and shows why. In one column about 1000 px
// wide, in this order: a title naming the survey (system, detector, first
// and last time) and its template; the verdicts (TQualityChecks), as a table
// and as a JSON block for scripts (TVerdictTable); the summary
// (TReportSummary); the map of the track (TTrackMap); the time series of the
// count rate, the dose rate and K, U, Th with their errors, dead time, height
// and re-stabilised gain (each only where the rows have it), gaps shaded,
// pauses ticked and every line broken at both; and the sum spectrum, on the
// energy scale with the K, U and Th windows when there is a calibration.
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
  static void writeHead(const std::string& title, std::string& out);
  static void writeTimeSeries(const TReportData& data, std::string& out);
  static void writeSpectrum(const TReportData& data, std::string& out);
  static void writeEnergySpectrum(const TReportData& data, std::string& out);
};

}  // namespace ostra

#endif  // OSTRA_REPORT_HTML_REPORT_H_
