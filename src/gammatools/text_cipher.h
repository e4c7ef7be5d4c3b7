#ifndef OSTRA_GAMMATOOLS_TEXT_CIPHER_H_
#define OSTRA_GAMMATOOLS_TEXT_CIPHER_H_

// The small symmetric cipher of calibration (DCF) texts, and the printable
// 6-bit packing of its output.
//
// Texts and byte strings are std::string holding 8-bit characters. No
// operation fails: deciphering arbitrary text yields meaningless bytes, which
// callers recognise by trying to parse the result as JSON.

#include <array>
#include <cstdint>
#include <string>

namespace ostra {

// Key with which calibration objects encipher their JSON text.
constexpr uint16_t kStartKey = 48213;

// Keys tried, in this order, on data-file lines that may be enciphered.
constexpr std::array<uint16_t, 2> kCipherKeys = {kStartKey, 27591};

// encode6Bit(encipher(text, key)).
std::string encryptText(const std::string& text, uint16_t key);

// decipher(decode6Bit(text), key).
std::string decryptText(const std::string& text, uint16_t key);

// Bytes of the same length. Only the first (size mod 65536) bytes are
// transformed; the acquisition system counts the length in 16 bits, and
// texts must stay readable by it.
std::string encipher(const std::string& bytes, uint16_t key);
std::string decipher(const std::string& bytes, uint16_t key);

// Packs groups of three bytes, lowest six bits first, into characters of
// the Base64 alphabet without fill: 1, 2, 3 bytes give 2, 3, 4 characters.
std::string encode6Bit(const std::string& bytes);

// Reverse of encode6Bit. A character outside the alphabet counts as 0; a
// trailing single character (never written by encode6Bit) holds less than a
// byte and is dropped.
std::string decode6Bit(const std::string& text);

}  // namespace ostra

#endif  // OSTRA_GAMMATOOLS_TEXT_CIPHER_H_
