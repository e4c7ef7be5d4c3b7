/*
 * Writes the report's Summary section as HTML into `out`: `write` adds the heading, then the files
 * table, then one facts table whose rows come from `writeSpectra`, `writeGps` and
 * `writeCalibration` in that order. Each fact row is opened by `beginFact` and closed by
 * `endFact`. The methods only append, so the order of calls is the order on the page. A value the
 * run lacks is written as words ("no GPS", "no calibration", "no exported rows") rather than left
 * blank.
 */
#include "report/report_summary.h"

#include <cmath>
#include <initializer_list>
#include <utility>

#include "report/html_text.h"
#include "util/date_time.h"

namespace ostra {

namespace {


// "a – b", or one value when they agree.
void appendQuantityRange(std::string& out, double low, double high) {
  appendQuantity(out, low);
  // With equal ends only one figure is written, so a steady hDOP reads as one number rather than
  // "x – x".
  if (high != low) {
    out += " – ";
    appendQuantity(out, high);
  }
}

// "9 imported, 8 exported".
void appendCounts(std::string& out, std::initializer_list<std::pair<int64_t, const char*>> counts) {
  // The separator starts empty and becomes ", " after the first item, so {9, "imported"}, {8,
  // "exported"} gives "9 imported, 8 exported" with no leading comma.
  const char* separator = "";
  for (const auto& [count, what] : counts) {
    out += separator;
    separator = ", ";
    appendCount(out, count);
    out += ' ';
    out += what;
  }
}

void beginFact(std::string& out, const char* label) {
  out += "<tr><th>";
  out += label;
  out += "</th><td>";
}

void endFact(std::string& out) { out += "</td></tr>"; }

}  // namespace

void TReportSummary::write(const TReportData& data, std::string& out) {
  out += "<h2>Summary</h2>";
  writeFiles(data, out);
  out += "<table class=\"facts\">";
  writeSpectra(data, out);
  writeGps(data, out);
  writeCalibration(data, out);
  out += "</table>";
}

void TReportSummary::writeFiles(const TReportData& data, std::string& out) {
  // Returns before the table header, so an empty run gets a sentence instead of an empty table.
  if (data.files.empty()) {
    out += "<p>No data files.</p>";
    return;
  }
  out +=
      "<table class=\"files\"><tr><th>Data file</th><th>Lines</th><th>Line errors</th>"
      "<th>First time</th><th>Last time</th></tr>";
  for (const TReportFile& file : data.files) {
    out += "<tr><td>";
    appendHtmlEscaped(out, file.name);
    out += "</td><td class=\"n\">";
    appendCount(out, file.lines);
    // Both warnings can appear in the Lines cell, each on its own line below the count.
    if (file.aborted) out += "<br><span class=\"warn\">reading aborted after too many line errors</span>";
    if (file.incompleteLastLine) out += "<br><span class=\"warn\">ends in an incomplete line</span>";
    // The errors cell is opened here: either it holds "none", or it gets the warn class and the
    // loop below fills it with one "message: count" per line.
    out += file.errors.empty() ? "</td><td>none" : "</td><td class=\"warn\">";
    for (size_t i = 0; i < file.errors.size(); ++i) {
      if (i > 0) out += "<br>";
      appendHtmlEscaped(out, file.errors[i].first);
      out += ": ";
      appendCount(out, file.errors[i].second);
    }
    out += "</td><td>";
    appendTime(out, file.firstTime);
    out += "</td><td>";
    appendTime(out, file.lastTime);
    out += "</td></tr>";
  }
  out += "</table>";
}

void TReportSummary::writeSpectra(const TReportData& data, std::string& out) {
  beginFact(out, "Spectra");
  appendCounts(out, {{data.spectraImported, "imported"},
                     {data.spectraExported, "exported"},
                     {data.spectraPaused, "paused"}});
  endFact(out);
  beginFact(out, "Time span");
  // The span runs from the first stored row to the last; the TDateTime difference in days becomes
  // seconds, so rows half a day apart give 43200 s.
  if (data.rows.empty()) {
    out += "no exported rows";
  } else {
    const double first = data.rows.front().time;
    const double last = data.rows.back().time;
    appendTime(out, first);
    out += " to ";
    appendTime(out, last);
    out += " (";
    appendDuration(out, (last - first) * kSecondsPerDay);
    out += ')';
  }
  endFact(out);
  beginFact(out, "Distance");
  appendQuantity(out, data.distanceMetres / 1000);
  out += " km along the track";
  endFact(out);
}

void TReportSummary::writeGps(const TReportData& data, std::string& out) {
  beginFact(out, "GPS");
  // A NaN reading rate stands for a run without GPS, so satellites and hDOP are not looked at.
  if (std::isnan(data.gpsReadingsPerSpectrum)) {
    out += "no GPS";
    endFact(out);
    return;
  }
  appendQuantity(out, data.gpsReadingsPerSpectrum);
  out += " readings per spectrum";
  // Satellites are shown with no decimals, and only when both ends of their range are finite; hDOP
  // has the same rule.
  if (std::isfinite(data.satellitesMin) && std::isfinite(data.satellitesMax)) {
    out += "; satellites ";
    appendGroupedFixed(out, data.satellitesMin, 0);
    if (data.satellitesMax != data.satellitesMin) {
      out += " – ";
      appendGroupedFixed(out, data.satellitesMax, 0);
    }
  }
  if (std::isfinite(data.hdopMin) && std::isfinite(data.hdopMax)) {
    out += "; hDOP ";
    appendQuantityRange(out, data.hdopMin, data.hdopMax);
  }
  endFact(out);
}

void TReportSummary::writeCalibration(const TReportData& data, std::string& out) {
  beginFact(out, "Calibration");
  if (data.calibration.empty()) {
    out += "no calibration";
  } else {
    appendHtmlEscaped(out, data.calibration);
    out += "; re-stabilisation blocks: ";
    appendCounts(out, {{data.blocksAccepted, "accepted"}, {data.blocksRejected, "rejected"}});
    // The gain step, if there is one, is appended to the same cell after the block counts.
    writeGainStep(data, out);
  }
  endFact(out);
}

// The largest change of the re-stabilised gain from one row to the next:
// a jump of the spectrometer's gain shows here before anywhere else.
void TReportSummary::writeGainStep(const TReportData& data, std::string& out) {
  // The step is relative to the previous row's gain. A NaN gain, or a zero gain before, gives a
  // non-finite change that is skipped, and the strict comparison keeps the first of equal steps.
  // Example: 1.00 then 0.97 gives −0.03, written "−3.0 %".
  const TReportRow* largest = nullptr;
  double step = 0;
  for (size_t r = 1; r < data.rows.size(); ++r) {
    const double before = data.rows[r - 1].gain;
    const double change = (data.rows[r].gain - before) / before;
    if (std::isfinite(change) && std::abs(change) > std::abs(step)) {
      step = change;
      largest = &data.rows[r];
    }
  }
  // Nothing is written with fewer than two rows or no finite change.
  if (largest == nullptr) return;
  out += "; largest gain step ";
  out += step > 0 ? "+" : "−";
  appendGroupedFixed(out, 100 * std::abs(step), 1);
  out += " % at ";
  appendTime(out, largest->time);
}

}  // namespace ostra
