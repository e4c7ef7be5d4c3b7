#include "export/exporter_dvp.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "util/codepage.h"
#include "util/date_time.h"
#include "util/json.h"
#include "util/number_text.h"

namespace ostra {
namespace {

// Share of the progress scale taken by everything before the measurements.
constexpr double kHeadProgress = 0.01;
constexpr double kMeasurementsProgress = 0.99;
constexpr int32_t kReplacementCharacter = 0xFFFD;

void appendUnicodeEscape(std::string& out, uint32_t codeUnit) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(codeUnit >> shift) & 0xF];
}

// Rewrites every character above 127 from `from` on as \u escapes of its
// UTF-16 code units. Record texts hold such characters only inside JSON
// strings, where the escape stands for the same character. A byte that is no
// valid UTF-8 becomes U+FFFD, so the file stays valid JSON.
// The position of the first byte above 127 from `from` on; the text's size
// when there is none. Measurement texts are long and all ASCII: they are
// checked eight bytes at a time.
size_t firstNonAscii(const std::string& text, size_t from) {
  size_t pos = from;
  for (; pos + 8 <= text.size(); pos += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + pos, 8);
    if ((word & 0x8080808080808080u) != 0) break;
  }
  while (pos < text.size() && static_cast<unsigned char>(text[pos]) < 0x80) ++pos;
  return pos;
}

void escapeNonAscii(std::string& out, size_t from) {
  const size_t pos = firstNonAscii(out, from);
  if (pos == out.size()) return;
  const std::string tail = out.substr(pos);
  out.resize(pos);
  size_t at = 0;
  while (at < tail.size()) {
    if (static_cast<unsigned char>(tail[at]) < 0x80) {
      out += tail[at++];
      continue;
    }
    int32_t codePoint = decodeUtf8(tail, at);
    if (codePoint < 0) codePoint = kReplacementCharacter;
    if (codePoint > 0xFFFF) {
      const uint32_t offset = static_cast<uint32_t>(codePoint) - 0x10000;
      appendUnicodeEscape(out, 0xD800 + (offset >> 10));
      appendUnicodeEscape(out, 0xDC00 + (offset & 0x3FF));
    } else {
      appendUnicodeEscape(out, static_cast<uint32_t>(codePoint));
    }
  }
}

void writeLine(TTextFileWriter& dvpWriter, std::string_view text) {
  dvpWriter.append(text);
  dvpWriter.append("\r\n");
}

// The line `"key":[`, the items, a line end after the last item (an empty
// line for none) and the closing line.
template <class WriteItems>
void writeArray(TTextFileWriter& dvpWriter, std::string_view key, WriteItems writeItems,
                std::string_view closing = "],") {
  dvpWriter.append("\"");
  dvpWriter.append(key);
  writeLine(dvpWriter, "\":[");
  writeItems();
  writeLine(dvpWriter, "");
  writeLine(dvpWriter, closing);
}

}  // namespace

TExporterDVP::TExporterDVP(TVeltanProject& veltanProject) : TExporterGeneric(veltanProject) {}

TExporterDVP::~TExporterDVP() { stopThread(); }

void TExporterDVP::Execute() {
  TTextFileWriter dvpWriter;
  if (!openOutputFile(dvpWriter)) return;
  veltanProject().reIndex();
  writeProject(dvpWriter);
  dvpWriter.close();
}

void TExporterDVP::writeProject(TTextFileWriter& dvpWriter) {
  TVeltanProject& project = veltanProject();
  writeLine(dvpWriter, "{");
  writeLine(dvpWriter, "\"file_content\":\"VeltanProject\",");
  writeLine(dvpWriter, "\"file_version\":\"1.0\",");
  writeLine(dvpWriter, "\"date\":" +
                           formatPattern(static_cast<double>(localNowUnixMs()), "0") + ",");
  dvpWriter.append("\"system\":");
  const size_t system = dvpWriter.buffer().size();
  project.system().appendJSONString(dvpWriter.buffer());
  escapeNonAscii(dvpWriter.buffer(), system);
  writeLine(dvpWriter, ",");

  writeArray(dvpWriter, "sets", [&] { writeRecords(dvpWriter, project.sets()); });
  writeArray(dvpWriter, "sensors", [&] { writeRecords(dvpWriter, project.sensors()); });
  writeArray(dvpWriter, "units", [&] { writeRecords(dvpWriter, project.units()); });
  writeArray(dvpWriter, "quantities", [&] { writeRecords(dvpWriter, project.quantities()); });
  writeArray(dvpWriter, "dcf_files", [&] { writeDCFStrings(dvpWriter); });
  notifyProgress(static_cast<float>(kHeadProgress));
  writeArray(dvpWriter, "measurements", [&] { writeMeasurements(dvpWriter); }, "]");
  dvpWriter.append("}");
}

template <class List>
void TExporterDVP::writeRecords(TTextFileWriter& dvpWriter, const List& records) {
  for (size_t i = 0; i < records.size(); ++i) {
    if (i > 0) writeLine(dvpWriter, ",");
    appendItem(dvpWriter, *records[i]);
  }
}

void TExporterDVP::writeDCFStrings(TTextFileWriter& dvpWriter) {
  const auto& dcfStrings = veltanProject().DCFStrings();
  for (size_t i = 0; i < dcfStrings.size(); ++i) {
    if (i > 0) writeLine(dvpWriter, ",");
    std::string& out = dvpWriter.buffer();
    const size_t from = out.size();
    out += "  \"";
    json::appendEscapedText(out, dcfStrings[i]);
    out += '"';
    escapeNonAscii(out, from);
    dvpWriter.flushIfFull();
  }
}

void TExporterDVP::writeMeasurements(TTextFileWriter& dvpWriter) {
  const auto progressAt = [](size_t index, size_t count) {
    return static_cast<float>(static_cast<double>(index + 1) * kMeasurementsProgress / static_cast<double>(count) +
                              kHeadProgress);
  };
  bool first = true;
  forEachExportable(progressAt, [&](const TRecordMeasurement& measurement) {
    if (!first) writeLine(dvpWriter, ",");
    first = false;
    appendItem(dvpWriter, measurement);
  });
}

void TExporterDVP::appendItem(TTextFileWriter& dvpWriter, const TRecordGeneric& record) {
  std::string& out = dvpWriter.buffer();
  const size_t from = out.size();
  out += "  ";
  record.appendJSONString(out);
  escapeNonAscii(out, from);
  dvpWriter.flushIfFull();
}

}  // namespace ostra
