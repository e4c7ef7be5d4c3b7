/*
 * Tests JSON helpers built on rapidjson: parsing with limits on nesting depth and on values per
 * array and per document, documents reused across parses, key lookup, typed conversions that throw
 * JsonConversionError or JsonNotFoundError, optional readers with fallbacks, keeping numbers'
 * written text while a WrittenNumbers scope lives, compact writing with ASCII escapes, a builder,
 * and text escaping.
 */
#include "util/json.h"

#include <cfloat>
#include <cmath>

#include <gtest/gtest.h>

#include "util/error.h"

namespace ostra::json {
namespace {

// Fails the test on bad text yet still returns the document, so the test goes on.
Document parsed(std::string_view text) {
  Document doc;
  EXPECT_TRUE(parse(text, doc)) << text;
  return doc;
}

TEST(JsonParse, RefusesInvalidTextAndTrailingGarbage) {
  Document doc;
  // Refused: empty text, an unclosed object, two top-level values, and bytes that are no JSON.
  EXPECT_FALSE(parse("", doc));
  EXPECT_FALSE(parse("{\"a\":1", doc));
  EXPECT_FALSE(parse("{} {}", doc));
  EXPECT_FALSE(parse(std::string_view("\0\xff\x01", 3), doc));
  EXPECT_TRUE(parse(" {\"a\":[1,2]} ", doc));
}

TEST(JsonParse, RefusesDeepNestingWithoutRecursing) {
  Document doc;
  // 100000 nested arrays are refused while 200 are accepted.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_FALSE(parse(deep, doc));
  const std::string fine = std::string(200, '[') + std::string(200, ']');
  EXPECT_TRUE(parse(fine, doc));
  // Brackets inside strings do not count.
  EXPECT_TRUE(parse("[\"" + std::string(1000, '[') + "\"]", doc));
}

// `count` values `value` in one array.
std::string arrayOf(size_t count, const std::string& value) {
  std::string text = "[";
  for (size_t i = 0; i < count; ++i) text += (i ? "," : "") + value;
  return text + "]";
}

// A long array is refused while it is read, not after its values have cost
// tens of bytes each: the limits are those of the records.
TEST(JsonParse, RefusesTooManyValuesWhileReading) {
  // One array may hold 65535 values and no more, whatever kind of values; nested arrays each count
  // their own, yet the whole document has a limit of its own: two arrays of 65535 values each
  // pass, while four, nested, are refused.
  const struct {
    std::string text;
    bool accepted;
  } cases[] = {
      {arrayOf(65535, "0"), true},
      {arrayOf(65536, "0"), false},
      {arrayOf(65536, "\"x\""), false},
      {"{\"v\":" + arrayOf(70000, "[]") + "}", false},             // empty arrays are values too
      {arrayOf(3, arrayOf(60000, "1")), true},                     // each array counts its own
      {arrayOf(2, arrayOf(2, arrayOf(65535, "1"))), false},        // and the line counts them all
      {"{\"a\":" + arrayOf(65535, "1") + ",\"b\":" + arrayOf(65535, "2") + "}", true},
  };
  for (const auto& c : cases) {
    Document doc;
    EXPECT_EQ(parse(c.text, doc), c.accepted) << c.text.substr(0, 40) << "... of " << c.text.size() << " bytes";
    if (!c.accepted) {
      // A refused parse leaves the document null.
      EXPECT_TRUE(doc.IsNull());
    }
  }
}

TEST(JsonReusableDocument, ParsesTextAfterTextInTheSameMemory) {
  ReusableDocument reusable;
  for (int i = 0; i < 1000; ++i) {
    // reset() precedes every parse so each document starts empty in the reused memory.
    reusable.reset();
    const std::string text = "[{\"eID\":\"GPS\",\"v\":{\"Lat\":" + std::to_string(i) + "}}]";
    ASSERT_TRUE(parse(text, reusable.document()));
    EXPECT_EQ(toInt32(require(require(reusable.document()[0], "v"), "Lat")), i);
  }
  reusable.reset();
  // About 1.5 MiB of text, whitespace plus a 512 KiB string, checks that a reused document still
  // takes large input.
  const std::string big = "[" + std::string(1024 * 1024, ' ') + "\"" + std::string(512 * 1024, 'x') + "\"]";
  ASSERT_TRUE(parse(big, reusable.document()));
  EXPECT_EQ(reusable.document()[0].GetStringLength(), 512u * 1024);
}

TEST(JsonLookup, FindsFirstOccurrenceAndIsCaseSensitive) {
  // With a duplicate key the first value wins, and keys match case-sensitively: find gives null
  // for a missing key while require throws.
  const Document doc = parsed(R"({"classID":"a","classID":"b"})");
  EXPECT_EQ(toText(require(doc, "classID")), "a");
  EXPECT_EQ(find(doc, "classid"), nullptr);
  EXPECT_THROW(require(doc, "classid"), JsonNotFoundError);
}

TEST(JsonLookup, LookupInANonObjectIsAConversionError) {
  // Looking up a key in anything but an object throws instead of giving null.
  for (const char* text : {"[1]", "1", "\"x\"", "null"}) {
    const Document doc = parsed(text);
    EXPECT_THROW(find(doc, "a"), JsonConversionError) << text;
  }
}

TEST(JsonConvert, TextFromStringsAndNumbers) {
  // toText writes numbers as text, including the largest unsigned 64-bit value; objects and null
  // throw.
  const Document doc = parsed(R"({"s":"abc","i":1,"n":-7,"d":1.5,"big":18446744073709551615})");
  EXPECT_EQ(toText(require(doc, "s")), "abc");
  EXPECT_EQ(toText(require(doc, "i")), "1");
  EXPECT_EQ(toText(require(doc, "n")), "-7");
  EXPECT_EQ(toText(require(doc, "d")), "1.5");
  EXPECT_EQ(toText(require(doc, "big")), "18446744073709551615");
  EXPECT_THROW(toText(parsed("{}")), JsonConversionError);
  EXPECT_THROW(toText(parsed("null")), JsonConversionError);
}

// Each number is the double nearest to its text (computed with exact decimal
// arithmetic), of the kind the library gives it: whole numbers that fit 64
// bits are integers.
TEST(JsonParse, ReadsEveryNumberAsTheNearestDouble) {
  struct Case {
    const char* text;
    double value;
    bool integral;
  };
  // "-0" parses as an integer and so loses its sign, while "-1e-400" underflows to a negative-zero
  // double. 2^64 is too large for 64 bits and "1e3" has an exponent, so both are doubles.
  const Case cases[] = {
      {"1.00500000000000001", 1.0050000000000001, false},  // just past a halfway point
      {"99.43893516703915", 99.438935167039148, false},
      {"1.7976931348623157e308", 1.7976931348623157e308, false},  // the largest double
      {"4.9e-324", 4.9406564584124654e-324, false},
      {"1e-400", 0.0, false},
      {"-1e-400", -0.0, false},
      {"-0", 0.0, true},
      {"-9223372036854775808", -9223372036854775807.0 - 1, true},
      {"18446744073709551616", 18446744073709551616.0, false},  // past 64 bits
      {"1e3", 1000.0, false},
  };
  for (const Case& c : cases) {
    const Document doc = parsed(std::string("[") + c.text + "]");
    EXPECT_EQ(doc[0].GetDouble(), c.value) << c.text;
    EXPECT_EQ(std::signbit(doc[0].GetDouble()), std::signbit(c.value)) << c.text;
    EXPECT_EQ(doc[0].IsInt64() || doc[0].IsUint64(), c.integral) << c.text;
  }
  Document doc;
  // Numbers past the double range are refused, not made infinite.
  EXPECT_FALSE(parse("[2e308]", doc));
  EXPECT_FALSE(parse("[-1.7976931348623159e308]", doc));
}

TEST(JsonConvert, NumbersReadAsTextKeepTheirTextWhileTheirDocumentIsInScope) {
  Document doc = parsed(R"({"a":12.50,"b":[1e3,{"c":-0}],"d":1.0,"e":"x","f":1})");
  const Document other = parsed("[12.50]");
  EXPECT_EQ(toText(require(doc, "a")), "12.5");
  {
    // While the scope lives, toText gives numbers of this document as written: "12.50", "1e3",
    // "-0"; numbers of other documents and numbers changed since the parse read as their values.
    const WrittenNumbers scope(doc);
    EXPECT_EQ(toText(require(doc, "a")), "12.50");
    EXPECT_EQ(toText(require(doc, "b")[0]), "1e3");
    EXPECT_EQ(toText(require(require(doc, "b")[1], "c")), "-0");
    EXPECT_EQ(readText(doc, "d", ""), "1.0");
    EXPECT_EQ(readText(doc, "e", ""), "x");
    EXPECT_EQ(toText(other[0]), "12.5");  // another document's number
    // A number changed since the parse reads as its value.
    doc["a"].SetDouble(7.25);
    EXPECT_EQ(toText(require(doc, "a")), "7.25");
    doc["b"][0].SetInt(4);
    EXPECT_EQ(toText(require(doc, "b")[0]), "4");
    EXPECT_EQ(readText(doc, "d", ""), "1.0");
  }
  // After the scope ends the number reads as its value again.
  EXPECT_EQ(readText(doc, "d", ""), "1");
}

TEST(JsonConvert, IntegersRefuseFractionsExponentsAndOverflow) {
  const Document doc = parsed(
      R"({"i":42,"s":"-17","f":1.5,"w":3.0,"e":1e3,"big":4294967296,"neg":-1,"t":"1.0","o":{},"b":true})");
  EXPECT_EQ(toInt32(require(doc, "i")), 42);
  EXPECT_EQ(toInt32(require(doc, "s")), -17);
  EXPECT_EQ(toInt64(require(doc, "big")), 4294967296);
  EXPECT_EQ(toUInt32(require(doc, "i")), 42u);
  // toInt32 refuses 3.0 and 1e3 even though they are whole, 2^32 for being too large, the text
  // "1.0", objects and flags; toInt64 still takes 2^32.
  for (const char* key : {"f", "w", "e", "big", "t", "o", "b"}) {
    EXPECT_THROW(toInt32(require(doc, key)), JsonConversionError) << key;
  }
  EXPECT_THROW(toUInt32(require(doc, "neg")), JsonConversionError);
  EXPECT_THROW(toInt64(parsed("null")), JsonConversionError);
}

TEST(JsonConvert, FloatsFromNumbersAndDecimalTexts) {
  const Document doc = parsed(
      R"({"n":0.25,"s":"2.5","e":"1e2","comma":"2,5","inf":"inf","max":3.4028235e38,"huge":1e39,"a":[]})");
  EXPECT_EQ(toDouble(require(doc, "n")), 0.25);
  EXPECT_EQ(toDouble(require(doc, "s")), 2.5);
  EXPECT_EQ(toDouble(require(doc, "e")), 100.0);
  // 3.4028235e38 is read as the largest float, while 1e39 lies past the float range and throws.
  EXPECT_EQ(toFloat(require(doc, "max")), FLT_MAX);
  for (const char* key : {"comma", "inf", "a"}) {
    // Decimal commas, "inf" and arrays are refused.
    EXPECT_THROW(toDouble(require(doc, key)), JsonConversionError) << key;
  }
  EXPECT_THROW(toFloat(require(doc, "huge")), JsonConversionError);
}

TEST(JsonConvert, FlagsOnlyFromTrueAndFalse) {
  const Document doc = parsed(R"({"t":true,"f":false,"n":1,"s":"true"})");
  EXPECT_TRUE(toBool(require(doc, "t")));
  EXPECT_FALSE(toBool(require(doc, "f")));
  // Only true and false convert: the number 1 and the text "true" throw.
  EXPECT_THROW(toBool(require(doc, "n")), JsonConversionError);
  EXPECT_THROW(toBool(require(doc, "s")), JsonConversionError);
}

TEST(JsonOptional, MissingOrNullGivesTheFallback) {
  const Document doc = parsed(R"({"nul":null,"i":5,"bad":"x"})");
  EXPECT_EQ(readInt32(doc, "nul", -1), -1);
  EXPECT_EQ(readInt32(doc, "missing", -1), -1);
  EXPECT_EQ(readInt32(doc, "i", -1), 5);
  EXPECT_EQ(readText(doc, "nul", "dflt"), "dflt");
  EXPECT_TRUE(readBool(doc, "missing", true));
  EXPECT_EQ(readFloat(doc, "missing", 0.01f), 0.01f);
  EXPECT_EQ(readUInt32(doc, "i", 0), 5u);
  EXPECT_EQ(readDouble(doc, "i", 0), 5.0);
  // Missing and null give the fallback, but a value of the wrong kind still throws.
  EXPECT_THROW(readInt32(doc, "bad", 0), JsonConversionError);
}

TEST(JsonWrite, CompactWithAsciiEscapes) {
  const Document doc = parsed("{\"a\" : [1, 2.5, \"t\\tx\\u0001\"], \"\xC3\xBC\":\"\xE2\x82\xAC\",\"e\":{}}");
  EXPECT_EQ(writeCompact(doc), R"({"a":[1,2.5,"t\tx\u0001"],"\u00FC":"\u20AC","e":{}})");
}

TEST(JsonWrite, InvalidUtf8IsAnErrorNotATruncatedText) {
  const Document doc = parsed("{\"a\":\"\xFF\"}");
  // Invalid UTF-8 throws rather than writing part of the text.
  EXPECT_THROW(writeCompact(doc), JsonConversionError);
}

TEST(JsonBuilder, BuildsArraysAndObjectsInOrderWithoutNonFiniteNumbers) {
  Document doc(rapidjson::kObjectType);
  Builder b(doc);
  const float numbers[] = {0.1f, -2.0f, INFINITY, NAN};
  const int32_t integers[] = {-1, 2147483647};
  // Infinity and NaN are written as null.
  b.add("z", b.numbers(numbers, 4));
  b.add("i", b.integers(integers, 2));
  b.add("t", b.texts({"caf\xC3\xA9", ""}));
  b.add("o", b.object("k", b.text("v")));
  // Floats are widened: 0.1f gets the digits of the double it becomes.
  EXPECT_EQ(writeCompact(doc),
            R"({"z":[0.10000000149011612,-2.0,null,null],"i":[-1,2147483647],"t":["caf\u00E9",""],"o":{"k":"v"}})");
}

TEST(JsonEscape, EscapesQuotesBackslashesAndControlCharacters) {
  EXPECT_EQ(escapeText(R"(a"b\c)"), R"(a\"b\\c)");
  EXPECT_EQ(escapeText("tab\there\nline\x1f"), "tab\\u0009here\\u000Aline\\u001F");
  EXPECT_EQ(escapeText("\xC3\xBC"), "\xC3\xBC");
  // An escaped text always reads back as itself.
  const std::string nasty = "q\"b\\s\t\r\n\x01\xC3\xA9";
  Document doc;
  ASSERT_TRUE(parse("\"" + escapeText(nasty) + "\"", doc));
  EXPECT_EQ(toText(doc), nasty);
}

}  // namespace
}  // namespace ostra::json
