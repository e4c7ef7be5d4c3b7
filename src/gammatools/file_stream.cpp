/*
 * Wraps a C stdio stream on a file, with a 64 KiB buffer of its own. The constructor opens the
 * file, installs the buffer and records the file's size once. After that, read and write track
 * position and size themselves instead of asking the file. switchTo issues a zero-offset seek
 * whenever reading and writing alternate. Every failure goes through fail, which throws with the
 * system's reason.
 */
#include "gammatools/file_stream.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace ostra {
namespace {

constexpr size_t kBufferSize = 1 << 16;

}  // namespace

TFileStream::TFileStream(const std::string& fileName, TFileStreamMode mode)
    : _fileName(fileName),
      _buffer(kBufferSize),
      _failureKind(mode == TFileStreamMode::fmCreate ? TErrorKind::ekFailedWrite : TErrorKind::ekBadInput) {
  const bool create = mode == TFileStreamMode::fmCreate;
  // "w+b" empties an existing file but still lets the stream read back what it wrote.
  _file.reset(std::fopen(fileName.c_str(), create ? "w+b" : "rb"));
  if (!_file) fail(create ? "Cannot create file" : "Cannot open file", _failureKind);
  // setvbuf must come before any I/O on the stream, so it directly follows the open.
  if (std::setvbuf(_file.get(), _buffer.data(), _IOFBF, _buffer.size()) != 0) fail("Cannot open file", _failureKind);
  struct stat status;
  if (fstat(fileno(_file.get()), &status) != 0) fail("Cannot open file", _failureKind);
  _size = static_cast<int64_t>(status.st_size);
}

size_t TFileStream::read(void* buffer, size_t count) {
  switchTo(LastAccess::kRead);
  const size_t got = std::fread(buffer, 1, count, _file.get());
  // Advances by the bytes actually read, so a short read at the end of the file keeps the position
  // in step.
  _position += static_cast<int64_t>(got);
  return got;
}

void TFileStream::write(const void* data, size_t count) {
  if (count == 0) return;  // an empty text may come with no buffer at all
  switchTo(LastAccess::kWrite);
  if (std::fwrite(data, 1, count, _file.get()) != count) fail("Stream write error in file", TErrorKind::ekFailedWrite);
  _position += static_cast<int64_t>(count);
  // Writes past the end grow the size; overwriting earlier bytes leaves it unchanged.
  if (_position > _size) _size = _position;
}

int64_t TFileStream::position() const { return _position; }

int64_t TFileStream::size() const { return _size; }

void TFileStream::seek(int64_t position) {
  if (position < 0) {
    throw OstraError("Stream seek error: negative position " + std::to_string(position), TErrorKind::ekInternalFault);
  }
  if (fseeko(_file.get(), static_cast<off_t>(position), SEEK_SET) != 0) fail("Stream seek error in file", _failureKind);
  _position = position;
  // A seek already satisfies the C rule, so either direction may follow without another one.
  _lastAccess = LastAccess::kNone;
}

void TFileStream::flush() {
  if (std::fflush(_file.get()) != 0) fail("Stream write error in file", TErrorKind::ekFailedWrite);
}

void TFileStream::switchTo(LastAccess access) {
  if (_lastAccess != LastAccess::kNone && _lastAccess != access) {
    // A zero-offset seek from the current position meets the C rule without moving the offset.
    if (fseeko(_file.get(), 0, SEEK_CUR) != 0) fail("Stream seek error in file", _failureKind);
  }
  _lastAccess = access;
}

void TFileStream::fail(const std::string& what, TErrorKind kind) const {
  throw OstraError(what + " \"" + _fileName + "\": " + std::strerror(errno), kind);
}

}  // namespace ostra
