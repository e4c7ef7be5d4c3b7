#ifndef OSTRA_GAMMATOOLS_FILE_STREAM_H_
#define OSTRA_GAMMATOOLS_FILE_STREAM_H_

// A byte stream over a file on disk, buffered. The file is closed when the
// stream is destroyed; call flush() first to learn whether the last writes
// reached the disk.
//
// Sections write value by value, so the stream keeps its own position and
// a buffer large enough that writing a file costs few system calls and no
// seeks; only a seek or a change between reading and writing reaches the
// file's offset.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "gammatools/byte_stream.h"

namespace ostra {

enum class TFileStreamMode {
  fmCreate,    // create the file, or empty an existing one; read and write
  fmOpenRead,  // open an existing file for reading only
};

class TFileStream : public TByteStream {
 public:
  // Raises OstraError naming the file when it cannot be created or opened.
  // Failures of a file being created are failed writes; those of a file
  // being read are bad input (the file given cannot be used).
  TFileStream(const std::string& fileName, TFileStreamMode mode);

  size_t read(void* buffer, size_t count) override;
  void write(const void* data, size_t count) override;
  int64_t position() const override;
  int64_t size() const override;
  void seek(int64_t position) override;

  // Hands buffered writes to the system; raises OstraError when that fails.
  void flush();

 private:
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  enum class LastAccess { kNone, kRead, kWrite };

  // C streams need a seek between a read and a following write, and back.
  void switchTo(LastAccess access);
  // Raises OstraError "<what> "<file name>": <system's reason>".
  [[noreturn]] void fail(const std::string& what, TErrorKind kind) const;

  std::string _fileName;
  // The C stream's buffer; declared first, so that it outlives the stream.
  std::vector<char> _buffer;
  std::unique_ptr<std::FILE, Closer> _file;
  // What an open or a seek that fails means, by the mode of opening.
  TErrorKind _failureKind;
  int64_t _position = 0;
  int64_t _size = 0;
  LastAccess _lastAccess = LastAccess::kNone;
};

}  // namespace ostra

#endif  // OSTRA_GAMMATOOLS_FILE_STREAM_H_
