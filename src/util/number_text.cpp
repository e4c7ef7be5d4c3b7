#include "util/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace ostra {
namespace {

constexpr int kGeneralDigits = 15;

// True when value * 10^p lies exactly halfway between two integers, that is
// when 2 * value * 10^p is an odd integer. to_chars rounds such ties to even;
// the system's texts round them away from zero.
bool isDecimalTie(double value, int p) {
  if (value == 0 || !std::isfinite(value)) return false;
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  uint64_t m = bits & ((uint64_t{1} << 52) - 1);
  int e;
  if (biased == 0) {
    e = -1074;
  } else {
    m |= uint64_t{1} << 52;
    e = biased - 1075;
  }
  const int zeros = __builtin_ctzll(m);
  m >>= zeros;
  e += zeros;
  // value = m * 2^e with m odd; 2 * value * 10^p = m * 5^p * 2^(e + 1 + p).
  if (e + 1 + p != 0) return false;
  if (p >= 0) return true;
  // 5^-p must divide m; 5^23 already exceeds every 53-bit m.
  if (-p > 22) return false;
  uint64_t five = 1;
  for (int i = 0; i < -p; ++i) five *= 5;
  return m % five == 0;
}

// Adds one unit in the last place to a run of decimal digits, ignoring any
// '.' in it. Returns true when the carry runs out of the leftmost digit.
bool incrementDigits(char* first, char* last) {
  for (char* c = last; c != first;) {
    --c;
    if (*c == '.') continue;
    if (*c != '9') {
      ++*c;
      return false;
    }
    *c = '0';
  }
  return true;
}

bool allZeroDigits(const char* first, const char* last) {
  for (const char* c = first; c != last; ++c) {
    if (*c != '0' && *c != '.') return false;
  }
  return true;
}

// Digits and decimal exponent of |value| rounded to 15 significant digits:
// |value| ~= d[0].d[1]...d[14] * 10^exponent.
struct Significand {
  char digits[kGeneralDigits];
  int exponent;
};

Significand roundSignificant(double magnitude) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific,
                         kGeneralDigits - 1);
  const char* ePos = static_cast<const char*>(std::memchr(buf, 'e', r.ptr - buf));
  int exponent = 0;
  std::from_chars(ePos + 1 + (ePos[1] == '+'), r.ptr, exponent);
  Significand s{};
  if (isDecimalTie(magnitude, kGeneralDigits - 1 - exponent)) {
    // The exact value has one digit more, a 5: print it and round up by hand.
    r = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific,
                      kGeneralDigits);
    ePos = static_cast<const char*>(std::memchr(buf, 'e', r.ptr - buf));
    std::from_chars(ePos + 1 + (ePos[1] == '+'), r.ptr, exponent);
    char* lastKept = buf + kGeneralDigits + 1;  // one digit, the point, 14 digits
    if (incrementDigits(buf, lastKept)) {
      buf[0] = '1';
      ++exponent;
    }
  }
  s.digits[0] = buf[0];
  std::memcpy(s.digits + 1, buf + 2, kGeneralDigits - 1);
  s.exponent = exponent;
  return s;
}

void appendFixedDigits(std::string& out, const Significand& s, int count) {
  if (s.exponent < 0) {
    out += "0.";
    out.append(static_cast<size_t>(-s.exponent - 1), '0');
    out.append(s.digits, static_cast<size_t>(count));
    return;
  }
  const int integerDigits = s.exponent + 1;
  if (count <= integerDigits) {
    out.append(s.digits, static_cast<size_t>(count));
    out.append(static_cast<size_t>(integerDigits - count), '0');
    return;
  }
  out.append(s.digits, static_cast<size_t>(integerDigits));
  out += '.';
  out.append(s.digits + integerDigits, static_cast<size_t>(count - integerDigits));
}

void appendScientific(std::string& out, const Significand& s, int count) {
  out += s.digits[0];
  if (count > 1) {
    out += '.';
    out.append(s.digits + 1, static_cast<size_t>(count - 1));
  }
  out += 'E';
  char buf[8];
  auto r = std::to_chars(buf, buf + sizeof buf, s.exponent);
  out.append(buf, static_cast<size_t>(r.ptr - buf));
}

// Whole numbers below 2^53 are the common case of data values (channel
// counts): write them, with their zero decimals, in one append.
bool appendSmallInteger(std::string& out, double value, int decimals) {
  constexpr double kLimit = 9007199254740992.0;  // 2^53
  if (!(value > -kLimit && value < kLimit) || decimals > 32) return false;  // NaN fails too
  const auto whole = static_cast<int64_t>(value);
  if (static_cast<double>(whole) != value) return false;
  char buf[24 + 1 + 32];
  char* end = std::to_chars(buf, buf + 24, whole).ptr;
  if (decimals > 0) {
    *end++ = '.';
    std::memset(end, '0', static_cast<size_t>(decimals));
    end += decimals;
  }
  out.append(buf, static_cast<size_t>(end - buf));
  return true;
}

}  // namespace

void appendGeneral(std::string& out, double value) {
  if (value == 0) {
    out += '0';
    return;
  }
  if (!std::isfinite(value)) {
    out += std::isnan(value) ? "NAN" : (value > 0 ? "INF" : "-INF");
    return;
  }
  if (value < 0) out += '-';
  const Significand s = roundSignificant(std::fabs(value));
  int count = kGeneralDigits;
  while (count > 1 && s.digits[count - 1] == '0') --count;
  if (s.exponent >= -4 && s.exponent < kGeneralDigits) {
    appendFixedDigits(out, s, count);
  } else {
    appendScientific(out, s, count);
  }
}

std::string formatGeneral(double value) {
  std::string out;
  appendGeneral(out, value);
  return out;
}

int patternDecimals(std::string_view pattern) {
  if (pattern.empty()) return -1;
  const size_t point = pattern.find('.');
  if (point == std::string_view::npos) return 0;
  return static_cast<int>(pattern.size() - point - 1);
}

void appendFixed(std::string& out, double value, int decimals) {
  if (decimals < 0) {
    appendGeneral(out, value);
    return;
  }
  if (appendSmallInteger(out, value, decimals)) return;
  if (!std::isfinite(value)) {
    appendGeneral(out, value);
    return;
  }
  // The widest double has 309 integer digits; room for those, the point, the
  // decimals and the tie digit. Patterns in use have a few decimals, so the
  // stack buffer serves all but absurd accuracies.
  const size_t needed = 312 + static_cast<size_t>(decimals);
  char stackBuffer[400];
  std::string heapBuffer;
  char* first = stackBuffer;
  if (needed > sizeof stackBuffer) {
    heapBuffer.resize(needed);
    first = heapBuffer.data();
  }
  char* last = first + needed;
  const double magnitude = std::fabs(value);
  size_t length;
  if (isDecimalTie(magnitude, decimals)) {
    // The exact value ends in a 5 one decimal further: print it and round up by hand.
    length = std::to_chars(first, last, magnitude, std::chars_format::fixed, decimals + 1).ptr - first;
    length -= decimals == 0 ? 2 : 1;  // drop the 5, and the point before it when no decimals stay
    const bool carried = incrementDigits(first, first + length);
    if (value < 0) out += '-';  // a tie is never zero
    if (carried) out += '1';
  } else {
    length = std::to_chars(first, last, magnitude, std::chars_format::fixed, decimals).ptr - first;
    if (value < 0 && !allZeroDigits(first, first + length)) out += '-';
  }
  out.append(first, length);
}

void appendFixedList(std::string& out, const float* values, size_t count, int decimals,
                     std::string_view delimiter) {
  // Room for the longest whole count below 2^32, its decimals and a delimiter.
  const size_t widest = 10 + (decimals > 0 ? 1 + static_cast<size_t>(decimals) : 0) + delimiter.size();
  size_t i = 0;
  while (i < count) {
    // Whole counts from 0 to 2^32 - 1 go straight into the text, in runs.
    const size_t start = out.size();
    out.resize(start + (count - i) * widest);
    char* p = out.data() + start;
    for (; i < count; ++i) {
      const float value = values[i];
      if (!(value >= 0.0f && value < 4294967296.0f) || value != static_cast<float>(static_cast<uint32_t>(value)) ||
          decimals > 32) {
        break;
      }
      if (i > 0) p = std::copy(delimiter.begin(), delimiter.end(), p);
      p = std::to_chars(p, p + 10, static_cast<uint32_t>(value)).ptr;
      if (decimals > 0) {
        *p++ = '.';
        p = std::fill_n(p, decimals, '0');
      }
    }
    out.resize(static_cast<size_t>(p - out.data()));
    if (i == count) break;
    // Any other value takes the general way.
    if (i > 0) out.append(delimiter);
    appendFixed(out, static_cast<double>(values[i]), decimals);
    ++i;
  }
}

namespace {

// The digits of every number below 10,000, twice: with leading zeros to four
// digits, and without them, left-aligned in four bytes beside their count.
// Each number is written with one four-byte store.
class DigitGroups {
 public:
  DigitGroups() {
    for (uint32_t n = 0; n < 10000; ++n) {
      const char digits[4] = {static_cast<char>('0' + n / 1000), static_cast<char>('0' + n / 100 % 10),
                              static_cast<char>('0' + n / 10 % 10), static_cast<char>('0' + n % 10)};
      std::memcpy(padded_[n], digits, 4);
      const int length = n < 10 ? 1 : n < 100 ? 2 : n < 1000 ? 3 : 4;
      std::memcpy(bare_[n], digits + 4 - length, static_cast<size_t>(length));
      lengths_[n] = static_cast<uint8_t>(length);
    }
  }
  // Writes the digits of `n` without leading zeros; the four bytes after
  // them may be overwritten.
  char* write(char* p, uint32_t n) const {
    if (n >= 10000) {
      p = write(p, n / 10000);
      std::memcpy(p, padded_[n % 10000], 4);
      return p + 4;
    }
    std::memcpy(p, bare_[n], 4);
    return p + lengths_[n];
  }

 private:
  char padded_[10000][4];
  char bare_[10000][4] = {};
  uint8_t lengths_[10000];
};

const DigitGroups kDigitGroups;

// Counts go through a stack buffer a run at a time, so the text grows by
// what is written, never by a worst case that is first filled and then cut.
template <typename Count>
void appendCounts(std::string& out, const Count* counts, size_t count, int decimals,
                  std::string_view delimiter) {
  const size_t fraction = decimals > 0 ? 1 + static_cast<size_t>(decimals) : 0;
  // Ten digits, the four bytes a write may overwrite, the fraction, the delimiter.
  const size_t widest = 14 + fraction + delimiter.size();
  char buffer[8192];
  if (widest > sizeof buffer / 16) {  // absurd accuracies: the general way
    for (size_t i = 0; i < count; ++i) {
      if (i > 0) out.append(delimiter);
      appendFixed(out, counts[i], decimals);
    }
    return;
  }
  const bool oneCharacter = delimiter.size() == 1;
  size_t i = 0;
  while (i < count) {
    char* p = buffer;
    const size_t runEnd = std::min(count, i + sizeof buffer / widest);
    for (; i < runEnd; ++i) {
      if (i > 0) p = oneCharacter ? (*p = delimiter[0], p + 1) : std::copy(delimiter.begin(), delimiter.end(), p);
      p = kDigitGroups.write(p, counts[i]);
      if (fraction > 0) {
        *p++ = '.';
        p = std::fill_n(p, decimals, '0');
      }
    }
    out.append(buffer, static_cast<size_t>(p - buffer));
  }
}

}  // namespace

void appendCountList(std::string& out, const uint8_t* counts, size_t count, int decimals,
                     std::string_view delimiter) {
  appendCounts(out, counts, count, decimals, delimiter);
}

void appendCountList(std::string& out, const uint16_t* counts, size_t count, int decimals,
                     std::string_view delimiter) {
  appendCounts(out, counts, count, decimals, delimiter);
}

void appendCountList(std::string& out, const uint32_t* counts, size_t count, int decimals,
                     std::string_view delimiter) {
  appendCounts(out, counts, count, decimals, delimiter);
}

std::string formatFixed(double value, int decimals) {
  std::string out;
  appendFixed(out, value, decimals);
  return out;
}

void appendShortest(std::string& out, double value) {
  char buf[32];  // the longest shortest text, "-2.2250738585072014e-308", takes 24
  const std::to_chars_result result = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, result.ptr);
}

std::string formatPattern(double value, std::string_view pattern) {
  return formatFixed(value, patternDecimals(pattern));
}

}  // namespace ostra
