#ifndef OSTRA_REPORT_HTML_TEXT_H_
#define OSTRA_REPORT_HTML_TEXT_H_

// Texts of the HTML report, written for people rather than for programs:
// numbers to about three significant digits with thousands separated by
// commas, durations in hours, minutes and seconds, and every text from the
// data escaped so that it can never become markup or leave a script string.
// None of them depends on the locale.

#include <cstdint>
#include <string>
#include <string_view>

namespace ostra {

// `text` with & < > " ' as character references; the rest as it stands.
void appendHtmlEscaped(std::string& out, std::string_view text);

// `text` as a double-quoted JavaScript string literal that may stand inside
// a <script> element: '<' is written as \u003c, so "</script>" cannot end it.
void appendScriptString(std::string& out, std::string_view text);

// "12,345".
void appendCount(std::string& out, int64_t count);

// Exactly `decimals` decimals, the integer digits grouped by thousands.
void appendGroupedFixed(std::string& out, double value, int decimals);

// Three significant digits below 100 ("0.0123", "1.23", "12.3"), whole and
// grouped from there on ("123", "12,346"); "n/a" for a value that is not
// finite.
void appendQuantity(std::string& out, double value);

// A time stamp (days since 1899-12-30) as an ISO text in UTC to the second;
// "beyond any calendar date" for one outside the years 1 to 9999, "n/a" for
// one that is not finite.
void appendTime(std::string& out, double time);

// "12.3 s" under a minute, "4 min 05 s" under an hour, "2 h 07 min" beyond;
// "n/a" for a duration that is not finite or too long for whole seconds.
void appendDuration(std::string& out, double seconds);

}  // namespace ostra

#endif  // OSTRA_REPORT_HTML_TEXT_H_
