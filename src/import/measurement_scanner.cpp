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

// Whether `value` is a whole number from +0 to kMaxCount; -0 is not, as a
// count would give it back as +0.
bool isCount(float value, uint32_t& count) {
  if (!(value >= 0 && value <= static_cast<float>(MeasurementScanner::kMaxCount)) || std::signbit(value)) {
    return false;
  }
  count = static_cast<uint32_t>(value);
  return static_cast<float>(count) == value;
}

}  // namespace

bool MeasurementScanner::scan(std::string_view line) {
  pos_ = line.data();
  end_ = line.data() + line.size();
  members_.clear();
  counts_.clear();
  floats_.clear();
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
  do {
    if (member.size == kMaxArrayLength) return false;
    ++member.size;
    uint32_t whole;
    if (scanSmallWhole(whole)) {
      if (whole <= kMaxCount && member.kind == Kind::kCounts) {
        counts_.push_back(whole);
        member.maxCount = std::max(member.maxCount, whole);
      } else {
        addFloat(member, static_cast<float>(whole));
      }
      continue;
    }
    double number;
    float value;
    if (!scanNumber(number) || !toStoredFloat(number, value)) return false;
    uint32_t count;
    if (member.kind == Kind::kCounts && isCount(value, count)) {
      counts_.push_back(count);
      member.maxCount = std::max(member.maxCount, count);
    } else {
      addFloat(member, value);
    }
  } while (skip(","));
  return skip("]");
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

// A whole number of at most nine digits closed by ',' or ']': nearly every
// element of a spectrum, read without the general number reader. Anything
// else (a leading zero followed by a digit, too) is left to scanNumber.
bool MeasurementScanner::scanSmallWhole(uint32_t& value) {
  const char* p = pos_;
  if (p == end_ || !isDigit(*p)) return false;
  uint32_t whole = static_cast<uint32_t>(*p++ - '0');
  if (whole != 0) {
    const char* const last = p + std::min<ptrdiff_t>(8, end_ - p);
    for (; p < last && isDigit(*p); ++p) whole = whole * 10 + static_cast<uint32_t>(*p - '0');
  }
  if (p == end_ || (*p != ',' && *p != ']')) return false;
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
