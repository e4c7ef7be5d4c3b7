#ifndef OSTRA_UTIL_JSON_H_
#define OSTRA_UTIL_JSON_H_

// The one door to RapidJSON for untrusted input: lookups that find the first
// occurrence of a duplicated key, conversions that raise JsonNotFoundError or
// JsonConversionError instead of asserting, a parser that refuses deep nesting
// and oversized arrays before they cost stack or memory, and the compact 7-bit
// writer with a builder of the documents it writes. (Record texts are written
// by TJSONObjectWriter.)

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <rapidjson/document.h>

namespace ostra::json {

using Value = rapidjson::Value;
using Allocator = rapidjson::MemoryPoolAllocator<>;
// The parse stack lives in a pool as well: the library shrinks the stack after
// every parse, which on the C heap costs an allocation and a release per line.
using Document = rapidjson::GenericDocument<rapidjson::UTF8<>, Allocator, Allocator>;

// Parses `text` into `doc` (replacing what it held). False for invalid JSON,
// including trailing garbage after the value, for values nested more than
// 256 levels deep (copying and writing values recurse on their depth), for
// texts escaping a lone surrogate ("\uDC00"), which has no UTF-8 form, and
// for texts with an array of more than 65535 values (no record holds more)
// or more than 262144 values in all: the parse stops there, so memory stays
// within a few megabytes whatever the length of the text.
bool parse(std::string_view text, Document& doc);

// A document for parsing many texts one after another. Its memory is reused:
// call reset before each text, so parsing line after line neither grows nor
// allocates for lines up to the size of its first block.
class ReusableDocument {
 public:
  ReusableDocument();
  ReusableDocument(const ReusableDocument&) = delete;
  ReusableDocument& operator=(const ReusableDocument&) = delete;

  // Drops the value and everything allocated for it.
  void reset();
  Document& document() { return doc_; }

 private:
  static constexpr size_t kBlockSize = 256 * 1024;
  static constexpr size_t kStackBlockSize = 64 * 1024;
  std::unique_ptr<char[]> block_;
  std::unique_ptr<char[]> stackBlock_;
  Allocator allocator_;
  Allocator stackAllocator_;
  Document doc_;
};

// The member `key` of `object`, first occurrence; nullptr when absent.
// Raises JsonConversionError when `object` is no JSON object.
const Value* find(const Value& object, std::string_view key);
// As find, but a missing member raises JsonNotFoundError.
const Value& require(const Value& object, std::string_view key);

// Conversions of one value. A string converts by its text, a number by its
// value; integers accept neither fractions nor exponents; null, values of
// other kinds and numbers that are not finite raise JsonConversionError. (The
// library reads a number just beyond the largest double, "2e308", as infinity
// instead of refusing it as it refuses "1e309".)
std::string toText(const Value& value);
int32_t toInt32(const Value& value);
uint32_t toUInt32(const Value& value);
int64_t toInt64(const Value& value);
double toDouble(const Value& value);
// Spectra hold thousands of whole numbers a line: those convert inline.
inline float toFloat(const Value& value) {
  float toFloatSlow(const Value& value);
  return value.IsInt() ? static_cast<float>(value.GetInt()) : toFloatSlow(value);
}
bool toBool(const Value& value);
// Raises JsonConversionError when `value` holds, at any depth, a number that
// is not finite: no writer takes one back.
void requireFinite(const Value& value);

// Optional members: a missing member or JSON null gives `fallback`.
std::string readText(const Value& object, std::string_view key, std::string_view fallback);
int32_t readInt32(const Value& object, std::string_view key, int32_t fallback);
uint32_t readUInt32(const Value& object, std::string_view key, uint32_t fallback);
double readDouble(const Value& object, std::string_view key, double fallback);
float readFloat(const Value& object, std::string_view key, float fallback);
bool readBool(const Value& object, std::string_view key, bool fallback);

// Compact text without whitespace; every character above 127 is written as a
// \u escape of its UTF-16 code units (upper-case hex digits), control
// characters as \u escapes or the short forms \b \t \n \f \r. Raises
// JsonConversionError for a text that is not valid UTF-8 and for a number
// that is not finite.
std::string writeCompact(const Value& value);

// Builds the values of a document for writeCompact; they take their memory
// from the document, which must outlive the builder. Keys are kept by
// reference: pass literals.
class Builder {
 public:
  explicit Builder(Document& doc) : doc_(doc) {}

  Value text(std::string_view utf8);
  Value texts(const std::vector<std::string>& utf8Lines);
  // Floats widened to doubles. JSON has no infinities or NaN, so such a
  // value becomes null.
  Value numbers(const float* values, size_t count);
  template <typename Floats>
  Value numbers(const Floats& values) {
    return numbers(values.data(), values.size());
  }
  Value integers(const int32_t* values, size_t count);
  template <typename Integers>
  Value integers(const Integers& values) {
    return integers(values.data(), values.size());
  }
  // An object of the one member `key`.
  Value object(const char* key, Value value);
  // Appends `value` to `array`.
  void push(Value& array, Value value);
  // Appends the member `key` to the document, an object.
  void add(const char* key, Value value);

 private:
  Document& doc_;
};

// Escapes a text for a JSON string: backslashes doubled, quotes escaped, control
// characters (below 32) as \u00XX. Characters above 127 stay as they are.
std::string escapeText(std::string_view text);
// As escapeText, appending to `out`.
void appendEscapedText(std::string& out, std::string_view text);

}  // namespace ostra::json

#endif  // OSTRA_UTIL_JSON_H_
