/*
 * Checks TRecordUnit. Its written JSON includes the id only when the id is not negative. Its
 * reader requires id, label and label_ex, and two units are identical when both labels match
 * exactly.
 */
#include "model/record_unit.h"

#include <gtest/gtest.h>

#include "model/parse_json.h"
#include "util/error.h"

namespace ostra {
namespace {

TEST(RecordUnitTest, WritesTheIdOnlyWhenNotNegative) {
  TRecordUnit unit("cnts", "count(s)");
  // A new unit's id is negative, so only the labels are written. Once set, the id comes first, and
  // 0 counts as set.
  EXPECT_EQ(unit.asJSONString(), R"j({"label":"cnts","label_ex":"count(s)"})j");
  unit.setId(2);
  EXPECT_EQ(unit.asJSONString(), R"j({"id":2,"label":"cnts","label_ex":"count(s)"})j");
  unit.setId(0);
  EXPECT_EQ(unit.asJSONString(), R"j({"id":0,"label":"cnts","label_ex":"count(s)"})j");
}

TEST(RecordUnitTest, ReadsAllThreeRequiredMembers) {
  TRecordUnit unit;
  // The id may come as a string holding a whole number, and it is written back as a number.
  ASSERT_TRUE(unit.readFromJSON(*parseJSON(R"({"label_ex":"Bq/kg","label":"Bq/kg","id":"7"})")));
  EXPECT_EQ(unit.asJSONString(), R"({"id":7,"label":"Bq/kg","label_ex":"Bq/kg"})");
}

TEST(RecordUnitTest, ReadingErrorsPropagate) {
  struct Case {
    const char* text;
    bool notFound;
  };
  // A missing member raises JsonNotFoundError, including one whose key is spelt in another case. A
  // null, exponent form or too large id raises JsonConversionError. So does a label given as an
  // object or array, or a top-level array.
  const Case cases[] = {
      {R"({"id":1,"label":"a"})", true},
      {R"({"label":"a","label_ex":"b"})", true},
      {R"({"id":1,"Label":"a","label_ex":"b"})", true},
      {R"({"id":null,"label":"a","label_ex":"b"})", false},
      {R"({"id":1e3,"label":"a","label_ex":"b"})", false},
      {R"({"id":4294967296,"label":"a","label_ex":"b"})", false},
      {R"({"id":1,"label":{},"label_ex":"b"})", false},
      {R"({"id":1,"label":"a","label_ex":[]})", false},
      {R"([])", false},
  };
  for (const Case& c : cases) {
    TRecordUnit unit;
    if (c.notFound) {
      EXPECT_THROW(unit.readFromJSON(*parseJSON(c.text)), JsonNotFoundError) << c.text;
    } else {
      EXPECT_THROW(unit.readFromJSON(*parseJSON(c.text)), JsonConversionError) << c.text;
    }
  }
}

TEST(RecordUnitTest, IdenticalByBothLabelsAndCloneDropsTheId) {
  TRecordUnit unit("cnts", "count(s)");
  unit.setId(5);
  // The labels match, so the ids 5 and unset do not matter.
  EXPECT_TRUE(unit.isIdentical(TRecordUnit("cnts", "count(s)")));
  EXPECT_FALSE(unit.isIdentical(TRecordUnit("Cnts", "count(s)")));
  EXPECT_FALSE(unit.isIdentical(TRecordUnit("cnts", "counts")));
  // The clone drops the id, so it writes only the two labels.
  std::unique_ptr<TRecordUnit> copy = unit.clone();
  EXPECT_EQ(copy->asJSONString(), R"j({"label":"cnts","label_ex":"count(s)"})j");
}

}  // namespace
}  // namespace ostra
