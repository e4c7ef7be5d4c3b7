#include "report/html_report.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

#include "report/html_text.h"
#include "report/quality_checks.h"
#include "report/report_summary.h"
#include "report/svg_chart.h"
#include "report/track_map.h"
#include "report/value_range.h"
#include "report/verdict_table.h"
#include "util/date_time.h"

namespace ostra {

namespace {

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
    ".verdicts td{padding:3px 8px}.verdicts ul{margin:2px 0;padding-left:18px}"
    ".verdicts .status{font-weight:600;text-transform:uppercase;text-align:center}"
    "tr.v-pass .status{background:#d8f0d8;color:#145214}tr.v-warn .status{background:#fff0c2;color:#6b4e00}"
    "tr.v-fail .status{background:#f8d0d0;color:#8a0010}tr.v-warn td{color:#6b4e00}tr.v-fail "
    "td{color:#8a0010}"
    ".caption{color:#444;margin:4px 0}"
    "svg{display:block;margin:6px 0}"
    ".plot{fill:#fff;stroke:#999}.grid{stroke:#e6e6e6;fill:none}.axis{stroke:#444;fill:none}"
    ".tick{font-size:12px;fill:#333}.axis-title{font-size:13px;fill:#222}"
    ".chart-title{font-size:14px;font-weight:bold;fill:#222}"
    ".series{fill:none;stroke:#1f5fa8;stroke-width:1.2;stroke-linejoin:round;stroke-linecap:round}"
    ".bound{fill:none;stroke:#1f5fa8;stroke-opacity:.35;stroke-width:1}"
    ".band{fill:#f4a261;fill-opacity:.4}.mark-tick{stroke:#d62828;stroke-width:1.5}"
    ".north{fill:#333}"
    ".key{display:inline-block;width:14px;height:10px;margin:0 4px 0 0;vertical-align:baseline}"
    ".key.band{background:#f4a261;opacity:.6}.key.mark-tick{width:2px;background:#d62828}"
    "#tip{position:absolute;display:none;background:#222;color:#fff;padding:2px 6px;"
    "border-radius:3px;font-size:12px;pointer-events:none;white-space:nowrap}";

// One time series of the rows drawn from a row's own values: which value
// (scaled), how it is titled and whether a series without any value is left
// out rather than drawn empty.
struct TRowSeries {
  const char* title;
  const char* axisTitle;
  double TReportRow::*value;
  double scale;
  bool optional;
};

const TRowSeries kCountRate = {"Count rate", "count rate (cps)", &TReportRow::countRate, 1, false};
const TRowSeries kDeadTime = {"Dead time (1 − live time / real time)", "dead time (%)", &TReportRow::deadTime,
                              100, true};
const TRowSeries kLiveTime = {"Live time", "live time (s)", &TReportRow::liveTime, 1, false};
const TRowSeries kLaterSeries[] = {
    {"Height above ground", "height (m)", &TReportRow::height, 1, true},
    {"Re-stabilised gain a1 (10 keV energy bins per MCA channel)", "gain (bins/channel)", &TReportRow::gain,
     1, true},
};

// The windows of the three natural radioelements in the energy spectrum, as
// airborne and ground gamma-ray surveys have long used them, and the peak each
// is centred on.
struct TEnergyWindow {
  const char* name;
  double from;
  double to;
  double peak;
};
constexpr TEnergyWindow kWindows[] = {
    {"K (40-K)", 1370, 1570, 1461}, {"U (214-Bi)", 1660, 1860, 1765}, {"Th (208-Tl)", 2410, 2810, 2615}};

// The values `valueOf(row index)`, and the rows' times unless `times` is
// null, a NaN at each break.
template <typename ValueOf>
void rowPoints(const TReportData& data, const std::vector<bool>& breaks, ValueOf valueOf,
               std::vector<double>* times, std::vector<double>& values) {
  const size_t points = data.rows.size() + static_cast<size_t>(std::count(breaks.begin(), breaks.end(), true));
  values.reserve(points);
  if (times != nullptr) times->reserve(points);
  for (size_t i = 0; i < data.rows.size(); ++i) {
    if (breaks[i]) {
      if (times != nullptr) times->push_back(NAN);
      values.push_back(NAN);
    }
    if (times != nullptr) times->push_back(data.rows[i].time);
    values.push_back(valueOf(i));
  }
}

void writeLegend(const TReportData& data, size_t gaps, std::string& out) {
  out +=
      "<p class=\"caption\"><span class=\"key band\"></span>Shaded bands: gaps between spectra longer than ";
  appendDuration(out, TQualityChecks::rowGapSeconds(data));
  out += " (";
  appendCount(out, static_cast<int64_t>(gaps));
  out += "). <span class=\"key mark-tick\"></span>Red ticks along the top: paused spectra left out (";
  appendCount(out, static_cast<int64_t>(data.pauses.size()));
  out += "). Lines break at every gap and pause. Times in UTC.</p>";
}

// Under a chart that could not draw every point: how many it left out.
void writeLeftOut(size_t leftOut, std::string& out) {
  if (leftOut == 0) return;
  out += "<p class=\"caption warn\">";
  appendCount(out, static_cast<int64_t>(leftOut));
  out += leftOut == 1 ? " point lies" : " points lie";
  out +=
      " outside the range this chart can draw (a time stamp beyond any calendar date or a value "
      "beyond any scale) and ";
  out += leftOut == 1 ? "is" : "are";
  out += " left out.</p>";
}

// The time charts of a report: one time axis for all, the gaps shaded and the
// paused spectra ticked on each, every line broken at the gaps and pauses.
struct TTimeCharts {
  const TReportData& data;
  std::vector<bool> breaks;
  std::vector<std::pair<double, double>> gaps;  // TQualityChecks::rowGaps, shaded on every chart
  double first;
  double last;

  // Draws `series`; false, drawing nothing, for an optional series without
  // any value.
  bool writeRowSeries(const TRowSeries& series, std::string& out) const {
    std::vector<double> times, values;
    rowPoints(
        data, breaks, [&](size_t i) { return data.rows[i].*series.value * series.scale; }, &times, values);
    const auto [low, high] = finiteRange(values);
    if (series.optional && std::isnan(low)) return false;
    draw(series.title, series.axisTitle, low, high, times, {{&values, "series"}}, out);
    return true;
  }

  // A fitted quantity with its band of one standard error either side.
  void writeLayer(const TReportLayer& layer, std::string& out) const {
    const auto errorOf = [&layer](size_t i) { return i < layer.errors.size() ? layer.errors[i] : NAN; };
    std::vector<double> times, values, lower, upper;
    rowPoints(
        data, breaks, [&](size_t i) { return layer.values[i]; }, &times, values);
    rowPoints(
        data, breaks, [&](size_t i) { return layer.values[i] - errorOf(i); }, nullptr, lower);
    rowPoints(
        data, breaks, [&](size_t i) { return layer.values[i] + errorOf(i); }, nullptr, upper);
    double low = NAN, high = NAN;
    for (const std::vector<double>* line : {&values, &lower, &upper}) {
      const auto [lineLow, lineHigh] = finiteRange(*line);
      low = std::fmin(low, lineLow);  // fmin and fmax pass over a NaN
      high = std::fmax(high, lineHigh);
    }
    const std::string name = layer.name == "dose_rate" ? "Dose rate" : layer.name;
    draw(name + " (pale lines: ± one standard error)", name + " (" + layer.unit + ")", low, high, times,
         {{&values, "series"}, {&lower, "bound"}, {&upper, "bound"}}, out);
  }

  // The chart of `lines` (values and their page class); points left out are
  // counted for the first line, the others being its bounds.
  void draw(const std::string& title, const std::string& axisTitle, double low, double high,
            const std::vector<double>& times,
            std::initializer_list<std::pair<const std::vector<double>*, const char*>> lines,
            std::string& out) const {
    const TSvgChart chart(title, kChartWidth, kTimeChartHeight, {TAxisScale::Time, first, last, "time (UTC)"},
                          {TAxisScale::Linear, low, high, axisTitle});
    chart.begin(out);
    for (const auto& [from, to] : gaps) chart.band(out, from, to);
    size_t leftOut = 0;
    bool firstLine = true;
    for (const auto& [values, cssClass] : lines) {
      const size_t left = chart.series(out, times, *values, cssClass);
      if (firstLine) leftOut = left;
      firstLine = false;
    }
    chart.topMarks(out, data.pauses);
    chart.end(out);
    writeLeftOut(leftOut, out);
  }
};

// What the survey is: its system, its detector and its first and last time;
// the output file's name when the data name none of them.
std::string surveyTitle(const TReportData& data) {
  std::string title;
  const auto part = [&title](const std::string& text) {
    if (text.empty()) return;
    if (!title.empty()) title += " · ";
    title += text;
  };
  part(data.system);
  part(data.detector);
  if (!data.rows.empty()) {
    std::string span;
    appendTime(span, data.rows.front().time);
    span += " to ";
    appendTime(span, data.rows.back().time);
    part(span);
  }
  return title.empty() ? data.title : title;
}

}  // namespace

void THtmlReport::write(const TReportData& data, std::string& out, const std::function<void()>& sectionDone) {
  const auto done = [&sectionDone] {
    if (sectionDone) sectionDone();
  };
  const std::string title = surveyTitle(data);
  writeHead(title, out);
  out += "<body><main><h1>Survey report: ";
  appendHtmlEscaped(out, title);
  out += "</h1><p class=\"caption\">Template: ";
  appendHtmlEscaped(out, data.templateName.empty() ? "derived from the data" : data.templateName);
  out += ". Report file: ";
  appendHtmlEscaped(out, data.title);
  out += ".</p><h2>Verdict</h2>";
  const std::vector<TQualityVerdict> verdicts = TQualityChecks::of(data);
  TVerdictTable::write(verdicts, out);
  TVerdictTable::writeJson(verdicts, out);
  done();
  TReportSummary::write(data, out);
  done();
  {  // the map's figures are let go before the charts draw theirs
    const TTrackMap map(data);
    out += "<h2>Map</h2>";
    map.write(out, done);
    out += "<div id=\"tip\"></div>";
    map.writeScript(out, done);
  }
  done();
  writeTimeSeries(data, out);
  done();
  writeSpectrum(data, out);
  out += "</main></body></html>\n";
}

void THtmlReport::writeHead(const std::string& title, std::string& out) {
  out +=
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=1040\"><title>Survey report: ";
  appendHtmlEscaped(out, title);
  out += "</title><style>";
  out += kStyle;
  out += "</style></head>";
}

void THtmlReport::writeTimeSeries(const TReportData& data, std::string& out) {
  out += "<h2>Time series</h2>";
  if (!data.processing.empty()) {
    out += "<p>";
    appendHtmlEscaped(out, data.processing);
    out += "</p>";
  }
  if (data.rows.empty()) {
    out += "<p>No exported rows.</p>";
    return;
  }
  std::vector<std::pair<double, double>> gaps = TQualityChecks::rowGaps(data);
  writeLegend(data, gaps.size(), out);
  // Time stamps that name no calendar date (a clock repaired from an absurd
  // GPS date) would stretch the time axis beyond any meaning: the axis spans
  // the others, and the points left out are counted under each chart.
  std::vector<double> span = {data.rows.front().time, data.rows.back().time};
  span.insert(span.end(), data.pauses.begin(), data.pauses.end());
  span.erase(std::remove_if(span.begin(), span.end(), [](double time) { return !isCalendarDate(time); }),
             span.end());
  const auto [first, last] = finiteRange(span);
  std::vector<bool> breaks = TQualityChecks::rowBreaks(data, gaps);
  const TTimeCharts charts{data, std::move(breaks), std::move(gaps), first, last};
  charts.writeRowSeries(kCountRate, out);
  // The dose rate leads: it is the figure a survey is usually made for.
  for (const TReportLayer& layer : data.layers) {
    if (layer.name == "dose_rate") charts.writeLayer(layer, out);
  }
  for (const TReportLayer& layer : data.layers) {
    if (layer.name != "dose_rate") charts.writeLayer(layer, out);
  }
  if (!charts.writeRowSeries(kDeadTime, out)) charts.writeRowSeries(kLiveTime, out);
  for (const TRowSeries& series : kLaterSeries) charts.writeRowSeries(series, out);
}

void THtmlReport::writeSpectrum(const TReportData& data, std::string& out) {
  out += "<h2>Sum spectrum</h2>";
  if (!data.energySpectrum.empty() && data.energyBinKeV > 0) {
    writeEnergySpectrum(data, out);
    return;
  }
  const std::vector<double>& counts = data.sumSpectrum;
  const auto [lowest, highest] = positiveRange(counts);
  if (std::isnan(lowest)) {
    out += "<p>The sum spectrum holds no counts.</p>";
    return;
  }
  std::vector<double> channels(counts.size());
  for (size_t i = 0; i < channels.size(); ++i) channels[i] = static_cast<double>(i);
  const TSvgChart chart("Sum of the exported spectra", kChartWidth, kSpectrumChartHeight,
                        {TAxisScale::LinearToData, 0, channels.back(), "channel"},
                        {TAxisScale::Log10, lowest, highest, "counts"});
  chart.begin(out);
  const size_t leftOut = chart.series(out, channels, counts);
  chart.end(out);
  writeLeftOut(leftOut, out);
  out +=
      "<p class=\"caption\">Counts on a logarithmic axis; empty channels are drawn at its "
      "bottom. Without a calibration the spectra cannot be brought to one energy scale.</p>";
}

// The re-stabilised sum on its energy scale, from the first bin to the last
// that holds counts, with the windows and peaks of potassium, uranium and
// thorium: a peak off its mark or broader than its window shows at a glance.
void THtmlReport::writeEnergySpectrum(const TReportData& data, std::string& out) {
  const std::vector<double>& counts = data.energySpectrum;
  const auto [lowest, highest] = positiveRange(counts);
  size_t last = counts.size();
  while (last > 0 && !(counts[last - 1] > 0)) --last;
  if (std::isnan(lowest) || last == 0) {
    out += "<p>The sum spectrum holds no counts.</p>";
    return;
  }
  std::vector<double> energies(last),
      values(counts.begin(), counts.begin() + static_cast<std::ptrdiff_t>(last));
  for (size_t i = 0; i < last; ++i) energies[i] = data.energyOffsetKeV + (i + 0.5) * data.energyBinKeV;
  const TSvgChart chart("Sum of the re-stabilised spectra", kChartWidth, kSpectrumChartHeight,
                        {TAxisScale::LinearToData, energies.front(), energies.back(), "energy (keV)"},
                        {TAxisScale::Log10, lowest, highest, "counts per bin"});
  chart.begin(out);
  for (const TEnergyWindow& window : kWindows) chart.band(out, window.from, window.to);
  const size_t leftOut = chart.series(out, energies, values);
  std::vector<double> peaks;
  for (const TEnergyWindow& window : kWindows) peaks.push_back(window.peak);
  chart.topMarks(out, peaks);
  chart.end(out);
  writeLeftOut(leftOut, out);
  out += "<p class=\"caption\"><span class=\"key band\"></span>Shaded: the windows of ";
  const char* separator = "";
  for (const TEnergyWindow& window : kWindows) {
    out += separator;
    separator = ", ";
    out += window.name;
    out += " (";
    appendCount(out, static_cast<int64_t>(window.from));
    out += "–";
    appendCount(out, static_cast<int64_t>(window.to));
    out += " keV)";
  }
  out += ". <span class=\"key mark-tick\"></span>Red ticks: their peaks at ";
  separator = "";
  for (const TEnergyWindow& window : kWindows) {
    out += separator;
    separator = ", ";
    appendCount(out, static_cast<int64_t>(window.peak));
  }
  out +=
      " keV. Each spectrum is brought to the energy scale at its re-stabilised gain before it is added; "
      "counts per ";
  appendQuantity(out, data.energyBinKeV);
  out += " keV bin on a logarithmic axis.</p>";
}

}  // namespace ostra
