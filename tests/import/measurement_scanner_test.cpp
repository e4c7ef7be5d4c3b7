#include "import/measurement_scanner.h"

#include <cfloat>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "import/scanned_line_check.h"
#include "util/json.h"

namespace ostra {
namespace {

using Kind = TMeasurementScanner::Kind;

struct ExpectedMember {
  std::string label;
  Kind kind;
  std::vector<double> values;  // the number, or the floats of the array
  uint32_t maxCount = 0;
};

struct Recognised {
  std::string line;
  std::string eId;
  int64_t vT;
  std::vector<ExpectedMember> members;
};

template <typename Number>
bool sameBits(Number a, Number b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

void expectValues(const TMeasurementScanner& scanner, const TMeasurementScanner::Member& member,
                  const ExpectedMember& expected) {
  ASSERT_EQ(member.kind, expected.kind);
  if (member.kind == Kind::kNumber) {
    EXPECT_TRUE(sameBits(member.number, expected.values.at(0))) << member.number;
    return;
  }
  ASSERT_EQ(member.size, expected.values.size());
  EXPECT_EQ(member.maxCount, expected.maxCount);
  for (uint32_t i = 0; i < member.size; ++i) {
    const float value = member.kind == Kind::kCounts ? static_cast<float>(scanner.counts(member)[i])
                                                     : scanner.floats(member)[i];
    EXPECT_TRUE(sameBits(value, static_cast<float>(expected.values[i]))) << "element " << i << ": " << value;
  }
}

TEST(TMeasurementScanner, ReadsMeasurementLinesAsTheGeneralPathDoes) {
  const std::vector<Recognised> rows = {
      {R"([{"eID":"GPS_external","v":{"Date":1686729600200,"Height":1.897,"Lat":52.0361203,"noSat":9},)"
       R"("vT":1686729600234}])",
       "GPS_external", 1686729600234,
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
       "GPS_external", std::numeric_limits<int64_t>::min(),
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
       "SPECTRO_2716", 1686729600500,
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
       "S", 7,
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
      // No members, an empty eID, a repeated label (the importer reads both),
      // vT 0 (the importer's to refuse).
      {R"([{"eID":"E","v":{},"vT":1}])", "E", 1, {}},
      {R"([{"eID":"","v":{"a":1,"a":[2]},"vT":0}])", "", 0,
       {{"a", Kind::kNumber, {1}}, {"a", Kind::kCounts, {2}, 2}}},
  };
  TMeasurementScanner scanner;  // one for all: nothing of a line may stay for the next
  for (const Recognised& row : rows) {
    SCOPED_TRACE(row.line);
    ASSERT_TRUE(scanner.scan(row.line));
    EXPECT_EQ(scanner.eId(), row.eId);
    EXPECT_EQ(scanner.vT(), row.vT);
    ASSERT_EQ(scanner.members().size(), row.members.size());
    for (size_t i = 0; i < row.members.size(); ++i) {
      SCOPED_TRACE(row.members[i].label);
      EXPECT_EQ(scanner.members()[i].label, row.members[i].label);
      expectValues(scanner, scanner.members()[i], row.members[i]);
    }
  }
}

TEST(TMeasurementScanner, LeavesAnythingElseToTheGeneralPath) {
  const struct {
    const char* line;
    const char* reason;
  } rows[] = {
      {R"([ {"eID":"G","v":{"a":1},"vT":5}])", "whitespace"},
      {R"([{"eID":"G","v":{"a":1},"vT":5}] )", "trailing whitespace"},
      {R"([{"eID":"G","v":{"a":1},"vT":5}]x)", "trailing garbage"},
      {R"([{"eID":"G","v":{"a":1},"vT":5},1])", "a second element"},
      {R"({"eID":"G","v":{"a":1},"vT":5})", "no array"},
      {R"([{"eID":"G","vT":5,"v":{"a":1}}])", "another key order"},
      {R"([{"eID":"G","v":{"a":1},"vT":5,"id":3}])", "an extra key"},
      {R"([{"eID":"G","v":{"a":1}}])", "no vT"},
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
  for (const auto& row : rows) EXPECT_FALSE(scanner.scan(row.line)) << row.reason << ": " << row.line;
}

TEST(TMeasurementScanner, ReadsNothingBeyondACutLine) {
  const std::string lines[] = {
      R"([{"eID":"GPS_external","v":{"Lat":52.0361203,"noSat":9,"e":-1.5E-3},"vT":1686729600234}])",
      R"([{"eID":"S","v":{"Spectrum":[0,3,20,7.5,123456789012],"x":[]},"vT":-5}])",
  };
  TMeasurementScanner scanner;
  for (const std::string& line : lines) {
    ASSERT_TRUE(scanner.scan(line)) << line;
    for (size_t length = 0; length < line.size(); ++length) {
      // A buffer of exactly the cut's length, so a sanitizer sees a read past it.
      const auto cut = std::make_unique<char[]>(length);
      std::memcpy(cut.get(), line.data(), length);
      EXPECT_FALSE(scanner.scan(std::string_view(cut.get(), length))) << line.substr(0, length);
    }
  }
}

// An array of `counts[i]` zeros per member.
std::string lineOfArrays(const std::vector<size_t>& counts) {
  std::string line = R"([{"eID":"S","v":{)";
  for (size_t i = 0; i < counts.size(); ++i) {
    line += (i == 0 ? "\"" : ",\"") + std::to_string(i) + "\":[";
    for (size_t k = 0; k < counts[i]; ++k) line += k == 0 ? "0" : ",0";
    line += ']';
  }
  return line + R"(},"vT":1}])";
}

TEST(TMeasurementScanner, KeepsToTheLimitsOfTheGeneralPath) {
  // json::parse takes 65535 values an array and 262144 in all, counting the
  // array, the item, eID, "v", vT and each member besides the elements.
  const struct {
    std::vector<size_t> counts;
    bool taken;
  } cases[] = {
      {{65535}, true},
      {{65536}, false},
      {{65535, 65535, 65535, 65530}, true},
      {{65535, 65535, 65535, 65531}, false},
  };
  TMeasurementScanner scanner;
  json::Document doc;
  for (const auto& c : cases) {
    const std::string line = lineOfArrays(c.counts);
    SCOPED_TRACE(std::to_string(c.counts.size()) + " arrays, the last of " + std::to_string(c.counts.back()));
    EXPECT_EQ(json::parse(line, doc), c.taken);
    EXPECT_EQ(scanner.scan(line), c.taken);
  }
}

TEST(TMeasurementScanner, TakesEveryMeasurementLineOfTheExampleSurveys) {
  TMeasurementScanner scanner;
  json::Document doc;
  for (const char* name : {"survey_001.json", "survey_002.json", "survey_003.json"}) {
    std::ifstream in(std::string(OSTRA_FIXTURES_DIR) + "/../../examples/survey/" + name, std::ios::binary);
    ASSERT_TRUE(in) << name;
    size_t scanned = 0;
    for (std::string line; std::getline(in, line);) {
      ASSERT_TRUE(json::parse(line, doc)) << line;
      const json::Value& item = doc[0];
      const json::Value* v = json::find(item, "v");
      const bool measurement =
          v != nullptr && v->IsObject() && json::toText(json::require(item, "eID")) != "MARKER";
      EXPECT_EQ(scanner.scan(line), measurement) << line;
      if (measurement) {
        EXPECT_EQ(scannedLineDifference(scanner, doc), "") << line;
      }
      scanned += measurement;
    }
    EXPECT_GT(scanned, 300u) << name;
  }
}

}  // namespace
}  // namespace ostra
