#include "import/measurement_scanner.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>

#include "util/error.h"
#include "util/json.h"

namespace ostra {
namespace {

// json::parse refuses a text with an array of more values than this, or with
// more values in all (containers and texts count, keys do not).
constexpr uint32_t kMaxArrayLength = 65535;
constexpr size_t kMaxValues = 4 * (kMaxArrayLength + 1);
// The root array, the item, its eID and vT, and "v" itself; an "id" adds one.
constexpr size_t kLayoutValues = 5;

// The end of a count closed by ',' or ']' and written plainly (digits
// without a leading zero) at `p`, its value in `value`; nullptr for anything
// else. Eight digits hold every count; more might wrap around. What is read
// ends in ']' (scanLine checks that first), so every run of digits ends
// inside it: no bounds checks are needed.
inline const char* plainCountEnd(const char* p, uint32_t& value) {
  const char* const start = p;
  uint32_t whole = 0;
  for (uint32_t digit; (digit = static_cast<unsigned char>(*p) - uint32_t{'0'}) <= 9; ++p) {
    whole = whole * 10 + digit;
  }
  const ptrdiff_t digits = p - start;
  if (digits == 0 || digits > 8 || whole > TMeasurementScanner::kMaxCount || (*start == '0' && digits > 1) ||
      (*p != ',' && *p != ']')) {
    return nullptr;
  }
  value = whole;
  return p;
}

// The members of the item, as bits of a set.
constexpr uint32_t kEIdMember = 1;
constexpr uint32_t kVMember = 2;
constexpr uint32_t kVTMember = 4;
constexpr uint32_t kIdMember = 8;
constexpr uint32_t kRequiredMembers = kEIdMember | kVMember | kVTMember;

// The document refuses a positive exponent above 308 less the number of
// fraction digits, and a whole part of more than 308 digits once it passes
// 1.8e307; a plain reading takes both. Numbers of at most 100 characters with
// exponents up to 308 stay clear of either.
constexpr int kMaxExponent = 308;
constexpr ptrdiff_t kMaxNumberLength = 100;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// JSON's whitespace; any other byte between tokens makes the text invalid.
bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// The keys of the item's members as written, in the order of their bits.
constexpr std::string_view kItemKeys[] = {R"("eID")", R"("v")", R"("vT")", R"("id")"};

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
  if (!(number >= 0 && number <= TMeasurementScanner::kMaxCount) || std::signbit(number)) return false;
  count = static_cast<uint32_t>(number);
  return count == number;
}

}  // namespace

bool TMeasurementScanner::scan(std::string_view line) {
  const bool scanned = scanLine(line);
  _fallbacks += !scanned;
  return scanned;
}

bool TMeasurementScanner::scanLine(std::string_view line) {
  _pos = line.data();
  _end = line.data() + line.size();
  _members.clear();
  _counts.clear();
  _floats.clear();
  _id = -1;
  // Whitespace after the array is left out, so that what is read ends in
  // ']' (see scanSmallCount).
  while (_end != _pos && isSpace(_end[-1])) --_end;
  if (_end == _pos || _end[-1] != ']') return false;
  if (!skip('[') || !skip('{')) return false;
  uint32_t seen = 0;
  do {
    if (!scanItemMember(seen)) return false;
  } while (skip(','));
  if ((seen & kRequiredMembers) != kRequiredMembers || !skip('}') || !skip(']') || _pos != _end) return false;
  const size_t layoutValues = kLayoutValues + ((seen & kIdMember) != 0 ? 1 : 0);
  return layoutValues + _members.size() + _counts.size() + _floats.size() <= kMaxValues;
}

// One member of the item, which adds itself to `seen`.
bool TMeasurementScanner::scanItemMember(uint32_t& seen) {
  skipSpaces();
  // Any other key, an escape in one included, is the general path's.
  uint32_t member = 0;
  for (size_t i = 0; i < std::size(kItemKeys) && member == 0; ++i) {
    const std::string_view key = kItemKeys[i];
    if (static_cast<size_t>(_end - _pos) >= key.size() && std::memcmp(_pos, key.data(), key.size()) == 0) {
      member = 1u << i;
      _pos += key.size();
    }
  }
  // The document keeps every occurrence of a repeated key, and lookups find
  // the first: the general path sorts that out.
  if (member == 0 || (seen & member) != 0 || !skip(':')) return false;
  seen |= member;
  switch (member) {
    case kEIdMember:
      return scanText(_eId);
    case kVMember:
      return skip('{') && scanMembers();
    case kVTMember:
      skipSpaces();
      return scanInteger(_vT);
    default:
      skipSpaces();
      return scanInteger(_id);
  }
}

bool TMeasurementScanner::scanMembers() {
  if (skip('}')) return true;
  do {
    Member member;
    if (!scanText(member.label) || !skip(':')) return false;
    skipSpaces();
    const bool scanned = _pos < _end && *_pos == '[' ? scanArray(member) : scanNumber(member.number);
    if (!scanned) return false;
    _members.push_back(member);
    // Checked member by member, so that no line grows the buffers far past
    // the limit; scanLine checks the exact count once the item is read.
    if (kLayoutValues + _members.size() + _counts.size() + _floats.size() > kMaxValues) return false;
  } while (skip(','));
  return skip('}');
}

bool TMeasurementScanner::scanArray(Member& member) {
  ++_pos;  // the '['
  member.kind = Kind::kCounts;
  member.first = static_cast<uint32_t>(_counts.size());
  if (skip(']')) return true;
  if (scanPlainCounts(member)) return true;
  for (;;) {
    if (member.size == kMaxArrayLength) return false;
    ++member.size;
    uint32_t count;
    if (scanSmallCount(count)) {
      if (member.kind == Kind::kCounts) {
        addCount(member, count);
      } else {
        _floats.push_back(static_cast<float>(count));
      }
    } else if (!scanElement(member)) {
      return false;
    }
    // Neither an element nor whitespace after it reaches the ']' that ends
    // what is read (see scanSmallCount): the next byte is inside.
    char next = *_pos++;
    if (next == ',') {
      // A writer that spaces its lists puts one space after each comma:
      // stepped over here, the next count still takes the tight path.
      if (*_pos == ' ') ++_pos;
      continue;
    }
    if (isSpace(next)) {
      skipSpaces();
      next = *_pos++;
      if (next == ',') continue;
    }
    return next == ']';
  }
}

// The leading run of an array's elements that scanSmallCount would take, each
// followed by ',' (and at most one space) or by the closing ']': nearly every
// spectrum whole. One tight loop keeps its state in registers; the counts go
// to a buffer of their own, as a store into the member or the list could
// change anything the loop holds. True when the array ended; otherwise _pos
// is at the first element not taken, which the general loop reads again.
bool TMeasurementScanner::scanPlainCounts(Member& member) {
  // Every element takes two bytes at least, its digit and what follows.
  const size_t room = std::min<size_t>(kMaxArrayLength, static_cast<size_t>(_end - _pos + 1) / 2);
  if (_plainRoom < room) {
    _plainCounts.reset(new uint32_t[room]);
    _plainRoom = room;
  }
  uint32_t* const begin = _plainCounts.get();
  uint32_t* const limit = begin + room;
  uint32_t* out = begin;
  uint32_t largest = member.maxCount;
  const char* p = _pos;
  bool closed = false;
  while (out != limit) {
    uint32_t value;
    const char* const end = plainCountEnd(p, value);
    if (end == nullptr) break;
    *out++ = value;
    largest = std::max(largest, value);
    p = end + 1;
    if (*end == ']') {
      closed = true;
      break;
    }
    if (*p == ' ') ++p;
  }
  _counts.insert(_counts.end(), begin, out);
  member.size += static_cast<uint32_t>(out - begin);
  member.maxCount = largest;
  _pos = p;
  return closed;
}

// Any element that scanSmallCount does not take at once. Whitespace before
// an element is looked for only here: the acquisition system writes none, and
// the loop over the elements stays tight.
bool TMeasurementScanner::scanElement(Member& member) {
  double number;
  uint32_t count;
  if (skipSpaces() && scanSmallCount(count)) {
    number = count;
  } else if (!scanNumber(number)) {
    return false;
  }
  if (member.kind == Kind::kCounts && isCount(number, count)) {
    addCount(member, count);
    return true;
  }
  float value;
  if (!toStoredFloat(number, value)) return false;
  addFloat(member, value);
  return true;
}

void TMeasurementScanner::addCount(Member& member, uint32_t count) {
  _counts.push_back(count);
  member.maxCount = std::max(member.maxCount, count);
}

void TMeasurementScanner::addFloat(Member& member, float value) {
  if (member.kind == Kind::kCounts) {
    // The counts read so far move over; each is exactly its float.
    const auto first = _counts.begin() + member.first;
    member.kind = Kind::kFloats;
    member.first = static_cast<uint32_t>(_floats.size());
    member.maxCount = 0;
    _floats.insert(_floats.end(), first, _counts.end());
    _counts.erase(first, _counts.end());
  }
  _floats.push_back(value);
}

// A plain count (plainCountEnd): nearly every element of a spectrum, read
// without the general number reader. Anything else is left to scanElement.
bool TMeasurementScanner::scanSmallCount(uint32_t& value) {
  const char* const end = plainCountEnd(_pos, value);
  if (end == nullptr) return false;
  _pos = end;
  return true;
}

bool TMeasurementScanner::scanNumber(double& value) {
  const char* const end = numberEnd(_pos, _end);
  // The document keeps the integer "-0" as +0, where its text reads as -0.
  if (end == nullptr || (end - _pos == 2 && _pos[0] == '-' && _pos[1] == '0')) return false;
  const auto read = std::from_chars(_pos, end, value);
  if (read.ec != std::errc() || read.ptr != end) return false;
  _pos = end;
  return true;
}

bool TMeasurementScanner::scanText(std::string_view& text) {
  if (!skip('"')) return false;
  const char* p = _pos;
  for (; p < _end && *p != '"'; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    if (byte < 0x20 || byte >= 0x80 || byte == '\\') return false;
  }
  if (p == _end) return false;
  text = std::string_view(_pos, static_cast<size_t>(p - _pos));
  _pos = p + 1;
  return true;
}

// A whole number as json::toInt64 or json::toInt32 reads it: they refuse
// fractions and exponents ("1.0", "1e3") and numbers beyond their type.
template <typename Int>
bool TMeasurementScanner::scanInteger(Int& value) {
  const char* const end = numberEnd(_pos, _end);
  if (end == nullptr || std::find_if(_pos, end, [](char c) { return !isDigit(c) && c != '-'; }) != end) {
    return false;
  }
  const auto read = std::from_chars(_pos, end, value);
  if (read.ec != std::errc() || read.ptr != end) return false;
  _pos = end;
  return true;
}

bool TMeasurementScanner::skipSpaces() {
  const char* const start = _pos;
  while (_pos < _end && isSpace(*_pos)) ++_pos;
  return _pos != start;
}

// Skips `token` and any whitespace before it.
bool TMeasurementScanner::skip(char token) {
  if (_pos == _end || *_pos != token) {
    if (!skipSpaces() || _pos == _end || *_pos != token) return false;
  }
  ++_pos;
  return true;
}

}  // namespace ostra
