// Sets the measurement scanner against the general path, line by line. The
// input is lines separated by '\n'; one scanner reads them one after
// another, as an importer would, each line from a buffer of exactly its
// length so that the sanitizer sees any read past it.
//
// The promise under test: the scanner reads nothing outside the line, and
// it takes a line only where the general path reads the same from it:
// json::parse must take the line, and its item must read, through the json::
// conversions, as the scanner read it, bit for bit (scanned_line_check.h).
//
// The general path is to read numbers correctly rounded, which json::parse's
// reader does only for numbers of at most 15 digits with exponents within
// +-22, and RapidJSON 1.1's full-precision reader gets wrong outright for
// some (zeros such as "0e-100", integers just past 2^64 such as
// 184467440737095516158, through shifts of undefined width). So the
// reference is json::parse's document with every number it holds as a double
// read again from its text with std::from_chars, which rounds correctly; the
// integers it holds are exact already. A second parse that keeps numbers as
// texts gives those texts.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "finding.h"
#include "import/measurement_scanner.h"
#include "import/scanned_line_check.h"
#include "util/json.h"

namespace ostra {
namespace {

// Reads every double of `doc` again from its text in `texts`, the same
// document with numbers kept as texts.
void readDoublesExactly(json::Value& doc, const json::Value& texts) {
  if (doc.IsDouble()) {
    const char* const text = texts.GetString();
    const char* const end = text + texts.GetStringLength();
    double value;
    const auto read = std::from_chars(text, end, value);
    if (read.ec != std::errc() || read.ptr != end) finding("no double reads from " + std::string(text, end));
    doc.SetDouble(value);
  } else if (doc.IsArray()) {
    for (rapidjson::SizeType i = 0; i < doc.Size(); ++i) readDoublesExactly(doc[i], texts[i]);
  } else if (doc.IsObject()) {
    for (rapidjson::SizeType i = 0; i < doc.MemberCount(); ++i) {
      readDoublesExactly(doc.MemberBegin()[i].value, texts.MemberBegin()[i].value);
    }
  }
}

void check(TMeasurementScanner& scanner, std::string_view line) {
  if (!scanner.scan(line)) return;
  json::Document general;
  if (!json::parse(line, general)) finding("json::parse refuses a scanned line: " + std::string(line));
  json::Document texts;
  texts.Parse<rapidjson::kParseNumbersAsStringsFlag>(line.data(), line.size());
  if (texts.HasParseError()) finding("RapidJSON keeping number texts refuses a scanned line: " + std::string(line));
  readDoublesExactly(general, texts);
  const std::string difference = scannedLineDifference(scanner, general);
  if (!difference.empty()) finding(difference + ": " + std::string(line));
}

}  // namespace
}  // namespace ostra

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ostra::TMeasurementScanner scanner;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  for (;;) {
    const size_t length = std::min(input.find('\n'), input.size());
    const auto line = std::make_unique<char[]>(length);
    std::memcpy(line.get(), input.data(), length);
    ostra::check(scanner, std::string_view(line.get(), length));
    if (length == input.size()) return 0;
    input.remove_prefix(length + 1);
  }
}
