#ifndef OSTRA_TESTS_GAMMATOOLS_SECTION_BYTES_H_
#define OSTRA_TESTS_GAMMATOOLS_SECTION_BYTES_H_

// Helpers for tests of binary sections: golden bytes written as hex text,
// and the bytes a section writes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gammatools/memory_stream.h"

namespace ostra::testing {

using Bytes = std::vector<uint8_t>;

// "02 10 06 00" -> {0x02, 0x10, 0x06, 0x00}; blanks are ignored.
inline Bytes hex(std::string_view text) {
  Bytes bytes;
  std::string digits;
  for (char c : text) {
    if (c == ' ' || c == '\n') continue;
    digits += c;
    if (digits.size() == 2) {
      bytes.push_back(static_cast<uint8_t>(std::stoi(digits, nullptr, 16)));
      digits.clear();
    }
  }
  return bytes;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The bytes `object.<write>(stream)` produces.
template <typename Write>
Bytes written(Write write) {
  TMemoryStream stream;
  write(stream);
  return stream.bytes();
}

}  // namespace ostra::testing

#endif  // OSTRA_TESTS_GAMMATOOLS_SECTION_BYTES_H_
