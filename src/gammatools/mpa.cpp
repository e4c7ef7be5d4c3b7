#include "gammatools/mpa.h"

#include <algorithm>
#include <charconv>

#include "gammatools/file_stream.h"
#include "gammatools/memory_stream.h"
#include "util/codepage.h"

namespace ostra {
namespace {

constexpr uint16_t kVersion = 4098;
constexpr uint16_t kSingleCellVersion = 4097;
constexpr uint16_t kLegacyVersion = 1;
constexpr uint8_t kSet = 255;
// What the legacy reader stores for a value that is not a number: 1e38 as a
// 32-bit float.
constexpr double kLegacyNotANumber = static_cast<double>(1e38f);

// Upper case of the letters of Windows-1252, the code page headers are
// stored in, so that every header a file can carry compares as it should.
int32_t upperCodePoint(int32_t codePoint) {
  if ((codePoint >= 'a' && codePoint <= 'z') || (codePoint >= 0xE0 && codePoint <= 0xFE && codePoint != 0xF7)) {
    return codePoint - 32;
  }
  switch (codePoint) {
    case 0x0153: return 0x0152;  // oe
    case 0x0161: return 0x0160;  // s caron
    case 0x017E: return 0x017D;  // z caron
    case 0x00FF: return 0x0178;  // y diaeresis
    default: return codePoint;
  }
}

std::string upperCase(std::string_view text) {
  std::string upper;
  upper.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = pos;
    const int32_t codePoint = decodeUtf8(text, pos);
    if (codePoint < 0) {
      upper += text[start];
    } else {
      appendUtf8(upper, upperCodePoint(codePoint));
    }
  }
  return upper;
}

// Lines of a text broken at CR LF, CR or LF; a final line break adds no
// empty line.
std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(start, end - start));
    const bool crlf = end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n';
    start = end + (crlf ? 2 : 1);
  }
  return lines;
}

// Decoded header or row text of a stored section: its bytes are 8-bit text.
std::vector<std::string> storedLines(TByteStream& stream, int32_t length) {
  return splitLines(windows1252ToUtf8(stream.readBytes(length)));
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A legacy cell: a decimal number with '.' as separator, optional sign and
// exponent, blanks around it allowed; anything else is kLegacyNotANumber.
double parseLegacyNumber(std::string_view line) {
  const size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos) return kLegacyNotANumber;
  line = line.substr(first, line.find_last_not_of(' ') - first + 1);
  if (line[0] == '+') line.remove_prefix(1);
  const size_t body = line.empty() || line[0] != '-' ? 0 : 1;
  size_t digits = 0;
  for (size_t i = body; i < line.size() && line[i] != 'e' && line[i] != 'E'; ++i) {
    if (isDigit(line[i])) ++digits;
  }
  if (digits == 0) return kLegacyNotANumber;  // also rules out "inf" and "nan"
  double value;
  const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
  if (error != std::errc() || end != line.data() + line.size()) return kLegacyNotANumber;
  return value;
}

// Writes the first `count` values of `column`, zeros where it is shorter.
void writeColumn(TByteStream& stream, const TMPA_Column& column, int32_t count) {
  const size_t stored = std::min(column.size(), static_cast<size_t>(count));
  stream.writeDoubles(column.data(), stored);
  const TMPA_Column zeros(count - stored, 0.0);
  stream.writeDoubles(zeros.data(), zeros.size());
}

// Columns of a table without rows take no bytes of the stream; beyond the
// headers naming them, this many are accepted (far more than any table
// names), so that every table of a sane shape reads back as written.
constexpr int64_t kMaxUnnamedEmptyColumns = 65536;

// Whether C columns of R rows are counts a table could have, with `left`
// bytes after them: neither negative, nor more columns without rows than
// headers or kMaxUnnamedEmptyColumns, nor rows without columns whose tags
// the stream cannot hold. (Cells that run past the end are the stream's read
// error instead, as for a table cut short.)
bool plausibleCounts(int64_t columns, int64_t rowCount, int64_t left, int64_t headerCount) {
  if (columns < 0 || rowCount < 0) return false;
  if (rowCount == 0) return columns <= std::max(headerCount, kMaxUnnamedEmptyColumns);
  return columns > 0 || rowCount <= left / static_cast<int64_t>(sizeof(TTag));
}

}  // namespace

void TMPA::Initialize(const std::vector<std::string>& headers, int32_t rowCount) {
  const auto rowsWanted = static_cast<size_t>(std::max(rowCount, 0));
  Filename.clear();
  Headers = headers;
  Data.resize(headers.size());
  for (TMPA_Column& column : Data) column.resize(rowsWanted, 0.0);
  Tags.resize(rowsWanted);
}

int32_t TMPA::HeaderToColumnIndex(std::string_view headerText) const {
  const std::string wanted = upperCase(headerText);
  for (size_t i = 0; i < Headers.size(); ++i) {
    if (upperCase(Headers[i]).find(wanted) != std::string::npos) return static_cast<int32_t>(i);
  }
  return -1;
}

void TMPA::checkNewHeader(const std::string& header) const {
  const std::string wanted = upperCase(header);
  for (const std::string& existing : Headers) {
    // The exporters name columns after the data's quantities, so a collision
    // is the data's doing.
    if (upperCase(existing) == wanted) {
      throw OstraError("A column with name " + header + " already exists", TErrorKind::ekBadInput);
    }
  }
}

void TMPA::InsertCol(int32_t index, const std::string& header) {
  checkNewHeader(header);
  if (index < 0 || index > cols() || static_cast<size_t>(index) > Headers.size()) {
    throw OstraError("Column index out of bounds in TMPA.InsertCol: " + std::to_string(index),
                     TErrorKind::ekInternalFault);
  }
  const int32_t rowCount = rows();
  Headers.insert(Headers.begin() + index, header);
  Data.insert(Data.begin() + index, TMPA_Column(rowCount, -1.0));
}

int32_t TMPA::addCol(const std::string& header) {
  checkNewHeader(header);
  const int32_t rowCount = rows();
  Headers.push_back(header);
  Data.emplace_back(rowCount, -1.0);
  return cols() - 1;
}

void TMPA::Tag(int32_t row, uint16_t reason) {
  Tags[row].tagged = kSet;
  Tags[row].reason = reason;
}

void TMPA::ClearAllTags() {
  for (TTag& tag : Tags) tag.tagged = 0;
}

void TMPA::SetAllValid(bool valid) {
  for (TTag& tag : Tags) tag.valid = valid ? kSet : 0;
}

void TMPA::SetAllReasons(uint16_t reason) {
  for (TTag& tag : Tags) tag.reason = reason;
}

void TMPA::InsertRow(int32_t index) {
  if (index < 0 || index > rows()) {
    throw OstraError("Row index out of bounds in TMPA.InsertRow: " + std::to_string(index),
                     TErrorKind::ekInternalFault);
  }
  for (TMPA_Column& column : Data) column.insert(column.begin() + index, 0.0);
  // The tag moves with its row, so that rows below keep their own tags.
  Tags.insert(Tags.begin() + std::min<size_t>(index, Tags.size()), TTag{});
}

void TMPA::appendRow(const TMPA_Row& aRow) {
  for (size_t c = 0; c < Data.size(); ++c) Data[c].push_back(c < aRow.size() ? aRow[c] : 0.0);
  Tags.push_back(TTag{});
}

void TMPA::pasteRow(int32_t index, const TMPA_Row& aRow) {
  for (size_t c = 0; c < Data.size(); ++c) Data[c][index] = c < aRow.size() ? aRow[c] : 0.0;
}

void TMPA::addRow() { appendZeroRows(1); }

void TMPA::addRows(int32_t count) { appendZeroRows(count); }

void TMPA::appendZeroRows(int32_t count) {
  if (count <= 0) return;
  for (TMPA_Column& column : Data) column.resize(column.size() + count, 0.0);
  Tags.resize(Tags.size() + count);
}

void TMPA::DeleteRow(int32_t index) { removeRow(index, 1); }

void TMPA::removeRow(int32_t index, int32_t count) {
  if (index < 0 || count < 0 || count > rows() - index || static_cast<size_t>(index) + count > Tags.size()) {
    throw OstraError("Row range out of bounds in TMPA.removeRow: " + std::to_string(index) + ", " +
                         std::to_string(count),
                     TErrorKind::ekInternalFault);
  }
  for (TMPA_Column& column : Data) column.erase(column.begin() + index, column.begin() + index + count);
  Tags.erase(Tags.begin() + index, Tags.begin() + index + count);
}

void TMPA::SaveAs(const std::string& newFileName) {
  Filename = newFileName;
  Save();
}

void TMPA::Save() {
  TFileStream file(Filename, TFileStreamMode::fmCreate);
  serializeToStream(file);
  file.flush();
}

void TMPA::serializeToStream(TByteStream& stream) const {
  std::string headerBlock;
  for (const std::string& header : Headers) headerBlock += utf8ToWindows1252(header) + "\r\n";
  const int32_t rowCount = rows();
  stream.writeUInt16(kVersion);
  stream.writeInt32(static_cast<int32_t>(headerBlock.size()));
  stream.writeBytes(headerBlock);
  stream.writeInt32(cols());
  stream.writeInt32(rowCount);
  for (const TMPA_Column& column : Data) writeColumn(stream, column, rowCount);
  for (int32_t r = 0; r < rowCount; ++r) {
    const TTag tag = static_cast<size_t>(r) < Tags.size() ? Tags[r] : TTag{};
    stream.writeUInt8(tag.valid);
    stream.writeUInt8(tag.tagged);
    stream.writeUInt16(tag.reason);
  }
}

void TMPA::serializeFromStream(TByteStream& stream) {
  const int64_t start = stream.position();
  uint16_t version;
  if (!stream.tryReadUInt16(version)) {
    throw OstraError("cannot read objectversion of MPA file: " + Filename, TErrorKind::ekBadInput);
  }
  if (version == kLegacyVersion) {
    stream.seek(start);
    readVersion1MPAfile(stream);
    // Converted as a table of the current layout would read; the caller's
    // stream, which may hold more sections or be a file, stays as it is.
    TMemoryStream converted;
    serializeToStream(converted);
    converted.seek(0);
    serializeFromStream(converted);
    return;
  }
  Headers = storedLines(stream, stream.readInt32());
  const int32_t columns = stream.readInt32();
  const int32_t rowCount = stream.readInt32();
  if (!plausibleCounts(columns, rowCount, stream.remaining(), static_cast<int64_t>(Headers.size()))) {
    // Counts the stream could not hold: a corrupt table, not memory running out.
    throw OstraError("Memory overflow in TMPA.serializeFromStream", TErrorKind::ekBadInput);
  }
  const int64_t cellBytes = version == kSingleCellVersion ? sizeof(float) : sizeof(double);
  stream.requireItems(rowCount, columns * cellBytes);
  Data.assign(columns, TMPA_Column(rowCount, 0.0));
  Tags.assign(rowCount, TTag{});
  std::vector<float> singles(version == kSingleCellVersion ? rowCount : 0);
  for (TMPA_Column& column : Data) {
    if (version == kSingleCellVersion) {
      stream.readFloats(singles.data(), singles.size());
      std::copy(singles.begin(), singles.end(), column.begin());
    } else {
      stream.readDoubles(column.data(), column.size());
    }
  }
  try {
    const std::string bytes = stream.readBytes(int64_t{4} * rowCount);
    for (int32_t r = 0; r < rowCount; ++r) {
      const auto* tag = reinterpret_cast<const unsigned char*>(bytes.data()) + 4 * r;
      Tags[r] = TTag{tag[0], tag[1], static_cast<uint16_t>(tag[2] | tag[3] << 8)};
    }
  } catch (const StreamReadError&) {
    // Older writers could end the section after the cells.
    Tags.assign(rowCount, TTag{kSet, 0, 0});
  }
}

void TMPA::readVersion1MPAfile(TByteStream& stream) {
  // The legacy layout counts its offsets from the start of the table.
  const int64_t start = stream.position();
  if (stream.readUInt16() != kLegacyVersion) {
    throw OstraError("This is not a version 1 MPA file", TErrorKind::ekBadInput);
  }
  stream.skip(2);
  int32_t h[6];  // the header's fields at offsets 4, 8, ..., 24
  for (int32_t& field : h) field = stream.readInt32();
  const int64_t rowCount = int64_t{h[3]} - 1;
  const int64_t columns = int64_t{h[4]} - 1;
  const int64_t dataStart = start + 28 + int64_t{h[0]} + h[1] + h[2] + h[5];
  if (dataStart < 0 || dataStart > stream.size()) {
    throw StreamReadError("Stream read error: data position " + std::to_string(dataStart) +
                          " lies outside the stream");
  }
  // Every row record takes at least 5 bytes and a line break per value;
  // every column at least a line break of header text.
  const int64_t left = stream.size() - dataStart;
  if (rowCount < 0 || columns < 0 || columns > left || rowCount > left / (5 + columns)) {
    throw OstraError("Memory overflow in TMPA.readVersion1MPAfile", TErrorKind::ekBadInput);
  }
  stream.seek(dataStart);
  Data.assign(columns, TMPA_Column(rowCount, 0.0));
  Tags.assign(rowCount, TTag{});

  const int32_t headerLength = stream.readInt32();
  stream.skip(1);
  Headers = storedLines(stream, headerLength);
  if (!Headers.empty()) Headers.erase(Headers.begin());

  for (int64_t r = 0; r < rowCount; ++r) {
    const int32_t length = stream.readInt32();
    const uint8_t tagged = stream.readUInt8();
    const std::vector<std::string> lines = storedLines(stream, length);
    Tags[r] = TTag{kSet, tagged != 0 ? kSet : uint8_t{0}, 0};
    for (int64_t c = 0; c < columns; ++c) {
      Data[c][r] = static_cast<size_t>(c + 1) < lines.size() ? parseLegacyNumber(lines[c + 1]) : kLegacyNotANumber;
    }
  }
}

}  // namespace ostra
