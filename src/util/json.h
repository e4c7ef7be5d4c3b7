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
using BaseDocument = rapidjson::GenericDocument<rapidjson::UTF8<>, Allocator, Allocator>;

// A document that also remembers, for its last parse, the text each number was
// written with: a number read into a text field reads as written ("12.50",
// "1e3", "-0"), not as the shortest text of its value.
class Document : public BaseDocument {
 public:
  using BaseDocument::BaseDocument;

  // The text the number `value`, a value of this document, was written with;
  // empty when `value` is no number of the last parse (a value added or
  // changed since, or a value of another document).
  std::string_view writtenText(const Value& value) const;

 private:
  friend bool parse(std::string_view text, Document& doc);
  // The texts of the last parse's numbers one after another, and where each
  // ends, in document order.
  std::string _numberTexts;
  std::vector<uint32_t> _numberEnds;
};

// While one lives, toText of a number of `doc` gives the text the number was
// written with. Readers of records from parsed text open one around the reads;
// scopes nest, the innermost one counting, and belong to the thread that
// opens them.
class WrittenNumbers {
 public:
  explicit WrittenNumbers(const Document& doc);
  ~WrittenNumbers();
  WrittenNumbers(const WrittenNumbers&) = delete;
  WrittenNumbers& operator=(const WrittenNumbers&) = delete;

 private:
  const Document* _previous;
};

// Parses `text` into `doc` (replacing what it held). Numbers are read correctly
// rounded to the nearest double; a whole number becomes an integer value when
// it fits 64 bits, a number beyond the largest double makes the text invalid,
// one too small for the smallest becomes zero. False for invalid JSON,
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
  Document& document() { return _doc; }

 private:
  static constexpr size_t kBlockSize = 256 * 1024;
  static constexpr size_t kStackBlockSize = 64 * 1024;
  std::unique_ptr<char[]> _block;
  std::unique_ptr<char[]> _stackBlock;
  Allocator _allocator;
  Allocator _stackAllocator;
  Document _doc;
};

// The member `key` of `object`, first occurrence; nullptr when absent.
// Raises JsonConversionError when `object` is no JSON object.
const Value* find(const Value& object, std::string_view key);
// As find, but a missing member raises JsonNotFoundError.
const Value& require(const Value& object, std::string_view key);

// Conversions of one value. A string converts by its text, a number by its
// value; integers accept neither fractions nor exponents; null, values of
// other kinds and numbers that are not finite raise JsonConversionError. A
// number converts to text as written when a WrittenNumbers scope of its
// document is open, else to the shortest text that reads back as its value.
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
  explicit Builder(Document& doc) : _doc(doc) {}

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
  Document& _doc;
};

// Escapes a text for a JSON string: backslashes doubled, quotes escaped, control
// characters (below 32) as \u00XX. Characters above 127 stay as they are.
std::string escapeText(std::string_view text);
// As escapeText, appending to `out`.
void appendEscapedText(std::string& out, std::string_view text);

}  // namespace ostra::json

#endif  // OSTRA_UTIL_JSON_H_
