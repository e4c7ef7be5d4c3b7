#include "report/html_report.h"

#include <algorithm>
#include <cmath>

#include "report/html_text.h"
#include "report/report_summary.h"
#include "report/svg_chart.h"
#include "report/track_map.h"
#include "util/date_time.h"

namespace ostra {

namespace {

constexpr double kSecondsPerDay = 86400;
constexpr int kChartWidth = 1000;
constexpr int kTimeChartHeight = 230;
constexpr int kSpectrumChartHeight = 320;

const char kStyle[] =
    "body{margin:0;background:#fff;color:#222;"
    "font:14px/1.45 system-ui,\"Segoe UI\",Roboto,\"DejaVu Sans\",Arial,sans-serif}"
    "main{width:1000px;margin:0 auto;padding:16px 0 40px}"
    "h1{font-size:22px;margin:0 0 8px}"
    "h2{font-size:18px;margin:28px 0 8px;border-bottom:1px solid #ccc}"
    "table{border-collapse:collapse;margin:6px 0 12px}"
    "th,td{border:1px solid #ccc;padding:3px 8px;text-align:left;vertical-align:top}"
    "th{background:#f3f3f3;font-weight:600}td.n{text-align:right}"
    "table table{margin:0}.facts>tbody>tr>th{width:210px}"
    ".warn{color:#b00020}"
    ".caption{color:#444;margin:4px 0}"
    "svg{display:block;margin:6px 0}"
    ".plot{fill:#fff;stroke:#999}.grid{stroke:#e6e6e6;fill:none}.axis{stroke:#444;fill:none}"
    ".tick{font-size:12px;fill:#333}.axis-title{font-size:13px;fill:#222}"
    ".chart-title{font-size:14px;font-weight:bold;fill:#222}"
    ".series{fill:none;stroke:#1f5fa8;stroke-width:1.2;stroke-linejoin:round;stroke-linecap:round}"
    ".band{fill:#f4a261;fill-opacity:.4}.mark-tick{stroke:#d62828;stroke-width:1.5}"
    ".north{fill:#333}"
    ".key{display:inline-block;width:14px;height:10px;margin:0 4px 0 0;vertical-align:baseline}"
    ".key.band{background:#f4a261;opacity:.6}.key.mark-tick{width:2px;background:#d62828}"
    "#tip{position:absolute;display:none;background:#222;color:#fff;padding:2px 6px;"
    "border-radius:3px;font-size:12px;pointer-events:none;white-space:nowrap}";

// One time series of the rows: which value, how it is titled and whether a
// series without any value is left out rather than drawn empty.
struct TRowSeries {
  const char* title;
  const char* axisTitle;
  double TReportRow::*value;
  bool optional;
};

const TRowSeries kRowSeries[] = {
    {"Count rate", "count rate (cps)", &TReportRow::countRate, false},
    {"Live time", "live time (s)", &TReportRow::liveTime, false},
    {"Height above ground", "height (m)", &TReportRow::height, true},
    {"Re-stabilised gain a1 (10 keV energy bins per MCA channel)", "gain (bins/channel)", &TReportRow::gain, true},
};

// The smallest and largest finite value; NaN for none.
std::pair<double, double> finiteRange(const std::vector<double>& values) {
  double low = NAN, high = NAN;
  for (double value : values) {
    if (!std::isfinite(value)) continue;
    low = std::isnan(low) ? value : std::min(low, value);
    high = std::isnan(high) ? value : std::max(high, value);
  }
  return {low, high};
}

// The rows' times and values of a series, a NaN between two rows further
// apart than the limit, so that no line is drawn across a gap.
void rowPoints(const TReportData& data, double TReportRow::*value, std::vector<double>& times,
               std::vector<double>& values) {
  const double limit = data.maxGapSeconds / kSecondsPerDay;
  for (size_t i = 0; i < data.rows.size(); ++i) {
    if (i > 0 && data.rows[i].time - data.rows[i - 1].time > limit) {
      times.push_back(NAN);
      values.push_back(NAN);
    }
    times.push_back(data.rows[i].time);
    values.push_back(data.rows[i].*value);
  }
}

void writeLegend(const TReportData& data, std::string& out) {
  out += "<p class=\"caption\"><span class=\"key band\"></span>Shaded bands: gaps longer than ";
  appendDuration(out, data.maxGapSeconds);
  out += " between exported rows (";
  appendCount(out, static_cast<int64_t>(data.gaps.size()));
  out += "). <span class=\"key mark-tick\"></span>Red ticks along the top: paused spectra left out (";
  appendCount(out, static_cast<int64_t>(data.pauses.size()));
  out += "). Times in UTC.</p>";
}

// Under a chart that could not draw every point: how many it left out.
void writeLeftOut(size_t leftOut, std::string& out) {
  if (leftOut == 0) return;
  out += "<p class=\"caption warn\">";
  appendCount(out, static_cast<int64_t>(leftOut));
  out += leftOut == 1 ? " point lies" : " points lie";
  out += " outside the range this chart can draw (a time stamp beyond any calendar date or a value "
         "beyond any scale) and ";
  out += leftOut == 1 ? "is" : "are";
  out += " left out.</p>";
}

}  // namespace

void THtmlReport::write(const TReportData& data, std::string& out, const std::function<void()>& sectionDone) {
  const auto done = [&sectionDone] {
    if (sectionDone) sectionDone();
  };
  writeHead(data, out);
  out += "<body><main><h1>Survey report: ";
  appendHtmlEscaped(out, data.title);
  out += "</h1>";
  TReportSummary::write(data, out);
  done();
  const TTrackMap map(data);
  out += "<h2>Map</h2>";
  map.write(out);
  done();
  writeTimeSeries(data, out);
  done();
  writeSpectrum(data, out);
  out += "<div id=\"tip\"></div></main>";
  map.writeScript(out);
  out += "</body></html>\n";
}

void THtmlReport::writeHead(const TReportData& data, std::string& out) {
  out += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=1040\"><title>Survey report: ";
  appendHtmlEscaped(out, data.title);
  out += "</title><style>";
  out += kStyle;
  out += "</style></head>";
}

void THtmlReport::writeTimeSeries(const TReportData& data, std::string& out) {
  out += "<h2>Time series</h2>";
  if (data.rows.empty()) {
    out += "<p>No exported rows.</p>";
    return;
  }
  writeLegend(data, out);
  // Time stamps that name no calendar date (a clock repaired from an absurd
  // GPS date) would stretch the time axis beyond any meaning: the axis spans
  // the others, and the points left out are counted under each chart.
  std::vector<double> span = {data.rows.front().time, data.rows.back().time};
  span.insert(span.end(), data.pauses.begin(), data.pauses.end());
  span.erase(std::remove_if(span.begin(), span.end(), [](double time) { return !isCalendarDate(time); }),
             span.end());
  const auto [first, last] = finiteRange(span);
  for (const TRowSeries& series : kRowSeries) {
    std::vector<double> times, values;
    rowPoints(data, series.value, times, values);
    const auto [low, high] = finiteRange(values);
    if (series.optional && std::isnan(low)) continue;
    const TSvgChart chart(series.title, kChartWidth, kTimeChartHeight,
                          {TAxisScale::Time, first, last, "time (UTC)"},
                          {TAxisScale::Linear, low, high, series.axisTitle});
    chart.begin(out);
    for (const TReportGap& gap : data.gaps) chart.band(out, gap.from, gap.to);
    const size_t leftOut = chart.series(out, times, values);
    chart.topMarks(out, data.pauses);
    chart.end(out);
    writeLeftOut(leftOut, out);
  }
}

void THtmlReport::writeSpectrum(const TReportData& data, std::string& out) {
  out += "<h2>Sum spectrum</h2>";
  const std::vector<double>& counts = data.sumSpectrum;
  double lowest = NAN;
  for (double count : counts) {
    if (count > 0) lowest = std::isnan(lowest) ? count : std::min(lowest, count);
  }
  if (std::isnan(lowest)) {
    out += "<p>The sum spectrum holds no counts.</p>";
    return;
  }
  std::vector<double> channels(counts.size());
  for (size_t i = 0; i < channels.size(); ++i) channels[i] = static_cast<double>(i);
  const TSvgChart chart("Sum of the exported spectra", kChartWidth, kSpectrumChartHeight,
                        {TAxisScale::Linear, 0, channels.back(), "channel"},
                        {TAxisScale::Log10, lowest, finiteRange(counts).second, "counts"});
  chart.begin(out);
  const size_t leftOut = chart.series(out, channels, counts);
  chart.end(out);
  writeLeftOut(leftOut, out);
  out += "<p class=\"caption\">Counts on a logarithmic axis; empty channels are drawn at its "
         "bottom.</p>";
}

}  // namespace ostra
