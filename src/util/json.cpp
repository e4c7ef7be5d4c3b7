#include "util/json.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "util/error.h"

namespace ostra::json {
namespace {

// The library checks the grammar of each number and hands over its text, which
// is read here: the library's own reading is not always the nearest double,
// and the text itself is kept for numbers read into text fields.
constexpr unsigned kParseFlags = rapidjson::kParseDefaultFlags | rapidjson::kParseNumbersAsStringsFlag;

// Parsing, copying and writing a value recurse on its nesting, so deeper values
// are refused at the door, which keeps the stack small whatever the input; no
// file of the acquisition system nests more than a few levels.
constexpr size_t kMaxDepth = 256;

// The record model holds at most this many values in one array (16-bit
// lengths). A line is refused as soon as one of its arrays passes it, and
// when it holds more values in all than a few such arrays, so that no line,
// however long, makes the parse take more than a few megabytes.
constexpr size_t kMaxArrayLength = 65535;
constexpr size_t kMaxValues = 4 * (kMaxArrayLength + 1);

// Whether a number text that no double holds lies beyond the largest double,
// rather than below the smallest: whether its first significant digit stands
// at or above the units. The text is valid JSON and not all zeros.
bool isBeyondLargestDouble(std::string_view text) {
  const size_t exponentAt = std::min(text.find_first_of("eE"), text.size());
  const std::string_view significand = text.substr(0, exponentAt);
  const size_t first = significand.find_first_of("123456789");
  const size_t point = std::min(significand.find('.'), significand.size());
  // The power of ten of the first significant digit, before the exponent.
  const int64_t lead = first < point ? static_cast<int64_t>(point - first - 1)
                                     : -static_cast<int64_t>(first - point);
  int64_t exponent = 0;
  const bool negative = exponentAt + 1 < text.size() && text[exponentAt + 1] == '-';
  for (size_t i = exponentAt + 1; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9') exponent = std::min<int64_t>(exponent * 10 + (text[i] - '0'), 1 << 30);
  }
  return lead + (negative ? -exponent : exponent) >= 0;
}

// Forwards the reader's events to the document, counting values as they come
// and stopping the parse at the first value past a limit. Numbers arrive as
// their texts (valid JSON numbers), which are kept and read here.
class BoundedHandler {
 public:
  BoundedHandler(BaseDocument& doc, std::string& numberTexts, std::vector<uint32_t>& numberEnds)
      : _doc(doc), _numberTexts(numberTexts), _numberEnds(numberEnds) {}

  bool Null() { return admit() && _doc.Null(); }
  bool Bool(bool b) { return admit() && _doc.Bool(b); }
  bool Int(int i) { return admit() && _doc.Int(i); }
  bool Uint(unsigned u) { return admit() && _doc.Uint(u); }
  bool Int64(int64_t i) { return admit() && _doc.Int64(i); }
  bool Uint64(uint64_t u) { return admit() && _doc.Uint64(u); }
  bool Double(double d) { return admit() && _doc.Double(d); }
  bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
    if (!admit()) return false;
    _numberTexts.append(text, length);
    _numberEnds.push_back(static_cast<uint32_t>(_numberTexts.size()));
    return number(std::string_view(text, length));
  }
  bool String(const char* text, rapidjson::SizeType length, bool copy) {
    return admit() && _doc.String(text, length, copy);
  }
  bool Key(const char* text, rapidjson::SizeType length, bool copy) { return _doc.Key(text, length, copy); }
  bool StartObject() { return open(false) && _doc.StartObject(); }
  bool EndObject(rapidjson::SizeType members) { return close() && _doc.EndObject(members); }
  bool StartArray() { return open(true) && _doc.StartArray(); }
  bool EndArray(rapidjson::SizeType elements) { return close() && _doc.EndArray(elements); }

 private:
  bool admit() {
    if (++values_ > kMaxValues) return false;
    return depth_ == 0 || !inArray_[depth_] || ++elements_[depth_] <= kMaxArrayLength;
  }
  bool open(bool array) {
    if (!admit() || depth_ == kMaxDepth) return false;
    ++depth_;
    inArray_[depth_] = array;
    elements_[depth_] = 0;
    return true;
  }
  bool close() {
    if (depth_ == 0) return false;
    --depth_;
    return true;
  }
  // A whole number becomes the narrowest integer value the library would
  // make of it; beyond 64 bits, or with a fraction or an exponent, a double.
  bool number(std::string_view text) {
    const char* end = text.data() + text.size();
    if (text.find_first_of(".eE") == std::string_view::npos) {
      if (text.front() == '-') {
        int64_t value;
        if (std::from_chars(text.data(), end, value).ec == std::errc()) {
          return value >= std::numeric_limits<int32_t>::min() ? _doc.Int(static_cast<int32_t>(value))
                                                               : _doc.Int64(value);
        }
      } else {
        uint64_t value;
        if (std::from_chars(text.data(), end, value).ec == std::errc()) {
          return value <= std::numeric_limits<uint32_t>::max() ? _doc.Uint(static_cast<uint32_t>(value))
                                                                : _doc.Uint64(value);
        }
      }
    }
    double value;
    const auto result = std::from_chars(text.data(), end, value);
    if (result.ec == std::errc::result_out_of_range) {
      if (isBeyondLargestDouble(text)) return false;
      value = text.front() == '-' ? -0.0 : 0.0;
    } else if (result.ec != std::errc() || result.ptr != end) {
      return false;
    }
    return _doc.Double(value);
  }

  BaseDocument& _doc;
  std::string& _numberTexts;
  std::vector<uint32_t>& _numberEnds;
  size_t values_ = 0;
  size_t depth_ = 0;
  bool inArray_[kMaxDepth + 1] = {};
  size_t elements_[kMaxDepth + 1] = {};
};

bool nestsTooDeep(std::string_view text) {
  // Most texts open fewer brackets in all than the limit: a branch-free count
  // settles those without following strings.
  size_t opened = 0;
  for (char c : text) opened += (c == '[') + (c == '{');
  if (opened <= kMaxDepth) return false;
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > static_cast<int>(kMaxDepth)) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of the \u escape at text[i] ('\\' at i), or -1.
int32_t escapedUnit(std::string_view text, size_t i) {
  if (i + 6 > text.size() || text[i + 1] != 'u') return -1;
  int32_t unit = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    const int digit = hexValue(text[k]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

// The library turns an escaped low surrogate that follows no high surrogate
// ("\uDC00") into bytes that are not UTF-8, which no writer takes back; such
// texts are refused like a lone high surrogate, which the library refuses
// itself. In valid JSON every backslash opens an escape, so the escapes can
// be walked without following the strings; texts without a backslash (nearly
// all) take one memchr.
bool hasLoneLowSurrogate(std::string_view text) {
  const auto* first = static_cast<const char*>(std::memchr(text.data(), '\\', text.size()));
  if (first == nullptr) return false;
  for (size_t i = static_cast<size_t>(first - text.data()); i < text.size(); ++i) {
    if (text[i] != '\\') continue;
    const int32_t unit = escapedUnit(text, i);
    if (unit >= 0xDC00 && unit <= 0xDFFF) return true;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const int32_t low = escapedUnit(text, i + 6);
      if (low >= 0xDC00 && low <= 0xDFFF) i += 6;  // a pair
    }
    ++i;  // the escaped character; the rest of a \u escape holds no backslash
  }
  return false;
}

const char* kindName(const Value& value) {
  switch (value.GetType()) {
    case rapidjson::kNullType: return "null";
    case rapidjson::kFalseType:
    case rapidjson::kTrueType: return "a flag";
    case rapidjson::kObjectType: return "an object";
    case rapidjson::kArrayType: return "an array";
    case rapidjson::kStringType: return "a string";
    case rapidjson::kNumberType: return "a number";
  }
  return "a value";
}

[[noreturn]] void conversionFailed(const Value& value, const char* target) {
  std::string message = "JSON value (";
  message += kindName(value);
  if (value.IsString()) {
    message += " \"";
    message.append(value.GetString(), std::min<size_t>(value.GetStringLength(), 40));
    message += '"';
  }
  message += ") cannot be converted to ";
  message += target;
  message += '.';
  throw JsonConversionError(message);
}

std::string_view stringOf(const Value& value) {
  return {value.GetString(), value.GetStringLength()};
}

// A whole decimal number: optional sign, digits only.
template <typename Int>
bool parseInteger(std::string_view text, Int& result) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  auto r = std::from_chars(text.data(), text.data() + text.size(), result);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// A decimal number with '.' as decimal point; no hex, no inf or nan.
bool parseDecimal(std::string_view text, double& result) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text) {
    const bool allowed = (c >= '0' && c <= '9') || c == '.' || c == '-' || c == 'e' || c == 'E' || c == '+';
    if (!allowed) return false;
  }
  auto r = std::from_chars(text.data(), text.data() + text.size(), result,
                           std::chars_format::general);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

template <typename Int>
Int toInteger(const Value& value, const char* target) {
  if (value.IsNumber()) {
    if (value.IsInt64()) {
      const int64_t v = value.GetInt64();
      if (v >= std::numeric_limits<Int>::min() && v <= std::numeric_limits<Int>::max()) {
        return static_cast<Int>(v);
      }
    } else if (value.IsUint64()) {
      const uint64_t v = value.GetUint64();
      if (v <= static_cast<uint64_t>(std::numeric_limits<Int>::max())) return static_cast<Int>(v);
    }
  } else if (value.IsString()) {
    Int result;
    if (parseInteger(stringOf(value), result)) return result;
  }
  conversionFailed(value, target);
}

}  // namespace

bool parse(std::string_view text, Document& doc) {
  if (nestsTooDeep(text) || hasLoneLowSurrogate(text)) {
    doc.SetNull();
    return false;
  }
  // The reader keeps its buffer between parses: one per thread saves an
  // allocation and a release on every line that holds a string.
  thread_local rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>> reader;
  bool parsed = false;
  doc._numberTexts.clear();
  doc._numberEnds.clear();
  const auto readInto = [&](BaseDocument& target) {
    rapidjson::MemoryStream stream(text.data(), text.size());
    BoundedHandler handler(target, doc._numberTexts, doc._numberEnds);
    parsed = !reader.Parse<kParseFlags>(stream, handler).IsError();
    return parsed;
  };
  doc.Populate(readInto);
  if (!parsed) {
    doc.SetNull();
    doc._numberEnds.clear();
  }
  return parsed;
}

namespace {

// Walks `value` in document order, counting the numbers passed in `ordinal`,
// until it meets `wanted`.
bool findNumber(const Value& value, const Value& wanted, size_t& ordinal) {
  if (&value == &wanted) return value.IsNumber();
  if (value.IsNumber()) {
    ++ordinal;
  } else if (value.IsArray()) {
    for (const Value& element : value.GetArray()) {
      if (findNumber(element, wanted, ordinal)) return true;
    }
  } else if (value.IsObject()) {
    for (const auto& member : value.GetObject()) {
      if (findNumber(member.value, wanted, ordinal)) return true;
    }
  }
  return false;
}

// Whether `text`, a number text, reads as the value of `number`.
bool readsAs(std::string_view text, const Value& number) {
  Document check;
  return parse(text, check) && check == number;
}

thread_local const Document* tWrittenNumbers = nullptr;

}  // namespace

std::string_view Document::writtenText(const Value& value) const {
  size_t ordinal = 0;
  if (!findNumber(*this, value, ordinal) || ordinal >= _numberEnds.size()) return {};
  const uint32_t begin = ordinal == 0 ? 0 : _numberEnds[ordinal - 1];
  const std::string_view text(_numberTexts.data() + begin, _numberEnds[ordinal] - begin);
  // A document changed since its parse may have moved its numbers.
  return readsAs(text, value) ? text : std::string_view();
}

WrittenNumbers::WrittenNumbers(const Document& doc) : _previous(tWrittenNumbers) {
  tWrittenNumbers = &doc;
}

WrittenNumbers::~WrittenNumbers() { tWrittenNumbers = _previous; }

ReusableDocument::ReusableDocument()
    : _block(new char[kBlockSize]),
      _stackBlock(new char[kStackBlockSize]),
      _allocator(_block.get(), kBlockSize),
      _stackAllocator(_stackBlock.get(), kStackBlockSize),
      _doc(&_allocator, kStackBlockSize / 4, &_stackAllocator) {}

void ReusableDocument::reset() {
  _doc.SetNull();
  _allocator.Clear();
  _stackAllocator.Clear();
}

const Value* find(const Value& object, std::string_view key) {
  if (!object.IsObject()) conversionFailed(object, "an object");
  const Value name(rapidjson::StringRef(key.data(), key.size()));
  // FindMember walks the members in order, so a duplicated key finds its first occurrence.
  const auto it = object.FindMember(name);
  return it == object.MemberEnd() ? nullptr : &it->value;
}

const Value& require(const Value& object, std::string_view key) {
  const Value* member = find(object, key);
  if (member == nullptr) {
    throw JsonNotFoundError("JSON member \"" + std::string(key) + "\" not found.");
  }
  return *member;
}

std::string toText(const Value& value) {
  if (value.IsString()) return std::string(stringOf(value));
  if (value.IsNumber()) {
    if (tWrittenNumbers != nullptr) {
      const std::string_view written = tWrittenNumbers->writtenText(value);
      if (!written.empty()) return std::string(written);
    }
    char buf[32];
    std::to_chars_result r;
    if (value.IsInt64()) {
      r = std::to_chars(buf, buf + sizeof buf, value.GetInt64());
    } else if (value.IsUint64()) {
      r = std::to_chars(buf, buf + sizeof buf, value.GetUint64());
    } else {
      r = std::to_chars(buf, buf + sizeof buf, value.GetDouble());
    }
    return std::string(buf, r.ptr);
  }
  conversionFailed(value, "a text");
}

int32_t toInt32(const Value& value) { return toInteger<int32_t>(value, "a 32-bit integer"); }

uint32_t toUInt32(const Value& value) {
  return toInteger<uint32_t>(value, "a 32-bit unsigned integer");
}

int64_t toInt64(const Value& value) { return toInteger<int64_t>(value, "a 64-bit integer"); }

double toDouble(const Value& value) {
  if (value.IsNumber() && std::isfinite(value.GetDouble())) return value.GetDouble();
  double result;
  if (value.IsString() && parseDecimal(stringOf(value), result)) return result;
  conversionFailed(value, value.IsNumber() ? "a finite number" : "a number");
}

float toFloatSlow(const Value& value) {
  const double d = toDouble(value);
  if (std::fabs(d) <= FLT_MAX || std::isnan(d)) return static_cast<float>(d);
  // Above FLT_MAX by less than half a unit in the last place still rounds to it.
  constexpr double kRoundsToMax = FLT_MAX + 0x1p103;
  if (std::fabs(d) < kRoundsToMax) return d > 0 ? FLT_MAX : -FLT_MAX;
  conversionFailed(value, "a 32-bit float");
}

bool toBool(const Value& value) {
  if (value.IsBool()) return value.GetBool();
  conversionFailed(value, "a flag");
}

void requireFinite(const Value& value) {
  if (value.IsNumber()) {
    toDouble(value);
  } else if (value.IsArray()) {
    for (const Value& element : value.GetArray()) requireFinite(element);
  } else if (value.IsObject()) {
    for (const auto& member : value.GetObject()) requireFinite(member.value);
  }
}

namespace {

// Looks up an optional member: nullptr when missing or null.
const Value* findOptional(const Value& object, std::string_view key) {
  const Value* member = find(object, key);
  return member == nullptr || member->IsNull() ? nullptr : member;
}

}  // namespace

namespace {

template <typename T, typename Convert>
T readOptional(const Value& object, std::string_view key, T fallback, Convert convert) {
  const Value* member = findOptional(object, key);
  return member ? convert(*member) : fallback;
}

}  // namespace

std::string readText(const Value& object, std::string_view key, std::string_view fallback) {
  return readOptional(object, key, std::string(fallback), toText);
}

int32_t readInt32(const Value& object, std::string_view key, int32_t fallback) {
  return readOptional(object, key, fallback, toInt32);
}

uint32_t readUInt32(const Value& object, std::string_view key, uint32_t fallback) {
  return readOptional(object, key, fallback, toUInt32);
}

double readDouble(const Value& object, std::string_view key, double fallback) {
  return readOptional(object, key, fallback, toDouble);
}

float readFloat(const Value& object, std::string_view key, float fallback) {
  return readOptional(object, key, fallback, [](const Value& value) { return toFloat(value); });
}

bool readBool(const Value& object, std::string_view key, bool fallback) {
  return readOptional(object, key, fallback, toBool);
}

std::string writeCompact(const Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::ASCII<>> writer(buffer);
  if (!value.Accept(writer)) {
    throw JsonConversionError(
        "JSON value holds text that is not valid UTF-8 or a number that is not finite.");
  }
  return std::string(buffer.GetString(), buffer.GetSize());
}

Value Builder::text(std::string_view utf8) {
  return Value(utf8.data(), static_cast<rapidjson::SizeType>(utf8.size()), _doc.GetAllocator());
}

Value Builder::texts(const std::vector<std::string>& utf8Lines) {
  Value array(rapidjson::kArrayType);
  for (const std::string& line : utf8Lines) push(array, text(line));
  return array;
}

Value Builder::numbers(const float* values, size_t count) {
  Value array(rapidjson::kArrayType);
  array.Reserve(static_cast<rapidjson::SizeType>(count), _doc.GetAllocator());
  for (size_t i = 0; i < count; ++i) {
    push(array, std::isfinite(values[i]) ? Value(static_cast<double>(values[i])) : Value());
  }
  return array;
}

Value Builder::integers(const int32_t* values, size_t count) {
  Value array(rapidjson::kArrayType);
  for (size_t i = 0; i < count; ++i) push(array, Value(values[i]));
  return array;
}

Value Builder::object(const char* key, Value value) {
  Value object(rapidjson::kObjectType);
  object.AddMember(rapidjson::StringRef(key), value, _doc.GetAllocator());
  return object;
}

void Builder::push(Value& array, Value value) { array.PushBack(value, _doc.GetAllocator()); }

void Builder::add(const char* key, Value value) {
  _doc.AddMember(rapidjson::StringRef(key), value, _doc.GetAllocator());
}

void appendEscapedText(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
}

std::string escapeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendEscapedText(out, text);
  return out;
}

}  // namespace ostra::json
