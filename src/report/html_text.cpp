/*
 * Turns data texts and numbers into report text: escapes for HTML and for script string literals,
 * integers grouped by thousands with commas, about three significant digits, times and durations.
 * appendCount and appendQuantity both end in appendGroupedFixed, which regroups the text
 * formatFixed gives; appendDuration uses appendQuantity under a minute.
 */
#include "report/html_text.h"

#include <cmath>
#include <cstdio>

#include "util/date_time.h"
#include "util/number_text.h"

namespace ostra {

void appendHtmlEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
}

void appendScriptString(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || c == '<') {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  out += '"';
}

void appendCount(std::string& out, int64_t count) { appendGroupedFixed(out, static_cast<double>(count), 0); }

void appendGroupedFixed(std::string& out, double value, int decimals) {
  const std::string plain = formatFixed(value, decimals);
  const size_t digitsFrom = plain[0] == '-' ? 1 : 0;
  const size_t point = plain.find('.');
  const size_t digitsTo = point == std::string::npos ? plain.size() : point;
  out.append(plain, 0, digitsFrom);
  for (size_t i = digitsFrom; i < digitsTo; ++i) {
    // A comma goes before each digit, except the first, that leaves a multiple of three integer
    // digits: "-12345.6" has digits from 1 to 6, so one comma lands before the '3', giving
    // "-12,345.6".
    if (i > digitsFrom && (digitsTo - i) % 3 == 0) out += ',';
    out += plain[i];
  }
  out.append(plain, digitsTo, std::string::npos);
}

void appendQuantity(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "n/a";
    return;
  }
  const double magnitude = std::fabs(value);
  // 2 - floor(log10) keeps three significant digits: 0.0123 gives floor -2 and so 4 decimals, and
  // 12.3 gives 1 decimal. Zero is kept apart so that log10 never sees it.
  const int decimals =
      magnitude >= 100 || magnitude == 0 ? 0 : 2 - static_cast<int>(std::floor(std::log10(magnitude)));
  appendGroupedFixed(out, value, decimals);
}

void appendTime(std::string& out, double time) {
  if (isCalendarDate(time)) {
    appendIsoDateTime(out, time, false);
  } else {
    out += std::isfinite(time) ? "beyond any calendar date" : "n/a";
  }
}

void appendDuration(std::string& out, double seconds) {
  // Beyond some 290 billion years the whole seconds leave 64 bits.
  constexpr double kLongest = 9.2e18;
  // Written negated so that NaN, which fails every comparison, also ends here.
  if (!(std::fabs(seconds) < kLongest)) {
    out += "n/a";
    return;
  }
  if (seconds < 60) {
    appendQuantity(out, seconds);
    out += " s";
    return;
  }
  // Whole seconds beyond a minute: the next unit up carries the size.
  const int64_t whole = static_cast<int64_t>(std::llround(seconds));
  // The rounding can carry a value up to the next unit: 3599.6 s becomes 3600 and is written "1 h
  // 00 min". 7620 s gives 2 h and 127 % 60 = 7, so "2 h 07 min".
  const bool hours = whole >= 3600;
  const int64_t major = hours ? whole / 3600 : whole / 60;
  const int64_t minor = hours ? whole / 60 % 60 : whole % 60;
  char text[48];
  std::snprintf(text, sizeof text, hours ? "%lld h %02lld min" : "%lld min %02lld s",
                static_cast<long long>(major), static_cast<long long>(minor));
  out += text;
}

}  // namespace ostra
