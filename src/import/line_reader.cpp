/*
 * Reads a file line by line as UTF-8 text. open detects a UTF-8, UTF-16LE or UTF-16BE byte-order
 * mark, and readLine hands out lines ended by LF, CR or CR LF. fill reads fixed-size blocks into
 * _text, decoding UTF-16 to UTF-8; an odd byte and an unpaired high surrogate carry over between
 * blocks. In UTF-8 files, bytes that are not valid UTF-8 are read as Windows-1252 one line at a
 * time. _position counts bytes read, and noteHandedOut derives _handedOut, the file offset of text
 * already returned. rewind resets all of this state.
 */
#include "import/line_reader.h"

#include <algorithm>
#include <cstring>

#include "util/codepage.h"

namespace ostra {
namespace {

bool isAscii(const std::string& text) {
  unsigned char bits = 0;  // a reduction without early exit, which the compiler vectorises
  for (char c : text) bits |= static_cast<unsigned char>(c);
  // ORing all bytes leaves the top bit clear only if every byte is below 0x80; empty text counts
  // as ASCII.
  return bits < 0x80;
}

// The first CR or LF at or after `from`. Lines end in LF far more often than
// in CR, so a fast search for LF comes first and CR is sought only before it.
size_t findLineEnd(const std::string& text, size_t from) {
  // A start at or past the end finds nothing.
  if (from >= text.size()) return std::string::npos;
  const char* begin = text.data() + from;
  const size_t count = text.size() - from;
  const auto* lineFeed = static_cast<const char*>(std::memchr(begin, '\n', count));
  const size_t limit = lineFeed ? static_cast<size_t>(lineFeed - begin) : count;
  // CR is sought only before the first LF. For "a\r\nb", LF is at 2 and CR is found at 1;
  // readLine's _skipLineFeed then drops the LF.
  const auto* carriageReturn = static_cast<const char*>(std::memchr(begin, '\r', limit));
  if (carriageReturn) return from + static_cast<size_t>(carriageReturn - begin);
  return lineFeed ? from + limit : std::string::npos;
}

// Keeps valid UTF-8 and reads every other byte as a Windows-1252 character.
void repairUtf8(std::string& line) {
  // Pure ASCII text is left untouched, with no copy.
  if (isAscii(line)) return;
  std::string repaired;
  repaired.reserve(line.size() + 8);
  size_t pos = 0;
  while (pos < line.size()) {
    const size_t start = pos;
    // A valid sequence is copied as it stands, up to where decodeUtf8 left `pos`; on a failure
    // only the byte at `start` is converted.
    if (decodeUtf8(line, pos) >= 0) {
      repaired.append(line, start, pos - start);
    } else {
      repaired += windows1252ToUtf8(std::string_view(&line[start], 1));
    }
  }
  line.swap(repaired);
}

}  // namespace

bool TLineReader::open(const std::string& path) {
  // Binary mode, so CR LF reaches the line splitting untranslated.
  _file.reset(std::fopen(path.c_str(), "rb"));
  if (!_file) return false;
  if (std::fseek(_file.get(), 0, SEEK_END) == 0) _size = std::ftell(_file.get());
  // ftell returns -1 on failure, which is clamped to 0.
  if (_size < 0) _size = 0;
  detectEncoding();
  // Seeks back to just past the byte-order mark found by detectEncoding.
  rewind();
  return true;
}

void TLineReader::detectEncoding() {
  unsigned char bom[3] = {0, 0, 0};
  std::fseek(_file.get(), 0, SEEK_SET);
  const size_t n = std::fread(bom, 1, 3, _file.get());
  _encoding = Encoding::kUtf8;
  _textStart = 0;
  // Without a recognised mark the file is read as UTF-8 from offset 0.
  if (n >= 3 && bom[0] == 0xEF && bom[1] == 0xBB && bom[2] == 0xBF) {
    _textStart = 3;
  } else if (n >= 2 && bom[0] == 0xFF && bom[1] == 0xFE) {
    _encoding = Encoding::kUtf16LE;
    _textStart = 2;
  } else if (n >= 2 && bom[0] == 0xFE && bom[1] == 0xFF) {
    _encoding = Encoding::kUtf16BE;
    _textStart = 2;
  }
}

void TLineReader::rewind() {
  if (!_file) return;
  // Starting at _textStart keeps the byte-order mark out of the first line.
  std::fseek(_file.get(), _textStart, SEEK_SET);
  _position = _textStart;
  _handedOut = _textStart;
  _lastLineUnended = false;
  _text.clear();
  _textPos = 0;
  _skipLineFeed = false;
  _pendingBytes.clear();
  _highSurrogate = 0;
}

bool TLineReader::fill() {
  unsigned char block[kBufferSize];
  // n is 0 at end of file or on a read error, and both end reading.
  const size_t n = std::fread(block, 1, sizeof block, _file.get());
  if (n == 0) return false;
  _position += static_cast<int64_t>(n);
  // Consumed text is dropped only when new data arrives. _textPos becomes 0, which is why readLine
  // keeps `scanned` relative to _textPos.
  if (_textPos > 0) {
    _text.erase(0, _textPos);
    _textPos = 0;
  }
  if (_encoding == Encoding::kUtf8) {
    _text.append(reinterpret_cast<const char*>(block), n);
  } else {
    decodeUtf16(block, n);
  }
  return true;
}

void TLineReader::decodeUtf16(const unsigned char* bytes, size_t count) {
  std::string units = _pendingBytes;
  units.append(reinterpret_cast<const char*>(bytes), count);
  // Only whole 2-byte units are decoded; with 5 bytes, 4 are decoded and 1 waits in _pendingBytes.
  const size_t whole = units.size() & ~size_t{1};
  _pendingBytes.assign(units, whole, std::string::npos);
  for (size_t i = 0; i < whole; i += 2) {
    const auto b0 = static_cast<unsigned char>(units[i]);
    const auto b1 = static_cast<unsigned char>(units[i + 1]);
    const uint32_t unit = _encoding == Encoding::kUtf16LE ? (b0 | (b1 << 8)) : ((b0 << 8) | b1);
    // A high surrogate waits for its low half; a second high surrogate first emits U+FFFD for the
    // unpaired one.
    if (unit >= 0xD800 && unit < 0xDC00) {
      if (_highSurrogate != 0) appendUtf8(_text, 0xFFFD);
      _highSurrogate = unit;
      continue;
    }
    if (unit >= 0xDC00 && unit < 0xE000) {
      if (_highSurrogate != 0) {
        // For example, D83D then DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        appendUtf8(_text,
                   static_cast<int32_t>(0x10000 + ((_highSurrogate - 0xD800) << 10) + (unit - 0xDC00)));
      } else {
        appendUtf8(_text, 0xFFFD);
      }
      _highSurrogate = 0;
      continue;
    }
    // A high surrogate followed by a non-surrogate unit yields U+FFFD, then that unit.
    if (_highSurrogate != 0) appendUtf8(_text, 0xFFFD);
    _highSurrogate = 0;
    appendUtf8(_text, static_cast<int32_t>(unit));
  }
}

bool TLineReader::readLine(std::string& line) {
  if (!_file) return false;
  size_t scanned = 0;  // characters of the current line already searched for a line end
  for (;;) {
    // After a CR that ended the last block, the flag stays set until more text arrives to check
    // for LF.
    if (_skipLineFeed && _textPos < _text.size()) {
      if (_text[_textPos] == '\n') ++_textPos;
      _skipLineFeed = false;
    }
    const size_t end = findLineEnd(_text, _textPos + scanned);
    if (end != std::string::npos) {
      line.assign(_text, _textPos, end - _textPos);
      _skipLineFeed = _text[end] == '\r';
      _textPos = end + 1;
      break;
    }
    // The next search starts past text already searched, even after fill moves the text.
    scanned = _text.size() - _textPos;
    if (!fill()) {
      // When nothing remains, readLine returns false; _lastLineUnended is set only for a final
      // line without a line end.
      if (_textPos >= _text.size()) {
        noteHandedOut();
        return false;
      }
      line.assign(_text, _textPos, std::string::npos);  // a last line without a line end
      _textPos = _text.size();
      _lastLineUnended = true;
      break;
    }
  }
  noteHandedOut();
  // Decoded UTF-16 is already UTF-8, so only UTF-8 input is repaired.
  if (_encoding == Encoding::kUtf8) repairUtf8(line);
  return true;
}

void TLineReader::noteHandedOut() {
  const int64_t bytesPerChar = _encoding == Encoding::kUtf8 ? 1 : 2;
  // Bytes read but not yet handed out, counting 2 per text byte for UTF-16, plus pending bytes.
  // For example, _position 8192 with 100 unread UTF-8 bytes gives 8092; std::max keeps _handedOut
  // from moving back.
  const auto ahead = static_cast<int64_t>(_text.size() - _textPos) * bytesPerChar +
                     static_cast<int64_t>(_pendingBytes.size());
  _handedOut = std::max(_handedOut, _position - ahead);
}

}  // namespace ostra
