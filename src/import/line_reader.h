#ifndef OSTRA_IMPORT_LINE_READER_H_
#define OSTRA_IMPORT_LINE_READER_H_

// Reads a text file line by line through a 4096-byte buffer. A byte-order mark
// selects UTF-8 or UTF-16 (either byte order); without one the bytes are read as
// UTF-8, and a byte that is no part of valid UTF-8 is taken as a Windows-1252
// character, so text written by older software keeps its letters. Lines come out
// as UTF-8 without their line end (CR, LF or CR LF).

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace ostra {

class LineReader {
 public:
  static constexpr size_t kBufferSize = 4096;

  LineReader() = default;
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Opens `path`; false when the file cannot be opened.
  bool open(const std::string& path);
  // Goes back to the first line.
  void rewind();
  // The next line into `line`; false at the end of the file.
  bool readLine(std::string& line);
  // Bytes read from the file so far; runs up to one buffer ahead of the lines.
  int64_t position() const { return position_; }
  int64_t size() const { return size_; }

 private:
  enum class Encoding { kUtf8, kUtf16LE, kUtf16BE };

  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  void detectEncoding();
  // Appends the next block of the file, decoded to UTF-8, to text_; false at the end.
  bool fill();
  void decodeUtf16(const unsigned char* bytes, size_t count);

  std::unique_ptr<std::FILE, FileCloser> file_;
  Encoding encoding_ = Encoding::kUtf8;
  int64_t size_ = 0;
  int64_t position_ = 0;
  int64_t textStart_ = 0;  // file offset of the first character after the byte-order mark
  std::string text_;       // decoded text not yet handed out, from textPos_
  size_t textPos_ = 0;
  bool skipLineFeed_ = false;  // the last line ended with CR: a LF right after belongs to it
  std::string pendingBytes_;   // an odd UTF-16 byte left at the end of a block
  uint32_t highSurrogate_ = 0;
};

}  // namespace ostra

#endif  // OSTRA_IMPORT_LINE_READER_H_
