/*
 * Reads and writes binary values as little-endian bytes on top of the stream's raw read, write,
 * seek, position and size. Multi-byte values pass through byte-wise helpers, so the host's byte
 * order has no effect. Checked reads throw StreamReadError, moving the position to the end or
 * beyond, so later reads fail too. tryRead variants just return false, and text goes through
 * UTF-16 conversion.
 */
#include "gammatools/byte_stream.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "util/codepage.h"

namespace ostra {
namespace {

constexpr int32_t kReplacementCharacter = 0xFFFD;

// Little-endian bytes <-> unsigned integers, independent of the host's order.
template <typename T>
T decodeLittleEndian(const unsigned char* bytes) {
  T value = 0;
  // Bytes 0x34, 0x12 give 0x1234.
  for (size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(bytes[i]) << (8 * i);
  return value;
}

template <typename T>
void encodeLittleEndian(T value, unsigned char* bytes) {
  for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Reinterprets a value of one type as another of the same size.
template <typename To, typename From>
To bitCast(From from) {
  static_assert(sizeof(To) == sizeof(From), "sizes differ");
  To to;
  // memcpy copies the bits without breaking aliasing rules.
  std::memcpy(&to, &from, sizeof(To));
  return to;
}

// Converts `count` values, stored as little-endian bytes in the memory of
// `values` itself, to host values, in place.
template <typename Value, typename Bits>
void decodeInPlace(Value* values, size_t count) {
  auto* bytes = reinterpret_cast<unsigned char*>(values);
  for (size_t i = 0; i < count; ++i) {
    // Each value's bytes are decoded into a temporary before its slot is overwritten, so in-place
    // decoding reads no changed byte.
    values[i] = bitCast<Value>(decodeLittleEndian<Bits>(bytes + i * sizeof(Value)));
  }
}

// Writes `count` values in little-endian order, in chunks, so that large
// arrays cost few raw writes.
template <typename Value, typename Bits>
void writeEncoded(TByteStream& stream, const Value* values, size_t count) {
  constexpr size_t kChunk = 1024;
  // A stack buffer of 4 KiB for floats, 8 KiB for doubles.
  unsigned char buffer[kChunk * sizeof(Value)];
  for (size_t done = 0; done < count;) {
    const size_t n = std::min(kChunk, count - done);
    for (size_t i = 0; i < n; ++i) {
      encodeLittleEndian(bitCast<Bits>(values[done + i]), buffer + i * sizeof(Value));
    }
    stream.write(buffer, n * sizeof(Value));
    done += n;
  }
}

std::vector<char16_t> toUtf16(std::string_view text) {
  std::vector<char16_t> units;
  units.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    int32_t codePoint = decodeUtf8(text, pos);
    // A negative result is replaced by U+FFFD.
    if (codePoint < 0) codePoint = kReplacementCharacter;
    // U+1F600 becomes 0xF600, giving the units 0xD83D and 0xDE00.
    if (codePoint >= 0x10000) {
      codePoint -= 0x10000;
      units.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(codePoint));
    }
  }
  return units;
}

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit < 0xE000; }

std::string fromUtf16(const std::vector<char16_t>& units) {
  std::string text;
  text.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    // Only a high surrogate followed by a low one forms a pair.
    if (isHighSurrogate(unit) && i + 1 < units.size() && isLowSurrogate(units[i + 1])) {
      appendUtf8(text, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
      // A lone or misordered surrogate becomes U+FFFD.
      appendUtf8(text, kReplacementCharacter);
    } else {
      appendUtf8(text, unit);
    }
  }
  return text;
}

}  // namespace

int64_t TByteStream::remaining() const {
  const int64_t left = size() - position();
  // Clamped so a position past the end reports 0, not a negative count.
  return left > 0 ? left : 0;
}

void TByteStream::failRead(const std::string& wanted) {
  const int64_t at = position();
  const int64_t left = remaining();
  // The error message takes the position and bytes left before the seek.
  seek(std::max(at, size()));
  throw StreamReadError("Stream read error: " + wanted + " needed at position " + std::to_string(at) + ", " +
                        std::to_string(left) + " bytes left");
}

void TByteStream::readBuffer(void* buffer, size_t count) {
  const int64_t at = position();
  const size_t got = read(buffer, count);
  if (got == count) return;
  // Returns to where the read began, so the error message gives its start.
  seek(at);
  failRead(std::to_string(count) + " bytes");
}

void TByteStream::requireItems(int64_t count, int64_t itemSize) {
  if (count < 0) {
    const int64_t at = position();
    seek(std::max(at, size()));
    throw StreamReadError("Stream read error: invalid count " + std::to_string(count) + " at position " +
                          std::to_string(at));
  }
  // Dividing instead of multiplying keeps count * itemSize from overflowing, for example 2^62
  // items of 8 bytes.
  if (itemSize > 0 && count > remaining() / itemSize) {
    failRead(std::to_string(count) + " items of " + std::to_string(itemSize) + " bytes");
  }
}

void TByteStream::skip(int64_t count) {
  requireItems(count, 1);
  seek(position() + count);
}

uint8_t TByteStream::readUInt8() {
  uint8_t value;
  readBuffer(&value, 1);
  return value;
}

uint16_t TByteStream::readUInt16() {
  unsigned char bytes[2];
  readBuffer(bytes, sizeof bytes);
  return decodeLittleEndian<uint16_t>(bytes);
}

int32_t TByteStream::readInt32() {
  unsigned char bytes[4];
  readBuffer(bytes, sizeof bytes);
  return static_cast<int32_t>(decodeLittleEndian<uint32_t>(bytes));
}

float TByteStream::readFloat() {
  unsigned char bytes[4];
  readBuffer(bytes, sizeof bytes);
  return bitCast<float>(decodeLittleEndian<uint32_t>(bytes));
}

double TByteStream::readDouble() {
  unsigned char bytes[8];
  readBuffer(bytes, sizeof bytes);
  return bitCast<double>(decodeLittleEndian<uint64_t>(bytes));
}

std::string TByteStream::readBytes(int64_t count) {
  // Checked before allocating, so an impossible count throws instead of reserving memory.
  requireItems(count, 1);
  std::string bytes(static_cast<size_t>(count), '\0');
  readBuffer(bytes.data(), bytes.size());
  return bytes;
}

void TByteStream::readFloats(float* values, size_t count) {
  // Raw bytes go straight into the caller's array and are decoded in place.
  readBuffer(values, count * sizeof(float));
  decodeInPlace<float, uint32_t>(values, count);
}

void TByteStream::readDoubles(double* values, size_t count) {
  readBuffer(values, count * sizeof(double));
  decodeInPlace<double, uint64_t>(values, count);
}

bool TByteStream::tryReadUInt16(uint16_t& value) {
  unsigned char bytes[2];
  // A short read returns false without throwing or moving back.
  if (read(bytes, sizeof bytes) != sizeof bytes) return false;
  value = decodeLittleEndian<uint16_t>(bytes);
  return true;
}

bool TByteStream::tryReadInt32(int32_t& value) {
  unsigned char bytes[4];
  if (read(bytes, sizeof bytes) != sizeof bytes) return false;
  value = static_cast<int32_t>(decodeLittleEndian<uint32_t>(bytes));
  return true;
}

void TByteStream::writeUInt8(uint8_t value) { write(&value, 1); }

void TByteStream::writeUInt16(uint16_t value) {
  unsigned char bytes[2];
  encodeLittleEndian(value, bytes);
  write(bytes, sizeof bytes);
}

void TByteStream::writeInt32(int32_t value) {
  unsigned char bytes[4];
  encodeLittleEndian(static_cast<uint32_t>(value), bytes);
  write(bytes, sizeof bytes);
}

// Goes through the array path so floats share one encoding.
void TByteStream::writeFloat(float value) { writeFloats(&value, 1); }

void TByteStream::writeDouble(double value) { writeDoubles(&value, 1); }

void TByteStream::writeBytes(std::string_view bytes) { write(bytes.data(), bytes.size()); }

void TByteStream::writeFloats(const float* values, size_t count) {
  writeEncoded<float, uint32_t>(*this, values, count);
}

void TByteStream::writeDoubles(const double* values, size_t count) {
  writeEncoded<double, uint64_t>(*this, values, count);
}

void TByteStream::writeTruncatedUtf16(std::string_view text) {
  const std::vector<char16_t> units = toUtf16(text);
  const size_t length = units.size();
  std::vector<unsigned char> bytes(2 * length);
  for (size_t i = 0; i < length; ++i) encodeLittleEndian(static_cast<uint16_t>(units[i]), &bytes[2 * i]);
  // The count written is the number of UTF-16 units, and the same count is used as the byte count
  // of the write.
  writeInt32(static_cast<int32_t>(length));
  write(bytes.data(), length);
}

std::string TByteStream::readTruncatedUtf16() {
  const std::string bytes = readBytes(readInt32());
  std::vector<char16_t> units(bytes.size(), 0);
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Byte i goes into unit i / 2, even bytes low and odd bytes high: bytes 0x41, 0x00 give unit
    // 0x0041.
    units[i / 2] |= static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) << (8 * (i % 2)));
  }
  return fromUtf16(units);
}

}  // namespace ostra
