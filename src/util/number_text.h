#ifndef OSTRA_UTIL_NUMBER_TEXT_H_
#define OSTRA_UTIL_NUMBER_TEXT_H_

// The two number texts of every file the system writes. Both round on the exact
// binary value with halves going away from zero, use '.' as decimal point, no
// thousands separator, and never depend on the locale.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ostra {

// At most 15 significant digits, trailing zeros and a bare point dropped; fixed
// notation for magnitudes in [1e-4, 1e15), otherwise d.dddE<exp> ("1.5E-7",
// "3.40282346638529E38"). Zero is "0". 32-bit values are widened exactly first.
std::string formatGeneral(double value);
void appendGeneral(std::string& out, double value);

// Number of decimals of a pattern such as "0.00", "0." or "0"; -1 for the
// empty pattern, which means the general number text.
int patternDecimals(std::string_view pattern);

// Exactly `decimals` decimals (no point when 0), at least one integer digit, a
// minus sign for negative values that do not round to zero. decimals < 0 gives
// the general number text.
std::string formatFixed(double value, int decimals);
void appendFixed(std::string& out, double value, int decimals);

// appendFixed for each of `count` values, joined by `delimiter`. Spectra write
// thousands of channel counts a line: whole counts are written straight into
// the text, without a call per value.
void appendFixedList(std::string& out, const float* values, size_t count, int decimals,
                     std::string_view delimiter);

// appendFixedList for whole counts (spectrum channels): the same text, each
// count's digits taken from a table of four-digit groups.
void appendCountList(std::string& out, const uint8_t* counts, size_t count, int decimals,
                     std::string_view delimiter);
void appendCountList(std::string& out, const uint16_t* counts, size_t count, int decimals,
                     std::string_view delimiter);
void appendCountList(std::string& out, const uint32_t* counts, size_t count, int decimals,
                     std::string_view delimiter);

// The shortest text that reads back as exactly `value` (std::to_chars): "0.1",
// "1e+22", "-0", "5e-324". Meant for finite values; infinities and NaN give
// "inf" and "nan", which no JSON reader takes.
void appendShortest(std::string& out, double value);

// formatFixed with the decimals of `pattern`.
std::string formatPattern(double value, std::string_view pattern);

}  // namespace ostra

#endif  // OSTRA_UTIL_NUMBER_TEXT_H_
