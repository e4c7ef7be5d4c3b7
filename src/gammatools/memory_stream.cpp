/*
 * Serves a byte stream from a vector held in memory, with one position shared by reads and writes.
 * Both advance the position by the bytes they move, and writing past the end grows the vector.
 */
#include "gammatools/memory_stream.h"

#include <cstring>

namespace ostra {

TMemoryStream::TMemoryStream(std::vector<uint8_t> bytes) : _buffer(std::move(bytes)) {}

size_t TMemoryStream::read(void* buffer, size_t count) {
  // A request past the remaining bytes returns the shorter count, and 0 at the end.
  const auto left = static_cast<size_t>(remaining());
  const size_t n = count < left ? count : left;
  if (n > 0) std::memcpy(buffer, _buffer.data() + _position, n);
  _position += static_cast<int64_t>(n);
  return n;
}

void TMemoryStream::write(const void* data, size_t count) {
  if (count == 0) return;
  const auto end = static_cast<size_t>(_position) + count;
  // resize zero-fills any gap left by a seek past the end: writing 2 bytes at position 10 of a
  // 4-byte buffer gives size 12, with bytes 4 to 9 zero.
  if (end > _buffer.size()) _buffer.resize(end);
  std::memcpy(_buffer.data() + _position, data, count);
  _position = static_cast<int64_t>(end);
}

int64_t TMemoryStream::position() const { return _position; }

int64_t TMemoryStream::size() const { return static_cast<int64_t>(_buffer.size()); }

void TMemoryStream::seek(int64_t position) {
  // A position past the end is accepted; only a later write makes the buffer reach it.
  if (position < 0) {
    throw OstraError("Stream seek error: negative position " + std::to_string(position), TErrorKind::ekInternalFault);
  }
  _position = position;
}

const std::vector<uint8_t>& TMemoryStream::bytes() const { return _buffer; }

void TMemoryStream::clear() {
  _buffer.clear();
  _position = 0;
}

}  // namespace ostra
