/*
 * Collects lines in a large buffer and writes the buffer to the file once it passes the flush size
 * and at close(). Every write or close failure throws ekFailedWrite with the path and the errno
 * text.
 */
#include "survey_gen/output_file.h"

#include <cerrno>
#include <cstring>

#include "util/error.h"

namespace ostra {
namespace {

constexpr size_t kFlushSize = 1 << 20;

}  // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)), file_(std::fopen(path_.c_str(), "wb")) {
  if (!file_) fail("Cannot create");
  // The extra 64 KiB leaves room for the line that pushes the buffer past the flush size.
  buffer_.reserve(kFlushSize + (64 << 10));
}

OutputFile::~OutputFile() = default;

void OutputFile::endLine(const char* lineEnd) {
  buffer_ += lineEnd;
  if (buffer_.size() >= kFlushSize) flush();
}

void OutputFile::flush() {
  if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_.get()) != buffer_.size()) {
    fail("Cannot write");
  }
  buffer_.clear();
}

void OutputFile::close() {
  if (!file_) return;
  flush();
  // The handle is released before fclose, so the Closer never closes it a second time, and a later
  // close() returns early.
  if (std::fclose(file_.release()) != 0) fail("Cannot write");
}

void OutputFile::fail(const char* what) const {
  throw OstraError(std::string(what) + " " + path_ + ": " + std::strerror(errno), TErrorKind::ekFailedWrite);
}

}  // namespace ostra
