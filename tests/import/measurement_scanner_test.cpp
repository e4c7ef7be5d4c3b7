/*
 * Checks TMeasurementScanner, a reader of single measurement lines, against the general path that
 * parses the same line with json::parse. Rows of lines are given to scan(), and the eID, vT, id
 * and each member's kind and values are compared with the expected results or with the document
 * through differenceFromGeneralPath and scannedLineDifference. Refused lines must each raise
 * fallbacks() by one. Cut lines, the parser's value limits and the example surveys bound what
 * scan() may take. The last test imports one file of scanned lines and one of the same lines made
 * unscannable with TImporterJSON, and both imports must come out the same.
 */
#include "import/measurement_scanner.h"

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "import/importer_json.h"
#include "import/scanned_line_check.h"
#include "model/record_data_array.h"
#include "util/json.h"

namespace ostra {
namespace {

using Kind = TMeasurementScanner::Kind;

// One member of "v" as the scanner must report it. For kNumber, values holds the one double. For
// arrays it holds each element. maxCount is checked only for arrays, so it stays 0 for numbers,
// float arrays and empty count arrays such as "Empty".
struct ExpectedMember {
  std::string label;
  Kind kind;
  std::vector<double> values;  // the number, or the floats of the array
  uint32_t maxCount = 0;
};

// A line the scanner must take, with the eID and vT it must read and its members in the order the
// line writes them.
struct Recognised {
  std::string line;
  std::string eId;
  int64_t vT;
  std::vector<ExpectedMember> members;
};

// Compares object representations, so -0.0 and 0.0 count as different, where EXPECT_EQ on doubles
// would take them as equal. This is what lets the "Zero" and "Signed" rows tell the sign apart.
template <typename Number>
bool sameBits(Number a, Number b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Numbers are compared as doubles. Array elements are compared as floats: a count is converted to
// float and the expected double is narrowed to float, so 16777216 stands for both the count and
// the float.
void expectValues(const TMeasurementScanner& scanner, const TMeasurementScanner::Member& member,
                  const ExpectedMember& expected) {
  ASSERT_EQ(member.kind, expected.kind);
  if (member.kind == Kind::kNumber) {
    // values.at(0) throws on a number row given no value, rather than reading past the vector.
    EXPECT_TRUE(sameBits(member.number, expected.values.at(0))) << member.number;
    return;
  }
  // ASSERT so a length mismatch stops before the loop indexes past either array.
  ASSERT_EQ(member.size, expected.values.size());
  EXPECT_EQ(member.maxCount, expected.maxCount);
  for (uint32_t i = 0; i < member.size; ++i) {
    // counts(member) and floats(member) are the scanner's stores for the member's elements. The
    // member's kind picks which one is read.
    const float value = member.kind == Kind::kCounts ? static_cast<float>(scanner.counts(member)[i])
                                                     : scanner.floats(member)[i];
    EXPECT_TRUE(sameBits(value, static_cast<float>(expected.values[i]))) << "element " << i << ": " << value;
  }
}

// The first difference in words between what `scanner` read from `line` and
// what the general path reads from it; empty when they agree. The item's "id"
// is read as a measurement record reads it. scannedLineDifference knows the
// item's members in the acquisition system's order only, so the document's
// are put in that order first.
std::string differenceFromGeneralPath(const TMeasurementScanner& scanner, std::string_view line) {
  json::Document doc;
  // Without a document there is nothing to compare with, so a line the parser refuses is reported
  // as a difference.
  if (!json::parse(line, doc)) return "json::parse refuses the line";
  if (!doc.IsArray() || doc.Size() != 1 || !doc[0].IsObject()) return "no array of one object";
  json::Value& item = doc[0];
  try {
    // The default -1 matches what scanner.id() gives for an item without "id", as in the row
    // table. An id that readInt32 refuses throws OstraError, caught below.
    if (json::readInt32(item, "id", -1) != scanner.id()) return "the ids differ";
  } catch (const OstraError& error) {
    return std::string("the general path refuses the id: ") + error.what();
  }
  // After the id is removed, the item can hold only eID, v and vT, the three members
  // scannedLineDifference accepts.
  item.RemoveMember("id");
  // The order in which scannedLineDifference checks the item's keys.
  static constexpr std::string_view kOrder[] = {"eID", "v", "vT"};
  if (item.MemberCount() != 3) return "the item has other members";
  // A selection pass moves each wanted name to position i. For example, with vT, eID, v: at i=0
  // eID is found at 1 and swapped, giving eID, vT, v. At i=1 v is found at 2 and swapped, giving
  // eID, v, vT. At i=2 vT is already in place.
  for (size_t i = 0; i < 3; ++i) {
    auto wanted = item.MemberBegin() + static_cast<ptrdiff_t>(i);
    while (wanted != item.MemberEnd() && scanned_line_check::nameOf(wanted->name) != kOrder[i]) ++wanted;
    // Reached when a wanted name is absent from positions i onwards, for example when a repeated
    // key has taken another key's place among the three.
    if (wanted == item.MemberEnd()) return "the item has other members";
    // Swapping both name and value moves the whole member while leaving the member count at three.
    wanted->name.Swap(item.MemberBegin()[i].name);
    wanted->value.Swap(item.MemberBegin()[i].value);
  }
  return scannedLineDifference(scanner, doc);
}

TEST(TMeasurementScanner, ReadsMeasurementLinesAsTheGeneralPathDoes) {
  // Each row gives the expected members directly rather than through the general path, so the
  // scanner's own rounding and its choice between counts and floats are pinned down.
  const std::vector<Recognised> rows = {
      {R"([{"eID":"GPS_external","v":{"Date":1686729600200,"Height":1.897,"Lat":52.0361203,"noSat":9},)"
       R"("vT":1686729600234}])",
       "GPS_external",
       1686729600234,
       {{"Date", Kind::kNumber, {1686729600200.0}},
        {"Height", Kind::kNumber, {1.897}},
        {"Lat", Kind::kNumber, {52.0361203}},
        {"noSat", Kind::kNumber, {9}}}},
      // Correctly rounded: 17 digits, a case a 17-digit reading rounds the
      // wrong way, the extremes of the double range, exponents, -0.0, and
      // two that RapidJSON's full-precision reader gets wrong.
      {R"([{"eID":"GPS_external","v":{"Lat":99.43893516703915,"Lon":1.00500000000000001,"Tiny":5e-324,)"
       R"("Max":1.7976931348623157e308,"Huge":123456789012345678901234567890,"Exp":1E+2,"Neg":-0.5e-3,)"
       R"("Zero":-0.0,"ZeroExp":0e-100,"Past64":184467440737095516158},"vT":-9223372036854775808}])",
       "GPS_external",
       std::numeric_limits<int64_t>::min(),
       {{"Lat", Kind::kNumber, {99.43893516703915}},
        {"Lon", Kind::kNumber, {1.00500000000000001}},
        {"Tiny", Kind::kNumber, {5e-324}},
        {"Max", Kind::kNumber, {DBL_MAX}},
        {"Huge", Kind::kNumber, {123456789012345678901234567890.0}},
        {"Exp", Kind::kNumber, {100.0}},
        {"Neg", Kind::kNumber, {-0.5e-3}},
        {"Zero", Kind::kNumber, {-0.0}},
        {"ZeroExp", Kind::kNumber, {0.0}},
        {"Past64", Kind::kNumber, {184467440737095516158.0}}}},
      {R"([{"eID":"SPECTRO_2716","v":{"Livetime":0.989,"Realtime":1.003,"Spectrum":[0,3,2,65535,14]},)"
       R"("vT":1686729600500}])",
       "SPECTRO_2716",
       1686729600500,
       {{"Livetime", Kind::kNumber, {0.989}},
        {"Realtime", Kind::kNumber, {1.003}},
        {"Spectrum", Kind::kCounts, {0, 3, 2, 65535, 14}, 65535}}},
      // Counts are whole numbers up to 2^24, however written; past that a
      // float may not be the number (16777217, as 16777216). An array that
      // turns out to hold other values moves its counts over to floats, and
      // the arrays around it keep theirs.
      {R"([{"eID":"S","v":{"Wide":[65536,16777216,7],"Spelled":[3.0,1E2,0.99999999999999999,2e-0],)"
       R"("Beyond":[16777217.0,16777217,4294967295,1e10],"Mixed":[1,2.5,7],"Signed":[-0.0,-1,0],)"
       R"("Rounded":[0.1,1.0000000596046447755,3.4028235e38,-3.40282356e38],"Empty":[],"After":[5]},"vT":7}])",
       "S",
       7,
       {{"Wide", Kind::kCounts, {65536, 16777216, 7}, 16777216},
        {"Spelled", Kind::kCounts, {3, 100, 1, 2}, 100},
        {"Beyond", Kind::kFloats, {16777216, 16777216, 4294967296.0, 1e10}},
        {"Mixed", Kind::kFloats, {1, 2.5, 7}},
        {"Signed", Kind::kFloats, {-0.0, -1, 0}},
        // The record rounds to double first: the second rounds to 1, not
        // up as the text alone would; just past FLT_MAX still gives FLT_MAX.
        {"Rounded", Kind::kFloats, {0.1f, 1.0, FLT_MAX, -FLT_MAX}},
        {"Empty", Kind::kCounts, {}},
        {"After", Kind::kCounts, {5}, 5}}},
      // The same after counts read at once: nine digits, a count past 2^24
      // and 2^24 itself each after two plain counts.
      {R"([{"eID":"S","v":{"Long":[1,2,100000000,3],"Past":[5,6,16777217],"Top":[4,0,16777216]},"vT":7}])",
       "S",
       7,
       {{"Long", Kind::kFloats, {1, 2, 1e8, 3}},
        {"Past", Kind::kFloats, {5, 6, 16777216}},
        {"Top", Kind::kCounts, {4, 0, 16777216}, 16777216}}},
      // Lists spaced as writers space them, one space after each comma, and
      // as they may: more spaces, tabs, a line end, spaces before a comma.
      {"[{\"eID\":\"S\",\"v\":{\"One\":[0, 3, 2, 7.5],\"More\":[ 1,  2,\t3,\r\n4 , 5 ]},\"vT\":7}]",
       "S",
       7,
       {{"One", Kind::kFloats, {0, 3, 2, 7.5}}, {"More", Kind::kCounts, {1, 2, 3, 4, 5}, 5}}},
      // No members, an empty eID, a repeated label (the importer reads both),
      // vT 0 (the importer's to refuse).
      {R"([{"eID":"E","v":{},"vT":1}])", "E", 1, {}},
      {R"([{"eID":"","v":{"a":1,"a":[2]},"vT":0}])",
       "",
       0,
       {{"a", Kind::kNumber, {1}}, {"a", Kind::kCounts, {2}, 2}}},
  };
  TMeasurementScanner scanner;  // one for all: nothing of a line may stay for the next
  for (const Recognised& row : rows) {
    SCOPED_TRACE(row.line);
    // ASSERT, so a refused line stops the row before members() is read.
    ASSERT_TRUE(scanner.scan(row.line));
    EXPECT_EQ(scanner.eId(), row.eId);
    EXPECT_EQ(scanner.vT(), row.vT);
    // None of these rows has an "id", so each must read as -1.
    EXPECT_EQ(scanner.id(), -1);
    // Guards the index loop below against reading past either vector.
    ASSERT_EQ(scanner.members().size(), row.members.size());
    for (size_t i = 0; i < row.members.size(); ++i) {
      SCOPED_TRACE(row.members[i].label);
      EXPECT_EQ(scanner.members()[i].label, row.members[i].label);
      expectValues(scanner, scanner.members()[i], row.members[i]);
    }
  }
}

// Every row has eID "S" and vT 7, so only member order, spacing, the id and a trailing line end
// vary. The member values are checked through the general path, which reorders the document first.
TEST(TMeasurementScanner, TakesTheItemsMembersInAnyOrderAndAnySpacing) {
  const struct {
    std::string line;
    int32_t id;  // the item's "id", -1 without one
  } rows[] = {
      {R"([{"eID":"S","vT":7,"v":{"Livetime":0.989,"Spectrum":[0,3,65535,7.5]}}])", -1},
      {R"([{"v":{"Livetime":0.989,"Spectrum":[0,3,65535,7.5]},"vT":7,"eID":"S"}])", -1},
      {R"([{"vT":7,"eID":"S","v":{"Livetime":0.989,"Spectrum":[0,3,65535,7.5]}}])", -1},
      {R"([{"eID":"S","id":0,"vT":7,"v":{"Livetime":0.989,"Spectrum":[0,3,65535,7.5]}}])", 0},
      {R"([{"id":2147483647,"eID":"S","v":{"Livetime":0.989},"vT":7}])", 2147483647},
      {R"([{"eID":"S","v":{"Livetime":0.989},"vT":7,"id":-2147483648}])", -2147483648},
      // The document keeps the integer -0 as 0, as the record does.
      {R"([{"eID":"S","v":{},"vT":7,"id":-0}])", 0},
      {R"([{"eID": "S", "id": 12, "vT": 7, "v": {"Livetime": 0.989, "Spectrum": [0, 3, 65535, 7.5]}}])", 12},
      {"[ { \"eID\" : \"S\" , \"v\" : { \"Livetime\" : 0.989 , \"Spectrum\" : [ 0 , 3 , 65535 , 7.5 ] } , "
       "\"vT\" : 7 } ]",
       -1},
      {"\t[\t{\"vT\":\t7,\t\"v\":{\t\"Spectrum\":\t[\t0,\t3\t,65535\t]\t}\t,\"eID\":\"S\"}\t]\t", -1},
      {"[{\"eID\":\"S\",\r\n\"v\":{\r\n\"Spectrum\":[\r\n0,\n3],\r\"Livetime\":-0.5e-3\n},\r\n\"vT\":7}]",
       -1},
      {"[{\"eID\":\"S\",\"v\":{\"Spectrum\":[ \t]},\"vT\":7}]", -1},
      {"[{\"eID\":\"S\",\"v\":{\t},\"vT\":7}]", -1},
      {R"([{"eID":"S","v":{"Spectrum":[0,3,65535,7.5]},"vT":7}])"
       "\r\n",
       -1},
      {R"([{"eID":"S","v":{"Spectrum":[1, 2.5,  1e2 ,3]},"vT":7}])"
       "\r",
       -1},
  };
  // One scanner for all rows, as in the test above.
  TMeasurementScanner scanner;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    ASSERT_TRUE(scanner.scan(row.line));
    EXPECT_EQ(scanner.eId(), "S");
    EXPECT_EQ(scanner.vT(), 7);
    EXPECT_EQ(scanner.id(), row.id);
    EXPECT_EQ(differenceFromGeneralPath(scanner, row.line), "");
  }
  // Every row was taken, so none may count as a fallback. The next test checks the other side.
  EXPECT_EQ(scanner.fallbacks(), 0u);
}

TEST(TMeasurementScanner, LeavesAnythingElseToTheGeneralPath) {
  using namespace std::string_view_literals;
  // Each row must be refused for the reason given. Some rows are valid JSON that the general path
  // reads, but the scanner leaves them to it.
  const struct {
    // A string_view, so the row built with the sv literal keeps its zero byte. A const char* would
    // end the line before it.
    std::string_view line;
    const char* reason;
  } rows[] = {
      {"[\f{\"eID\":\"G\",\"v\":{\"a\":1},\"vT\":5}]", "a form feed, no JSON whitespace"},
      {"[{\"eID\":\"G\",\"v\":{\"a\":[1,\v2]},\"vT\":5}]", "a vertical tab"},
      {"[{\"eID\":\"G\",\"v\":{\"a\":1},\"vT\":5}]\xC2\xA0", "a no-break space"},
      {"[{\"eID\":\"G\",\"v\":{\"a\":1},\"vT\":5}]\0"sv, "a zero byte"},
      {R"([{"eID":"G","v":{"a":1},"vT":5}]x)", "trailing garbage"},
      {R"([{"eID":"G","v":{"a":1},"vT":5}]])", "a second ']'"},
      {R"([{"eID":"G","v":{"a":1},"vT":5},1])", "a second element"},
      {R"({"eID":"G","v":{"a":1},"vT":5})", "no array"},
      {R"([{"eID":"G","v":{"a":1},"vT":5,"x":3}])", "an unknown member"},
      {R"([{"MSGUID":"A","eID":"G","v":{"a":1},"vT":5}])", "a member the legacy fixer reads"},
      {R"([{"eID":"G","v":{"a":1},"vT":5,"eID":"H"}])", "a repeated eID"},
      {R"([{"eID":"G","v":{"a":1},"v":{"a":2},"vT":5}])", "a repeated v"},
      {R"([{"vT":5,"eID":"G","v":{"a":1},"vT":6}])", "a repeated vT"},
      {R"([{"id":1,"eID":"G","v":{"a":1},"vT":5,"id":1}])", "a repeated id"},
      {R"([{"e\u0049D":"G","v":{"a":1},"vT":5}])", "an escape in a key"},
      {R"([{"eID":"G","v":{"a":1}}])", "no vT"},
      {R"([{"eID":"G","vT":5}])", "no v"},
      {R"([{"v":{"a":1},"vT":5}])", "no eID"},
      {R"([{"eID":"G","v":{"a":1},"vT":5,"id":"3"}])", "an id that is a text"},
      {R"([{"eID":"G","v":{"a":1},"vT":5,"id":null}])", "an id that is null"},
      {R"([{"eID":"G","v":{"a":1},"vT":5,"id":3.0}])", "an id with a fraction"},
      {R"([{"eID":"G","v":{"a":1},"vT":5,"id":3e0}])", "an id with an exponent"},
      {R"([{"eID":"G","v":{"a":1},"vT":5,"id":2147483648}])", "an id beyond 32 bits"},
      {R"([{"eID":"G","v":{"a":1},"vT":5,"id":-2147483649}])", "an id below 32 bits"},
      {R"([{"eID":"G","v":{"a":1},"vT":5,"id":03}])", "an id with a leading zero"},
      {R"([{"eID":"G","v":{"a":1},"vT":5,"id":}])", "an id without a value"},
      {R"([{"eID":"G","v":{"a":1},"vT":5,}])", "a trailing comma in the item"},
      {R"([{,"eID":"G","v":{"a":1},"vT":5}])", "a leading comma in the item"},
      {R"([{"eID":"G","v":{"a":1},"vT":5}{}])", "a missing comma"},
      {R"([{"eID":"G" "v":{"a":1},"vT":5}])", "whitespace for a comma"},
      {R"([{"eID":"G","v":{"a" 1},"vT":5}])", "whitespace for a colon"},
      {R"([{"eID":"G","v":{"a":[1 2]},"vT":5}])", "whitespace between elements"},
      {R"([{"eID":"G","v":{"a":[1, ]},"vT":5}])", "a trailing comma before whitespace"},
      {R"([{"eID":"G","v":{"a":1 2},"vT":5}])", "two numbers for one"},
      {R"([{"eID":"G","v":{"a":- 1},"vT":5}])", "whitespace after a minus"},
      {R"([{}])", "an empty item"},
      {" \t\r\n", "only whitespace"},
      {R"([{"eID":5,"v":{"a":1},"vT":5}])", "an eID that is a number"},
      {R"([{"eID":"G\u0041","v":{"a":1},"vT":5}])", "an escape in the eID"},
      {R"([{"eID":"G","v":{"a\"b":1},"vT":5}])", "an escape in a label"},
      {"[{\"eID\":\"G\tH\",\"v\":{\"a\":1},\"vT\":5}]", "a control character"},
      {"[{\"eID\":\"G\",\"v\":{\"\xC3\xBC\":1},\"vT\":5}]", "a byte above 127"},
      {R"([{"eID":"G","v":{"a":"1"},"vT":5}])", "a text value"},
      {R"([{"eID":"G","v":{"a":null},"vT":5}])", "null"},
      {R"([{"eID":"G","v":{"a":true},"vT":5}])", "a flag"},
      {R"([{"eID":"G","v":{"a":{"b":1}},"vT":5}])", "an object value"},
      {R"([{"eID":"G","v":{"a":[[1]]},"vT":5}])", "a nested array"},
      {R"([{"eID":"G","v":{"a":[1,"2"]},"vT":5}])", "a text element"},
      {R"([{"eID":"G","v":{"a":[1,]},"vT":5}])", "a trailing comma"},
      {R"([{"eID":"G","v":{"a":1,},"vT":5}])", "a trailing comma among members"},
      {R"([{"eID":"G","v":{"a":+1},"vT":5}])", "a plus sign"},
      {R"([{"eID":"G","v":{"a":01},"vT":5}])", "a leading zero"},
      {R"([{"eID":"G","v":{"a":[1,01]},"vT":5}])", "a leading zero in an array"},
      {R"([{"eID":"G","v":{"a":.5},"vT":5}])", "no whole part"},
      {R"([{"eID":"G","v":{"a":1.},"vT":5}])", "no fraction digits"},
      {R"([{"eID":"G","v":{"a":1e},"vT":5}])", "no exponent digits"},
      {R"([{"eID":"G","v":{"a":0x10},"vT":5}])", "hex"},
      {R"([{"eID":"G","v":{"a":Infinity},"vT":5}])", "infinity"},
      {R"([{"eID":"G","v":{"a":NaN},"vT":5}])", "NaN"},
      {R"([{"eID":"G","v":{"a":-0},"vT":5}])", "the integer -0, +0 in the document"},
      {R"([{"eID":"G","v":{"a":[-0]},"vT":5}])", "the integer -0 in an array"},
      {R"([{"eID":"G","v":{"a":1e309},"vT":5}])", "beyond the double range"},
      {R"([{"eID":"G","v":{"a":1e-400},"vT":5}])", "below the smallest double"},
      {R"([{"eID":"G","v":{"a":0e309},"vT":5}])", "an exponent the document refuses"},
      {R"([{"eID":"G","v":{"a":[3.5e38]},"vT":5}])", "beyond the float range"},
      {R"([{"eID":"G","v":{"a":[3.4028235677973366e38]},"vT":5}])", "half an ulp past FLT_MAX"},
      {R"([{"eID":"G","v":{"a":1},"vT":5.0}])", "a vT with a fraction"},
      {R"([{"eID":"G","v":{"a":1},"vT":5e3}])", "a vT with an exponent"},
      {R"([{"eID":"G","v":{"a":1},"vT":9223372036854775808}])", "a vT beyond 64 bits"},
      {R"([{"eID":"G","v":{"a":1},"vT":"5"}])", "a vT that is a text"},
      {R"([{"eID":"G","v":{"a":1},"vT":05}])", "a vT with a leading zero"},
      {R"([{"eID":"G","v":[1],"vT":5}])", "a v that is an array"},
      {"", "an empty line"},
  };
  TMeasurementScanner scanner;
  for (const auto& row : rows) {
    // The reason and line are printed on failure, so a wrongly taken row can be found in the
    // table.
    EXPECT_FALSE(scanner.scan(row.line)) << row.reason << ": " << row.line;
  }
  // Each refused scan adds exactly one fallback, so the count equals the number of rows.
  EXPECT_EQ(scanner.fallbacks(), std::size(rows));
}

// Every cut of a line fails but those that drop whitespace after the array
// alone.
TEST(TMeasurementScanner, ReadsNothingBeyondACutLine) {
  // The first two lines end at their ']'. The third has a space and "\r\n" after it, so dropping
  // one to three of those bytes still leaves a whole line.
  const std::string lines[] = {
      R"([{"eID":"GPS_external","v":{"Lat":52.0361203,"noSat":9,"e":-1.5E-3},"vT":1686729600234}])",
      R"([{"eID":"S","v":{"Spectrum":[0,3,20,7.5,123456789012],"x":[]},"vT":-5}])",
      "\t[ {\"id\" : -12, \"vT\":-5,\r\n\"v\":{\"Spectrum\": [ 0, 3 ,7.5 ] ,\"x\":[ ] }, \"eID\" : \"S\" } ] "
      "\r\n",
  };
  TMeasurementScanner scanner;
  for (const std::string& line : lines) {
    ASSERT_TRUE(scanner.scan(line)) << line;
    // The position just past the array's closing ']'. Every cut at least this long holds the whole
    // array and must be taken, and every shorter cut must be refused.
    const size_t whole = line.find_last_of(']') + 1;
    // Length 0 is included, so an empty buffer is tried too. The full length is left out, since it
    // was tested above.
    for (size_t length = 0; length < line.size(); ++length) {
      // A buffer of exactly the cut's length, so a sanitizer sees a read past it.
      const auto cut = std::make_unique<char[]>(length);
      std::memcpy(cut.get(), line.data(), length);
      // The line is rescanned from the copy alone, so nothing of an earlier scan or of the
      // original string can make a cut pass.
      EXPECT_EQ(scanner.scan(std::string_view(cut.get(), length)), length >= whole) << line.substr(0, length);
    }
  }
}

// An array of `counts[i]` zeros per member, in an item with an "id" when `id`.
std::string lineOfArrays(const std::vector<size_t>& counts, bool id) {
  // The id comes before "v", so the parser counts it before any element.
  std::string line = id ? R"([{"id":1,"eID":"S","v":{)" : R"([{"eID":"S","v":{)";
  for (size_t i = 0; i < counts.size(); ++i) {
    // Members are labelled "0", "1", and so on. For counts {2} without an id the line is
    // [{"eID":"S","v":{"0":[0,0]},"vT":1}].
    line += (i == 0 ? "\"" : ",\"") + std::to_string(i) + "\":[";
    for (size_t k = 0; k < counts[i]; ++k) line += k == 0 ? "0" : ",0";
    line += ']';
  }
  return line + R"(},"vT":1}])";
}

// The rows sit on either side of the total limit. Three full arrays plus 65530 give 262135
// elements. Adding 4 members and the array, item, eID, "v" and vT makes 262144, which is taken.
// One more element is refused. With an id, one element fewer fits.
TEST(TMeasurementScanner, KeepsToTheLimitsOfTheGeneralPath) {
  // json::parse takes 65535 values an array and 262144 in all, counting the
  // array, the item, eID, "v", vT, an id and each member besides the elements.
  // The id comes before "v": the values of "v" alone do not tell.
  const struct {
    std::vector<size_t> counts;
    bool id;
    // Whether both json::parse and the scanner must accept the line.
    bool taken;
  } cases[] = {
      {{65535}, false, true},
      {{65536}, false, false},
      {{65535, 65535, 65535, 65530}, false, true},
      {{65535, 65535, 65535, 65531}, false, false},
      {{65535, 65535, 65535, 65529}, true, true},
      {{65535, 65535, 65535, 65530}, true, false},
  };
  TMeasurementScanner scanner;
  json::Document doc;
  for (const auto& c : cases) {
    const std::string line = lineOfArrays(c.counts, c.id);
    SCOPED_TRACE(std::to_string(c.counts.size()) + " arrays, the last of " + std::to_string(c.counts.back()) +
                 (c.id ? ", an id" : ""));
    // The parser is checked too, so the table keeps to json::parse's own limits and not to numbers
    // only the scanner knows.
    EXPECT_EQ(json::parse(line, doc), c.taken);
    EXPECT_EQ(scanner.scan(line), c.taken);
  }
}

TEST(TMeasurementScanner, TakesEveryMeasurementLineOfTheExampleSurveys) {
  TMeasurementScanner scanner;
  json::Document doc;
  for (const char* name : {"survey_001.json", "survey_002.json", "survey_003.json"}) {
    // The surveys are found relative to the fixtures directory, two levels up and then in
    // examples/survey.
    std::ifstream in(std::string(OSTRA_FIXTURES_DIR) + "/../../examples/survey/" + name, std::ios::binary);
    ASSERT_TRUE(in) << name;
    size_t scanned = 0;
    for (std::string line; std::getline(in, line);) {
      ASSERT_TRUE(json::parse(line, doc)) << line;
      const json::Value& item = doc[0];
      const json::Value* v = json::find(item, "v");
      // A measurement here is an item whose "v" is an object and whose eID is not "MARKER".
      // json::require runs only once "v" has been found to be an object. The scanner must take
      // exactly these lines.
      const bool measurement =
          v != nullptr && v->IsObject() && json::toText(json::require(item, "eID")) != "MARKER";
      EXPECT_EQ(scanner.scan(line), measurement) << line;
      if (measurement) {
        EXPECT_EQ(scannedLineDifference(scanner, doc), "") << line;
      }
      // A bool adds 1 for each measurement line.
      scanned += measurement;
    }
    // More than 300 measurement lines per file, so a file that reads as empty or mostly refused
    // fails instead of passing vacuously.
    EXPECT_GT(scanned, 300u) << name;
  }
}

// What a data file imports as: each measurement's text, then the quantity
// and exact value of each of its items; and the line errors.
struct ImportedFile {
  // Each measurement's JSON text, followed by each item's quantity label and its values.
  std::vector<std::string> records;
  // Each measurement's id, in the order the project holds the measurements.
  std::vector<int32_t> ids;
  // Each error as "lineNr: message", so the two imports' errors compare line for line.
  std::vector<std::string> messages;
};

// Every call writes the same temporary file, so calls must run one after another. The project gets
// its record set before the importer is built, and the importer finishes with waitFor before the
// measurements are read.
ImportedFile importFile(const std::string& text, bool skipPaused) {
  const std::string path = ::testing::TempDir() + "layouts.json";
  std::ofstream(path, std::ios::binary) << text;
  TVeltanProject project;
  project.sets().push_back(std::make_unique<TRecordSet>("Imported data.", "", nullptr, true, false, false));
  ImportedFile imported;
  TImporterJSON importer(project);
  importer.setSkipPaused(skipPaused);
  importer.setOnError(
      [&imported](TImporterGeneric&, uint32_t lineNr, const std::string& message, TErrorKind) {
        imported.messages.push_back(std::to_string(lineNr) + ": " + message);
      });
  importer.start(path);
  importer.waitFor();
  // "%a" prints a double in hexadecimal floating form, so the records compare exact values, not
  // values rounded to decimal digits.
  char bits[40];
  for (const auto& measurement : project.measurements()) {
    std::string record = measurement->asJSONString();
    measurement->forEachItem([&](const TRecordData& item) {
      record += ' ' + item.quantity()->qLabel() + ':';
      if (const TRecordDataArray* array = item.asArray()) {
        for (int32_t i = 0; i < array->arrayLength(); ++i) {
          std::snprintf(bits, sizeof bits, " %a", array->getValue(i));
          record += bits;
        }
      } else {
        std::snprintf(bits, sizeof bits, " %a", item.value());
        record += bits;
      }
    });
    imported.records.push_back(record);
    imported.ids.push_back(measurement->id());
  }
  return imported;
}

// The scanner takes a measurement line in any of its layouts where the
// importer would otherwise parse it; the importer must not tell the two
// apart. The general path gets each line with a member no reader knows,
// which the scanner leaves alone and the general path passes over.
TEST(TMeasurementScanner, ImportsEveryLayoutAsTheGeneralPathDoes) {
  // Two lines that are not measurements come first in both files. The importer reads them before
  // the rows.
  const std::string header =
      R"([{"Hostname":"ostra-17","DorvakID":"DV-0042","objectVersion":"2","CarrierVersion":"3.1","PSUVersion":"1.4"}])"
      "\r\n"
      R"([{"classID":"Spectrometer","eID":"SPECTRO_2878","sensorConfig":{},"sensorMeasures":[)"
      R"({"measureLabel":"Spectrum","measureType":"array"},{"measureLabel":"Livetime","measureAccuracy":0.001}]}])"
      "\r\n";
  const struct {
    std::string line;
    // Whether scan() takes the row as written. MARKER items and the row with a text id go to the
    // general path in both files.
    bool scans;
  } lines[] = {
      {R"([{"eID":"GPS_external","vT":1577836800000,"v":{"Lat":99.43893516703915,"Lon":-0.0,"noSat":9}}])",
       true},
      {R"([{"eID":"SPECTRO_2878","id":0,"vT":1577836800500,"v":{"Spectrum":[0,1,65535],"Livetime":1.00500000000000001}}])",
       true},
      {R"([{"v":{"Spectrum":[70000, 2, 16777217], "Livetime":1e3}, "vT":1577836801000, "eID":"SPECTRO_2878", "id":7}])",
       true},
      {R"([{"eID": "SPECTRO_2878", "v": {"Spectrum": [1.5, -2, 3e2], "Unknown": 4, "Livetime": 0}, "vT": 1577836801500}])",
       true},
      {R"([{"eID":"SPECTRO_2878","id":3,"vT":0,"v":{"Spectrum":[1,2],"Livetime":1}}])", true},
      {R"([{"vT":1577836802000,"eID":"MARKER","v":{"type":"startStop","value":"stop"}}])", false},
      {"\t[ "
       "{\"eID\":\"SPECTRO_2878\",\"id\":-5,\"vT\":1577836802500,\"v\":{\"Spectrum\":[5,6],\"Livetime\":1}} "
       "]",
       true},
      {R"([{"eID":"MARKER","vT":1577836803000,"v":{"type":"startStop","value":"start"}}])", false},
      {R"([{"id":1,"eID":"OTHER","v":{"Spectrum":[5,6]},"vT":1577836803500}])", true},
      {R"([{"eID":"SPECTRO_2878","vT":1577836804000,"id":2147483647,"v":{"Spectrum":[7,8],"Livetime":2}}])",
       true},
      {R"([{"eID":"SPECTRO_2878","v":{"Spectrum":[9],"Livetime":2},"vT":1577836805000}])", true},
      {R"([{"eID":"SPECTRO_2878","id":"x","vT":1577836806000,"v":{"Spectrum":[1],"Livetime":1}}])", false},
      {R"([{"eID":"GPS_external","id":-1,"vT":1577836807200,"v":{"Lat":52.5,"Lon":5.25}}])", true},
  };
  std::string scanned = header;
  std::string general = header;
  TMeasurementScanner scanner;
  for (const auto& row : lines) {
    EXPECT_EQ(scanner.scan(row.line), row.scans) << row.line;
    scanned += row.line + "\r\n";
    std::string unknown = row.line;
    // Inserts "x":0 just after the first '{', which is the item's brace in every row, including
    // the one starting with "\t[ ". The scanner must refuse each such line, so the second file
    // goes through the general path alone.
    unknown.insert(unknown.find('{') + 1, R"("x":0,)");
    EXPECT_FALSE(scanner.scan(unknown)) << unknown;
    general += unknown + "\r\n";
  }
  // Both settings are run, since skipping paused lines changes which rows are imported: the row
  // between the stop and start markers.
  for (bool skipPaused : {true, false}) {
    SCOPED_TRACE(skipPaused);
    const ImportedFile a = importFile(scanned, skipPaused);
    const ImportedFile b = importFile(general, skipPaused);
    // The two files must give the same measurements with bit-exact values and the same errors at
    // the same line numbers.
    EXPECT_EQ(a.records, b.records);
    EXPECT_EQ(a.messages, b.messages);
    EXPECT_EQ(a.messages.size(), 2u);  // no time stamp, an id that is no number
    // The paused line's id, -5, is the one that comes and goes.
    const std::vector<int32_t> ids = skipPaused ? std::vector<int32_t>{-1, 0, 7, -1, 2147483647, -1, -1}
                                                : std::vector<int32_t>{-1, 0, 7, -1, -5, 2147483647, -1, -1};
    // Both files must also give the same ids in the same order, including -1 for items without an
    // id or with id -1.
    EXPECT_EQ(a.ids, ids);
    EXPECT_EQ(b.ids, ids);
  }
}

}  // namespace
}  // namespace ostra
