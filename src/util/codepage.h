#ifndef OSTRA_UTIL_CODEPAGE_H_
#define OSTRA_UTIL_CODEPAGE_H_

// Conversion between UTF-8 and the single-byte code page of the files the
// system writes (Windows-1252).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ostra {

// Each character the code page cannot hold, and each invalid UTF-8 byte, becomes '?'.
std::string utf8ToWindows1252(std::string_view text);
// Bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D, undefined in the code page, map to the
// C1 control characters of the same number.
std::string windows1252ToUtf8(std::string_view bytes);

// Decodes one UTF-8 character at `pos`, advancing `pos`; -1 for an invalid
// sequence (then `pos` has moved past one byte).
int32_t decodeUtf8(std::string_view text, size_t& pos);
// Appends the UTF-8 form of `codePoint`.
void appendUtf8(std::string& out, int32_t codePoint);

}  // namespace ostra

#endif  // OSTRA_UTIL_CODEPAGE_H_
