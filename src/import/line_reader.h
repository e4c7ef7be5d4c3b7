#ifndef OSTRA_IMPORT_LINE_READER_H_
#define OSTRA_IMPORT_LINE_READER_H_

// Reads a text file line by line through a 64 KiB buffer: a few spectrum lines
// a read, as each read is a system call, dear on a virtual machine (4 KiB
// reads cost a CSV run a tenth of its time). A byte-order mark
// selects UTF-8 or UTF-16 (either byte order); without one the bytes are read as
// UTF-8, and a byte that is no part of valid UTF-8 is taken as a Windows-1252
// character, so text written by older software keeps its letters. Lines come out
// as UTF-8 without their line end (CR, LF or CR LF).

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace ostra {

class TLineReader {
 public:
  static constexpr size_t kBufferSize = 65536;

  TLineReader() = default;
  TLineReader(const TLineReader&) = delete;
  TLineReader& operator=(const TLineReader&) = delete;

  // Opens `path`; false when the file cannot be opened.
  bool open(const std::string& path);
  // Goes back to the first line.
  void rewind();
  // The next line into `line`; false at the end of the file.
  bool readLine(std::string& line);
  // How far into the file the lines handed out so far reach, in bytes: what
  // a file's progress is told by. The buffer runs ahead of the lines, and a
  // small file is read whole with its first line, so the bytes read would
  // tell a file done before its last line was handled. UTF-16 text is
  // counted as two bytes a decoded byte; the figure never goes back.
  int64_t position() const { return _handedOut; }
  int64_t size() const { return _size; }
  // Whether the last line handed out ended the file without a line end: the
  // line a logger was writing when it stopped, or one still being written.
  bool lastLineUnended() const { return _lastLineUnended; }

 private:
  enum class Encoding { kUtf8, kUtf16LE, kUtf16BE };

  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  void detectEncoding();
  // Appends the next block of the file, decoded to UTF-8, to _text; false at the end.
  bool fill();
  void decodeUtf16(const unsigned char* bytes, size_t count);
  // Moves _handedOut on to the end of the text handed out so far.
  void noteHandedOut();

  std::unique_ptr<std::FILE, FileCloser> _file;
  Encoding _encoding = Encoding::kUtf8;
  int64_t _size = 0;
  int64_t _position = 0;   // bytes read from the file, the byte-order mark included
  int64_t _handedOut = 0;  // see position()
  bool _lastLineUnended = false;
  int64_t _textStart = 0;  // file offset of the first character after the byte-order mark
  std::string _text;       // decoded text not yet handed out, from _textPos
  size_t _textPos = 0;
  bool _skipLineFeed = false;  // the last line ended with CR: a LF right after belongs to it
  std::string _pendingBytes;   // an odd UTF-16 byte left at the end of a block
  uint32_t _highSurrogate = 0;
};

}  // namespace ostra

#endif  // OSTRA_IMPORT_LINE_READER_H_
