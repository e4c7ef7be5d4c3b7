#include "gammatools/text_cipher.h"

#include <cstddef>

namespace ostra {

namespace {

constexpr char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The running key always advances with the enciphered byte, so both
// directions share this step.
uint16_t nextKey(uint16_t key, uint8_t cipherByte) {
  // Unsigned 32-bit wrap-around keeps the low 16 bits exact.
  return static_cast<uint16_t>((uint32_t{key} + cipherByte) * 98577u + 76070u);
}

// Number of leading bytes the cipher transforms (the length counted in 16 bits).
size_t cipheredLength(const std::string& bytes) { return bytes.size() % 65536; }

int digitValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return 0;
}

}  // namespace

std::string encipher(const std::string& bytes, uint16_t key) {
  std::string out = bytes;
  const size_t n = cipheredLength(bytes);
  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<uint8_t>(static_cast<uint8_t>(bytes[i]) ^ (key >> 8));
    out[i] = static_cast<char>(c);
    key = nextKey(key, c);
  }
  return out;
}

std::string decipher(const std::string& bytes, uint16_t key) {
  std::string out = bytes;
  const size_t n = cipheredLength(bytes);
  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<uint8_t>(bytes[i]);
    out[i] = static_cast<char>(c ^ (key >> 8));
    key = nextKey(key, c);
  }
  return out;
}

std::string encode6Bit(const std::string& bytes) {
  std::string out;
  out.reserve((bytes.size() * 4 + 2) / 3);
  for (size_t pos = 0; pos < bytes.size(); pos += 3) {
    const size_t groupSize = bytes.size() - pos < 3 ? bytes.size() - pos : 3;
    uint32_t v = 0;
    for (size_t b = 0; b < groupSize; ++b) {
      v |= uint32_t{static_cast<uint8_t>(bytes[pos + b])} << (8 * b);
    }
    // n bytes need n + 1 characters of six bits.
    for (size_t d = 0; d <= groupSize; ++d) out += kAlphabet[(v >> (6 * d)) & 63];
  }
  return out;
}

std::string decode6Bit(const std::string& text) {
  std::string out;
  out.reserve(text.size() * 3 / 4);
  for (size_t pos = 0; pos < text.size(); pos += 4) {
    const size_t groupSize = text.size() - pos < 4 ? text.size() - pos : 4;
    uint32_t v = 0;
    for (size_t d = 0; d < groupSize; ++d) {
      v |= static_cast<uint32_t>(digitValue(text[pos + d])) << (6 * d);
    }
    // n characters hold n - 1 whole bytes; a lone character holds none.
    for (size_t b = 0; b + 1 < groupSize; ++b) out += static_cast<char>((v >> (8 * b)) & 0xFF);
  }
  return out;
}

std::string encryptText(const std::string& text, uint16_t key) {
  return encode6Bit(encipher(text, key));
}

std::string decryptText(const std::string& text, uint16_t key) {
  return decipher(decode6Bit(text), key);
}

}  // namespace ostra
