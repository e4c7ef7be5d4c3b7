/*
 * Buffers text and writes it to a POSIX file descriptor. Every failure ends in fail(), which
 * throws with the file's name.
 */
#include "export/text_file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "util/error.h"
#include "util/file_name.h"

namespace ostra {

TTextFileWriter::TTextFileWriter(size_t flushLimit) : _flushLimit(flushLimit) {}

TTextFileWriter::~TTextFileWriter() {
  if (_fd >= 0) ::close(_fd);
}

std::string TTextFileWriter::failureMessage(const std::string& path) {
  return "Writing to file " + fileNamePart(path) + " failed.";
}

bool TTextFileWriter::open(const std::string& path) {
  // A file left open is closed without flushing or checking.
  if (_fd >= 0) ::close(_fd);
  _path = path;
  _buffer.clear();
  _fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  // Room for a quarter over the limit: 125000 bytes for the default 100000.
  if (_fd >= 0) _buffer.reserve(_flushLimit + _flushLimit / 4);
  return _fd >= 0;
}

void TTextFileWriter::flush() {
  if (_buffer.empty()) return;
  if (_fd < 0) fail();
  const char* data = _buffer.data();
  size_t left = _buffer.size();
  while (left > 0) {
    const ssize_t written = ::write(_fd, data, left);
    // A write interrupted by a signal is retried; a zero or other failed write throws.
    if (written <= 0) {
      if (written < 0 && errno == EINTR) continue;
      fail();
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
  _buffer.clear();
}

void TTextFileWriter::close() {
  flush();
  if (_fd < 0) return;
  const int fd = _fd;
  // Marked closed before close() so the destructor never closes it again after a failure.
  _fd = -1;
  if (::close(fd) != 0) fail();
}

void TTextFileWriter::fail() const { throw OstraError(failureMessage(_path), TErrorKind::ekFailedWrite); }

}  // namespace ostra
