#ifndef OSTRA_EXPORT_TEXT_FILE_WRITER_H_
#define OSTRA_EXPORT_TEXT_FILE_WRITER_H_

// Writes an output file of the text exporters through a buffer: the caller
// appends to buffer() (bytes already in the file's encoding) and calls
// flushIfFull() after each piece; the buffer is written out whenever it holds
// more than the flush limit, and by flush() and close().
//
// Every write and the close are checked: a failure (a full disk, a file that
// cannot be written) raises OstraError with the exporters' message "Writing to
// file <name> failed.", the name without its folder, so that a half-written
// file never passes for a good one.

#include <cstddef>
#include <string>
#include <string_view>

namespace ostra {

class TTextFileWriter {
 public:
  static constexpr size_t kDefaultFlushLimit = 100000;

  explicit TTextFileWriter(size_t flushLimit = kDefaultFlushLimit);
  TTextFileWriter(const TTextFileWriter&) = delete;
  TTextFileWriter& operator=(const TTextFileWriter&) = delete;
  // Closes a file still open without writing what the buffer holds: only
  // close() can report a failure, so only close() finishes a file.
  ~TTextFileWriter();

  // "Writing to file " + the name of `path` without its folder + " failed.".
  static std::string failureMessage(const std::string& path);

  // Creates the file, or empties an existing one; false when that fails.
  bool open(const std::string& path);
  bool isOpen() const { return _fd >= 0; }

  std::string& buffer() { return _buffer; }
  void append(std::string_view text) { _buffer.append(text); }
  // Writes the buffer out when it holds more than the flush limit.
  void flushIfFull() {
    if (_buffer.size() > _flushLimit) flush();
  }
  // Writes the buffer out and empties it.
  void flush();
  // Flushes and closes the file.
  void close();

 private:
  [[noreturn]] void fail() const;

  size_t _flushLimit;
  int _fd = -1;
  std::string _path;
  std::string _buffer;
};

}  // namespace ostra

#endif  // OSTRA_EXPORT_TEXT_FILE_WRITER_H_
