#ifndef OSTRA_GAMMATOOLS_BYTE_STREAM_H_
#define OSTRA_GAMMATOOLS_BYTE_STREAM_H_

// A positioned, seekable sequence of bytes, and the little-endian encoding of
// the values that the library's binary sections are made of.
//
// Implementations provide the five raw operations; everything typed is built
// on them here, so a memory stream and a file stream encode alike on any host.
// A read that runs out first consumes whatever is left (the position ends at
// the size) and then raises StreamReadError; section readers rely on that to
// tell "the stream ended" from other failures.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/error.h"

namespace ostra {

// Raised when a read needs more bytes than the stream has left, including a
// stored count or length that the rest of the stream cannot hold: the bytes
// are not what the section says, so it is bad input.
class StreamReadError : public OstraError {
 public:
  explicit StreamReadError(const std::string& message) : OstraError(message, TErrorKind::ekBadInput) {}
};

class TByteStream {
 public:
  TByteStream() = default;
  TByteStream(const TByteStream&) = delete;
  TByteStream& operator=(const TByteStream&) = delete;
  virtual ~TByteStream() = default;

  // Copies up to `count` bytes into `buffer` and returns how many were copied;
  // the position advances by that number. Never fails for lack of data.
  virtual size_t read(void* buffer, size_t count) = 0;
  // Writes `count` bytes at the position (overwriting, then extending the
  // stream) and advances the position. Raises OstraError when it cannot.
  virtual void write(const void* data, size_t count) = 0;
  virtual int64_t position() const = 0;
  virtual int64_t size() const = 0;
  // Any position from 0 on; a position beyond the size only makes reads run
  // out. A negative position raises OstraError, an internal fault: readers
  // check stored offsets before they seek.
  virtual void seek(int64_t position) = 0;

  // Bytes between the position and the size (0 beyond the end).
  int64_t remaining() const;

  // Reads exactly `count` bytes or raises StreamReadError.
  void readBuffer(void* buffer, size_t count);
  // Raises StreamReadError, after moving to the end as a read would, unless
  // `count` items of `itemSize` bytes each fit into the rest of the stream.
  // A negative count is treated as one that does not fit. Readers call it
  // before sizing anything by a stored count.
  void requireItems(int64_t count, int64_t itemSize);
  // Moves the position `count` bytes on, as requireItems(count, 1) allows.
  void skip(int64_t count);

  uint8_t readUInt8();
  uint16_t readUInt16();
  int32_t readInt32();
  float readFloat();
  double readDouble();
  // `count` bytes as they stand (checked with requireItems first).
  std::string readBytes(int64_t count);
  void readFloats(float* values, size_t count);
  void readDoubles(double* values, size_t count);

  // Variants for object versions, whose absence each section reports with
  // a message of its own: false when the stream ran out.
  bool tryReadUInt16(uint16_t& value);
  bool tryReadInt32(int32_t& value);

  void writeUInt8(uint8_t value);
  void writeUInt16(uint16_t value);
  void writeInt32(int32_t value);
  void writeFloat(float value);
  void writeDouble(double value);
  void writeBytes(std::string_view bytes);
  void writeFloats(const float* values, size_t count);
  void writeDoubles(const double* values, size_t count);

  // The text layout of older GSF writers that other readers of the format
  // expect: int32 L, the text's length in UTF-16 code units, followed by the
  // first L bytes (not 2*L) of its UTF-16LE form. Text is UTF-8 in memory;
  // an invalid UTF-8 byte is written as U+FFFD.
  void writeTruncatedUtf16(std::string_view text);
  // Reads that layout back as a text of L code units whose first L bytes are
  // the bytes stored; the code units' missing bytes are zero, so the text
  // keeps its length (unpaired surrogates become U+FFFD).
  std::string readTruncatedUtf16();

 private:
  [[noreturn]] void failRead(const std::string& wanted);
};

}  // namespace ostra

#endif  // OSTRA_GAMMATOOLS_BYTE_STREAM_H_
