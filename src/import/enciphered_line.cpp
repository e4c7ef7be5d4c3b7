/*
 * Recognises an enciphered line by converting it back to 8-bit Windows-1252 bytes and deciphering
 * with each key in turn.
 */
#include "import/enciphered_line.h"

#include "gammatools/text_cipher.h"
#include "util/codepage.h"

namespace ostra {

bool isEncipheredLine(const std::string& line, const std::function<bool(const json::Document&)>& accept) {
  const std::string cipherText = utf8ToWindows1252(line);
  json::Document plain;
  for (uint16_t key : kCipherKeys) {
    if (json::parse(decryptText(cipherText, key), plain) && accept(plain)) return true;
  }
  return false;
}

}  // namespace ostra
