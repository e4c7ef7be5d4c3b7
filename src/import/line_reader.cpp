#include "import/line_reader.h"

#include <cstring>

#include "util/codepage.h"

namespace ostra {
namespace {

bool isAscii(const std::string& text) {
  unsigned char bits = 0;  // a reduction without early exit, which the compiler vectorises
  for (char c : text) bits |= static_cast<unsigned char>(c);
  return bits < 0x80;
}

// The first CR or LF at or after `from`. Lines end in LF far more often than
// in CR, so a fast search for LF comes first and CR is sought only before it.
size_t findLineEnd(const std::string& text, size_t from) {
  if (from >= text.size()) return std::string::npos;
  const char* begin = text.data() + from;
  const size_t count = text.size() - from;
  const auto* lineFeed = static_cast<const char*>(std::memchr(begin, '\n', count));
  const size_t limit = lineFeed ? static_cast<size_t>(lineFeed - begin) : count;
  const auto* carriageReturn = static_cast<const char*>(std::memchr(begin, '\r', limit));
  if (carriageReturn) return from + static_cast<size_t>(carriageReturn - begin);
  return lineFeed ? from + limit : std::string::npos;
}

// Keeps valid UTF-8 and reads every other byte as a Windows-1252 character.
void repairUtf8(std::string& line) {
  if (isAscii(line)) return;
  std::string repaired;
  repaired.reserve(line.size() + 8);
  size_t pos = 0;
  while (pos < line.size()) {
    const size_t start = pos;
    if (decodeUtf8(line, pos) >= 0) {
      repaired.append(line, start, pos - start);
    } else {
      repaired += windows1252ToUtf8(std::string_view(&line[start], 1));
    }
  }
  line.swap(repaired);
}

}  // namespace

bool LineReader::open(const std::string& path) {
  file_.reset(std::fopen(path.c_str(), "rb"));
  if (!file_) return false;
  if (std::fseek(file_.get(), 0, SEEK_END) == 0) size_ = std::ftell(file_.get());
  if (size_ < 0) size_ = 0;
  detectEncoding();
  rewind();
  return true;
}

void LineReader::detectEncoding() {
  unsigned char bom[3] = {0, 0, 0};
  std::fseek(file_.get(), 0, SEEK_SET);
  const size_t n = std::fread(bom, 1, 3, file_.get());
  encoding_ = Encoding::kUtf8;
  textStart_ = 0;
  if (n >= 3 && bom[0] == 0xEF && bom[1] == 0xBB && bom[2] == 0xBF) {
    textStart_ = 3;
  } else if (n >= 2 && bom[0] == 0xFF && bom[1] == 0xFE) {
    encoding_ = Encoding::kUtf16LE;
    textStart_ = 2;
  } else if (n >= 2 && bom[0] == 0xFE && bom[1] == 0xFF) {
    encoding_ = Encoding::kUtf16BE;
    textStart_ = 2;
  }
}

void LineReader::rewind() {
  if (!file_) return;
  std::fseek(file_.get(), textStart_, SEEK_SET);
  position_ = textStart_;
  text_.clear();
  textPos_ = 0;
  skipLineFeed_ = false;
  pendingBytes_.clear();
  highSurrogate_ = 0;
}

bool LineReader::fill() {
  unsigned char block[kBufferSize];
  const size_t n = std::fread(block, 1, sizeof block, file_.get());
  if (n == 0) return false;
  position_ += static_cast<int64_t>(n);
  if (textPos_ > 0) {
    text_.erase(0, textPos_);
    textPos_ = 0;
  }
  if (encoding_ == Encoding::kUtf8) {
    text_.append(reinterpret_cast<const char*>(block), n);
  } else {
    decodeUtf16(block, n);
  }
  return true;
}

void LineReader::decodeUtf16(const unsigned char* bytes, size_t count) {
  std::string units = pendingBytes_;
  units.append(reinterpret_cast<const char*>(bytes), count);
  const size_t whole = units.size() & ~size_t{1};
  pendingBytes_.assign(units, whole, std::string::npos);
  for (size_t i = 0; i < whole; i += 2) {
    const auto b0 = static_cast<unsigned char>(units[i]);
    const auto b1 = static_cast<unsigned char>(units[i + 1]);
    const uint32_t unit = encoding_ == Encoding::kUtf16LE ? (b0 | (b1 << 8)) : ((b0 << 8) | b1);
    if (unit >= 0xD800 && unit < 0xDC00) {
      if (highSurrogate_ != 0) appendUtf8(text_, 0xFFFD);
      highSurrogate_ = unit;
      continue;
    }
    if (unit >= 0xDC00 && unit < 0xE000) {
      if (highSurrogate_ != 0) {
        appendUtf8(text_, static_cast<int32_t>(0x10000 + ((highSurrogate_ - 0xD800) << 10) + (unit - 0xDC00)));
      } else {
        appendUtf8(text_, 0xFFFD);
      }
      highSurrogate_ = 0;
      continue;
    }
    if (highSurrogate_ != 0) appendUtf8(text_, 0xFFFD);
    highSurrogate_ = 0;
    appendUtf8(text_, static_cast<int32_t>(unit));
  }
}

bool LineReader::readLine(std::string& line) {
  if (!file_) return false;
  size_t scanned = 0;  // characters of the current line already searched for a line end
  for (;;) {
    if (skipLineFeed_ && textPos_ < text_.size()) {
      if (text_[textPos_] == '\n') ++textPos_;
      skipLineFeed_ = false;
    }
    const size_t end = findLineEnd(text_, textPos_ + scanned);
    if (end != std::string::npos) {
      line.assign(text_, textPos_, end - textPos_);
      skipLineFeed_ = text_[end] == '\r';
      textPos_ = end + 1;
      break;
    }
    scanned = text_.size() - textPos_;
    if (!fill()) {
      if (textPos_ >= text_.size()) return false;
      line.assign(text_, textPos_, std::string::npos);  // a last line without a line end
      textPos_ = text_.size();
      break;
    }
  }
  if (encoding_ == Encoding::kUtf8) repairUtf8(line);
  return true;
}

}  // namespace ostra
