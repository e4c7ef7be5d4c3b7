/*
 * Converts a list of lines to and from one comma-separated text. toCommaText quotes a line only
 * when needsQuotes finds a reason to. fromCommaText walks the text with one position that
 * readQuoted and skipBlanks both move forward.
 */
#include "gammatools/comma_text.h"

namespace ostra {
namespace {

constexpr char kQuote = '"';
constexpr char kDelimiter = ',';

// The cast keeps bytes above 0x7F, such as UTF-8 lead bytes, from comparing as negative where char
// is signed, so only NUL through the space count.
bool isBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

bool needsQuotes(std::string_view line) {
  for (char c : line) {
    if (isBlankOrControl(c) || c == kQuote || c == kDelimiter) return true;
  }
  return false;
}

void appendQuoted(std::string& out, std::string_view line) {
  out += kQuote;
  for (char c : line) {
    // Doubling lets readQuoted tell an inner quote from the closing one: a"b is written "a""b".
    if (c == kQuote) out += kQuote;
    out += c;
  }
  out += kQuote;
}

// A quoted item starting at text[pos] (the opening quote); leaves pos after
// the closing quote, or at the end when there is none.
std::string readQuoted(std::string_view text, size_t& pos) {
  std::string item;
  ++pos;
  while (pos < text.size()) {
    const char c = text[pos++];
    if (c != kQuote) {
      item += c;
    } else if (pos < text.size() && text[pos] == kQuote) {
      item += kQuote;
      ++pos;
    } else {
      break;
    }
  }
  return item;
}

void skipBlanks(std::string_view text, size_t& pos) {
  while (pos < text.size() && isBlankOrControl(text[pos])) ++pos;
}

}  // namespace

std::string toCommaText(const std::vector<std::string>& lines) {
  // Without this case one empty line would be written as an empty text, which reads back as no
  // lines at all.
  if (lines.size() == 1 && lines[0].empty()) return std::string(2, kQuote);
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += kDelimiter;
    if (needsQuotes(lines[i])) {
      appendQuoted(out, lines[i]);
    } else {
      out += lines[i];
    }
  }
  return out;
}

std::vector<std::string> fromCommaText(std::string_view text) {
  // When there is no NUL, find gives npos and substr keeps the whole text.
  text = text.substr(0, text.find('\0'));
  std::vector<std::string> lines;
  size_t pos = 0;
  skipBlanks(text, pos);
  while (pos < text.size()) {
    if (text[pos] == kQuote) {
      lines.push_back(readQuoted(text, pos));
    } else {
      const size_t start = pos;
      while (pos < text.size() && !isBlankOrControl(text[pos]) && text[pos] != kDelimiter) ++pos;
      lines.emplace_back(text.substr(start, pos - start));
    }
    skipBlanks(text, pos);
    if (pos < text.size() && text[pos] == kDelimiter) {
      // Only a comma that is the last character adds the empty line; in "a, " skipBlanks reaches
      // the end first and the loop exits with just a. Between two commas, as in a,,b, the unquoted
      // branch yields the empty item.
      if (pos + 1 == text.size()) lines.emplace_back();
      ++pos;
      skipBlanks(text, pos);
    }
  }
  return lines;
}

}  // namespace ostra
