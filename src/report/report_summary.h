#ifndef OSTRA_REPORT_REPORT_SUMMARY_H_
#define OSTRA_REPORT_REPORT_SUMMARY_H_

// The report's first section, in words and tables: each data file with its
// lines, line errors by message and time range; how many spectra were
// imported, exported and left out as paused; the time span and distance of
// the exported rows; what the GPS gave; and the calibration with its re-stabilisation blocks. Times are
// ISO texts in UTC, numbers are written for people, texts are escaped.

#include <string>

#include "report/report_data.h"

namespace ostra {

class TReportSummary {
 public:
  static void write(const TReportData& data, std::string& out);

 private:
  static void writeFiles(const TReportData& data, std::string& out);
  static void writeSpectra(const TReportData& data, std::string& out);
  static void writeGps(const TReportData& data, std::string& out);
  static void writeCalibration(const TReportData& data, std::string& out);
  static void writeGainStep(const TReportData& data, std::string& out);
};

}  // namespace ostra

#endif  // OSTRA_REPORT_REPORT_SUMMARY_H_
