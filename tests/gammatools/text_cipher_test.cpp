/*
 * Checks the 6-bit text code and the key-driven byte cipher against hand-worked texts, and
 * round-trips both over many lengths and keys. encode6Bit and decode6Bit turn bytes into text and
 * back. encryptText and decryptText produce and read text whose length matches that code, while
 * encipher and decipher keep raw bytes at their own length. kStartKey and kCipherKeys fix the keys
 * that the expected texts depend on.
 */
#include "gammatools/text_cipher.h"

#include <gtest/gtest.h>

#include <string>

namespace ostra {
namespace {

// Every byte value, repeated up to the requested length.
std::string byteRamp(size_t length) {
  // The step 7 is odd, so the first 256 positions take each byte value once (position 0 gives 3,
  // position 1 gives 10).
  std::string s(length, '\0');
  for (size_t i = 0; i < length; ++i) s[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  return s;
}

TEST(SixBitCodeTest, EncodesLowBitsFirstWithoutFillAndDecodesBack) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  // The text grows by four characters per three bytes, rounded up: 1 byte gives 2 characters, 2
  // bytes give 3, 3 bytes give 4, and 4 bytes give 6.
  const Case cases[] = {
      {"", ""},
      {"A", "BB"},
      {"ab", "hJG"},
      {"abc", "hJ2Y"},
      {"abcA", "hJ2YBB"},
      {std::string("\xFF\xFF\xFF", 3), "////"},
      {std::string("\0\0\0", 3), "AAAA"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encode6Bit(c.bytes), c.text) << c.text;
    EXPECT_EQ(decode6Bit(c.text), c.bytes) << c.text;
  }
}

TEST(SixBitCodeTest, ForeignCharactersCountAsZeroAndALoneCharacterIsDropped) {
  EXPECT_EQ(decode6Bit("B*"), std::string("\x01", 1));
  EXPECT_EQ(decode6Bit("**"), std::string(1, '\0'));
  // Five characters carry 30 bits, so after three whole bytes the last character's 6 bits make no
  // byte and are dropped.
  EXPECT_EQ(decode6Bit("hJ2YB"), "abc");
  EXPECT_EQ(decode6Bit("B"), "");
}

TEST(TextCipherTest, MatchesKnownCipherTexts) {
  // Worked by hand from the key schedule k' = ((k + c) * 98577 + 76070) mod 65536.
  EXPECT_EQ(encryptText("{\"a\":1}", kStartKey), "HbPJvOv5vC");
  EXPECT_EQ(encryptText("{\"a\":1}", 27591), "Qs4CFVJwKB");
  EXPECT_EQ(decryptText("HbPJvOv5vC", kStartKey), "{\"a\":1}");
  EXPECT_EQ(decryptText("Qs4CFVJwKB", kCipherKeys[1]), "{\"a\":1}");
}

TEST(TextCipherTest, KeyListStartsWithTheStartKey) {
  EXPECT_EQ(kStartKey, 48213);
  EXPECT_EQ(kCipherKeys[0], 48213);
  EXPECT_EQ(kCipherKeys[1], 27591);
}

TEST(TextCipherTest, RoundTripsEveryLengthClassBelowTheLengthLimit) {
  for (size_t length : {0, 1, 2, 3, 4, 5, 255, 256, 1000, 65535}) {
    const std::string text = byteRamp(length);
    for (uint16_t key : {uint16_t{0}, kCipherKeys[0], kCipherKeys[1], uint16_t{65535}}) {
      const std::string enciphered = encryptText(text, key);
      // Example: 1000 bytes give (4000 + 2) / 3 = 1334 characters.
      EXPECT_EQ(enciphered.size(), (length * 4 + 2) / 3);
      EXPECT_EQ(decryptText(enciphered, key), text) << "length " << length << " key " << key;
    }
  }
}

TEST(TextCipherTest, KeysDifferingInTheLowByteDivergeAfterTheFirstByte) {
  const std::string text = "calibration";
  const std::string a = encipher(text, 0x1234);
  const std::string b = encipher(text, 0x12AB);
  EXPECT_EQ(a[0], b[0]);
  EXPECT_NE(a[1], b[1]);
  EXPECT_EQ(decipher(a, 0x1234), text);
  EXPECT_EQ(decipher(b, 0x12AB), text);
}

TEST(TextCipherTest, OnlyTheLengthModulo65536IsEnciphered) {
  const std::string text = byteRamp(65537);
  const std::string enciphered = encipher(text, kStartKey);
  ASSERT_EQ(enciphered.size(), text.size());
  // 65537 mod 65536 is 1, so only the first byte changes, XORed with the key's high byte; a length
  // of 65536 gives 0 and leaves the text unchanged.
  EXPECT_EQ(static_cast<uint8_t>(enciphered[0]), static_cast<uint8_t>(text[0]) ^ (kStartKey >> 8));
  EXPECT_EQ(enciphered.substr(1), text.substr(1));
  EXPECT_EQ(decipher(enciphered, kStartKey), text);
  EXPECT_EQ(encipher(byteRamp(65536), kStartKey), byteRamp(65536));
}

TEST(TextCipherTest, EmptyTextStaysEmpty) {
  EXPECT_EQ(decryptText("", kStartKey), "");
  EXPECT_EQ(encryptText("", kStartKey), "");
}

}  // namespace
}  // namespace ostra
