#include "import/measurement_scanner.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "util/error.h"
#include "util/json.h"

namespace ostra {
namespace {

// json::parse refuses a text with an array of more values than this, or with
// more values in all (containers and texts count, keys do not).
constexpr uint32_t kMaxArrayLength = 65535;
constexpr size_t kMaxValues = 4 * (kMaxArrayLength + 1);
// The root array, the item, its eID and vT, and "v" itself.
constexpr size_t kLayoutValues = 5;

// The document refuses a positive exponent above 308 less the number of
// fraction digits, and a whole part of more than 308 digits once it passes
// 1.8e307; a plain reading takes both. Numbers of at most 100 characters with
// exponents up to 308 stay clear of either.
constexpr int kMaxExponent = 308;
constexpr ptrdiff_t kMaxNumberLength = 100;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

const char* skipDigits(const char* p, const char* end) {
  while (p < end && isDigit(*p)) ++p;
  return p;
}

// The end of the JSON number that starts at `p`; nullptr when none starts
// there or it is one left to the general path (see kMaxExponent).
const char* numberEnd(const char* p, const char* end) {
  const char* const start = p;
  if (p < end && *p == '-') ++p;
  if (p == end || !isDigit(*p)) return nullptr;
  p = *p == '0' ? p + 1 : skipDigits(p, end);
  if (p < end && *p == '.') {
    ++p;
    if (p == end || !isDigit(*p)) return nullptr;
    p = skipDigits(p, end);
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    if (p == end || !isDigit(*p)) return nullptr;
    int exponent = 0;
    for (; p < end && isDigit(*p); ++p) exponent = std::min(exponent * 10 + (*p - '0'), kMaxExponent + 1);
    if (!negative && exponent > kMaxExponent) return nullptr;
  }
  return p - start <= kMaxNumberLength ? p : nullptr;
}

// The float a record stores for `number`; false where json::toFloat refuses it.
bool toStoredFloat(double number, float& value) {
  try {
    value = json::toFloat(json::Value(number));
    return true;
  } catch (const JsonConversionError&) {
    return false;
  }
}

// Whether `number` is a whole number from +0 to kMaxCount; -0 is not, as a
// count would give it back as +0.
bool isCount(double number, uint32_t& count) {
  if (!(number >= 0 && number <= MeasurementScanner::kMaxCount) || std::signbit(number)) return false;
  count = static_cast<uint32_t>(number);
  return count == number;
}

}  // namespace

bool MeasurementScanner::scan(std::string_view line) {
  pos_ = line.data();
  end_ = line.data() + line.size();
  members_.clear();
  counts_.clear();
  floats_.clear();
  if (!line.empty() && line.back() != ']') return false;  // see scanSmallCount
  return skip("[{\"eID\":") && scanText(eId_) && skip(",\"v\":{") && scanMembers() && skip(",\"vT\":") &&
         scanTimestamp() && skip("}]") && pos_ == end_;
}

bool MeasurementScanner::scanMembers() {
  if (skip("}")) return true;
  do {
    Member member;
    if (!scanText(member.label) || !skip(":")) return false;
    const bool scanned = pos_ < end_ && *pos_ == '[' ? scanArray(member) : scanNumber(member.number);
    if (!scanned) return false;
    members_.push_back(member);
    // Checked member by member, so that no line grows the buffers far past the limit.
    if (kLayoutValues + members_.size() + counts_.size() + floats_.size() > kMaxValues) return false;
  } while (skip(","));
  return skip("}");
}

bool MeasurementScanner::scanArray(Member& member) {
  ++pos_;  // the '['
  member.kind = Kind::kCounts;
  member.first = static_cast<uint32_t>(counts_.size());
  if (skip("]")) return true;
  for (;;) {
    if (member.size == kMaxArrayLength) return false;
    ++member.size;
    uint32_t count;
    if (scanSmallCount(count)) {
      if (member.kind == Kind::kCounts) {
        addCount(member, count);
      } else {
        floats_.push_back(static_cast<float>(count));
      }
    } else if (!scanElement(member)) {
      return false;
    }
    // An element ends before the line's last byte, a ']' (see scanSmallCount).
    const char next = *pos_++;
    if (next == ']') return true;
    if (next != ',') return false;
  }
}

bool MeasurementScanner::scanElement(Member& member) {
  double number;
  if (!scanNumber(number)) return false;
  uint32_t count;
  if (member.kind == Kind::kCounts && isCount(number, count)) {
    addCount(member, count);
    return true;
  }
  float value;
  if (!toStoredFloat(number, value)) return false;
  addFloat(member, value);
  return true;
}

void MeasurementScanner::addCount(Member& member, uint32_t count) {
  counts_.push_back(count);
  member.maxCount = std::max(member.maxCount, count);
}

void MeasurementScanner::addFloat(Member& member, float value) {
  if (member.kind == Kind::kCounts) {
    // The counts read so far move over; each is exactly its float.
    const auto first = counts_.begin() + member.first;
    member.kind = Kind::kFloats;
    member.first = static_cast<uint32_t>(floats_.size());
    member.maxCount = 0;
    floats_.insert(floats_.end(), first, counts_.end());
    counts_.erase(first, counts_.end());
  }
  floats_.push_back(value);
}

// A count closed by ',' or ']', written plainly (digits without a leading
// zero): nearly every element of a spectrum, read without the general number
// reader. Anything else is left to scanElement. The line ends in ']' (scan
// checks that first), so every run of digits ends inside it, and pos_ is
// inside it: this path needs no bounds checks.
bool MeasurementScanner::scanSmallCount(uint32_t& value) {
  const char* p = pos_;
  uint32_t whole = 0;
  for (uint32_t digit; (digit = static_cast<unsigned char>(*p) - uint32_t{'0'}) <= 9; ++p) {
    whole = whole * 10 + digit;
  }
  // Eight digits hold every count; more might wrap around.
  const ptrdiff_t digits = p - pos_;
  if (digits == 0 || digits > 8 || whole > kMaxCount || (*pos_ == '0' && digits > 1) || (*p != ',' && *p != ']')) {
    return false;
  }
  value = whole;
  pos_ = p;
  return true;
}

bool MeasurementScanner::scanNumber(double& value) {
  const char* const end = numberEnd(pos_, end_);
  // The document keeps the integer "-0" as +0, where its text reads as -0.
  if (end == nullptr || (end - pos_ == 2 && pos_[0] == '-' && pos_[1] == '0')) return false;
  const auto read = std::from_chars(pos_, end, value);
  if (read.ec != std::errc() || read.ptr != end) return false;
  pos_ = end;
  return true;
}

bool MeasurementScanner::scanText(std::string_view& text) {
  if (!skip("\"")) return false;
  const char* p = pos_;
  for (; p < end_ && *p != '"'; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    if (byte < 0x20 || byte >= 0x80 || byte == '\\') return false;
  }
  if (p == end_) return false;
  text = std::string_view(pos_, static_cast<size_t>(p - pos_));
  pos_ = p + 1;
  return true;
}

bool MeasurementScanner::scanTimestamp() {
  const char* const end = numberEnd(pos_, end_);
  // json::toInt64 refuses fractions and exponents ("1.0", "1e3").
  if (end == nullptr || std::find_if(pos_, end, [](char c) { return !isDigit(c) && c != '-'; }) != end) {
    return false;
  }
  const auto read = std::from_chars(pos_, end, vT_);
  if (read.ec != std::errc() || read.ptr != end) return false;
  pos_ = end;
  return true;
}

bool MeasurementScanner::skip(std::string_view literal) {
  if (static_cast<size_t>(end_ - pos_) < literal.size() ||
      std::memcmp(pos_, literal.data(), literal.size()) != 0) {
    return false;
  }
  pos_ += literal.size();
  return true;
}

}  // namespace ostra
