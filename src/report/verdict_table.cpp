/*
 * Writes the quality verdicts twice into the page: an HTML table, one row per verdict, and a JSON
 * array in a script block of type application/json. Text goes through HTML or script-string
 * escaping. Figures that are not finite become null, and others keep six significant digits. Each
 * verdict's details are listed under its figure in the Found cell, twelve at most, and the rest
 * are counted.
 */
#include "report/verdict_table.h"

#include <charconv>
#include <cmath>

#include "report/html_text.h"

namespace ostra {
namespace {

// More lines than this in one cell would bury the table; the rest are counted.
constexpr size_t kListedDetails = 12;

// Six significant digits: the figures are measured, not exact, and a script
// reads "73.601" more easily than every digit a double holds.
void appendJsonNumber(std::string& out, double value) {
  // NaN and infinity have no JSON form, so they go out as null.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char text[32];
  const std::to_chars_result written =
      std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
  out.append(text, written.ptr);
}

void appendDetails(const std::vector<std::string>& details, std::string& out) {
  if (details.empty()) return;
  out += "<ul>";
  // Lists at most twelve details. Example: 15 details show twelve lines and then "and 3 more".
  for (size_t i = 0; i < details.size() && i < kListedDetails; ++i) {
    out += "<li>";
    appendHtmlEscaped(out, details[i]);
    out += "</li>";
  }
  if (details.size() > kListedDetails) {
    out += "<li>and ";
    appendCount(out, static_cast<int64_t>(details.size() - kListedDetails));
    out += " more</li>";
  }
  out += "</ul>";
}

}  // namespace

void TVerdictTable::write(const std::vector<TQualityVerdict>& verdicts, std::string& out) {
  out += "<table class=\"verdicts\"><tr><th>Check</th><th>Status</th><th>Found</th><th>Threshold</th></tr>";
  for (const TQualityVerdict& verdict : verdicts) {
    const char* status = TQualityChecks::statusName(verdict.status);
    // The status name serves both as the row's class suffix, for example v-warn, and as the text
    // of the status cell.
    out += "<tr class=\"v-";
    out += status;
    out += "\"><td>";
    appendHtmlEscaped(out, verdict.check);
    out += "</td><td class=\"status\">";
    out += status;
    out += "</td><td>";
    appendHtmlEscaped(out, verdict.shown);
    appendDetails(verdict.details, out);
    out += "</td><td>";
    appendHtmlEscaped(out, verdict.rule);
    out += "</td></tr>";
  }
  out += "</table>";
}

void TVerdictTable::writeJson(const std::vector<TQualityVerdict>& verdicts, std::string& out) {
  out += "<script type=\"application/json\" id=\"qc\">[";
  // Empty before the first object, so commas fall only between objects, and each object after the
  // first starts on a new line.
  const char* separator = "";
  for (const TQualityVerdict& verdict : verdicts) {
    out += separator;
    separator = ",\n";
    out += "{\"check\":";
    appendScriptString(out, verdict.check);
    out += ",\"status\":\"";
    out += TQualityChecks::statusName(verdict.status);
    out += "\",\"value\":";
    appendJsonNumber(out, verdict.value);
    out += ",\"unit\":";
    appendScriptString(out, verdict.unit);
    out += ",\"threshold\":";
    appendJsonNumber(out, verdict.threshold);
    out += '}';
  }
  out += "]</script>";
}

}  // namespace ostra
