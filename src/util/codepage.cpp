/*
 * Converts between UTF-8 and Windows-1252 by way of code points. Each byte of the code page maps
 * to one code point, through the 32-entry table for bytes 0x80 to 0x9F and to itself otherwise,
 * and the reverse mapping searches the same table. UTF-8 is decoded one character at a time, and
 * an invalid sequence consumes a single byte, so a conversion always moves forward through its
 * input.
 */
#include "util/codepage.h"

namespace ostra {
namespace {

// Code points of the bytes 0x80..0x9F; the five bytes the code page leaves
// undefined map to the C1 control of the same number.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

int32_t windows1252ToCodePoint(unsigned char byte) {
  // Only the 32 bytes 0x80 to 0x9F differ from their code point; 0x00 to 0x7F and 0xA0 to 0xFF are
  // their own code point.
  if (byte >= 0x80 && byte < 0xA0) return kHighControls[byte - 0x80];
  return byte;
}

int codePointToWindows1252(int32_t codePoint) {
  // Code points that are their own byte return at once, and the rest take a linear search of the
  // table; -1 means the code page has no byte for the code point.
  if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) return codePoint;
  for (int i = 0; i < 32; ++i) {
    if (kHighControls[i] == codePoint) return 0x80 + i;
  }
  return -1;
}

}  // namespace

int32_t decodeUtf8(std::string_view text, size_t& pos) {
  // Needs pos below text.size(). The lead byte is consumed before anything is checked, so every -1
  // below leaves pos exactly one byte on.
  const auto lead = static_cast<unsigned char>(text[pos++]);
  if (lead < 0x80) return lead;
  int extra;
  int32_t codePoint;
  int32_t minimum;
  // The lead byte's pattern gives the count of continuation bytes and the smallest code point that
  // needs that many; the minimum refuses overlong forms, so C0 80 decodes to 0, below 0x80, and
  // gives -1.
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, codePoint = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, codePoint = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, codePoint = lead & 0x07, minimum = 0x10000;
  } else {
    // A stray continuation byte (10xxxxxx) or a lead byte of 0xF8 or above.
    return -1;
  }
  // Checked before any continuation byte is read, so a sequence cut off at the end of the text
  // reads nothing past it.
  if (text.size() - pos < static_cast<size_t>(extra)) return -1;
  for (int i = 0; i < extra; ++i) {
    const auto next = static_cast<unsigned char>(text[pos + i]);
    if ((next & 0xC0) != 0x80) return -1;
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  // Refuses overlong forms, code points above U+10FFFF and the surrogates U+D800 to U+DFFF.
  if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint < 0xE000)) {
    return -1;
  }
  // pos moves over the continuation bytes only once all of them are valid.
  pos += extra;
  return codePoint;
}

// Expects 0 to 0x10FFFF. U+00E9 takes two bytes: 0xC0 | (0xE9 >> 6) is 0xC3, and 0x80 | (0xE9 &
// 0x3F) is 0xA9.
void appendUtf8(std::string& out, int32_t codePoint) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

std::string utf8ToWindows1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    // The -1 of an invalid sequence is below 0x80, so codePointToWindows1252 hands it back
    // unchanged and it also becomes '?'.
    const int byte = codePointToWindows1252(decodeUtf8(text, pos));
    out += byte < 0 ? '?' : static_cast<char>(byte);
  }
  return out;
}

std::string windows1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // Each input byte becomes one to three output bytes, so the reserved size is only a lower bound.
  for (char c : bytes) appendUtf8(out, windows1252ToCodePoint(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace ostra
