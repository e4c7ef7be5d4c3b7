/*
 * Checks the record behaviour shared through TRecordGeneric, using a few record classes: the base
 * record's empty defaults, turning a record's text into a JSON document, escaping of texts, the
 * two kinds of identity, and createFromJSON building a record of a chosen class. Identity through
 * the base type compares written texts, while a class's own isIdentical applies that class's rule.
 */
#include "model/record_generic.h"

#include <gtest/gtest.h>

#include <string>

#include "model/parse_json.h"
#include "model/record_sensor.h"
#include "model/record_system.h"
#include "model/record_unit.h"
#include "util/error.h"

namespace ostra {
namespace {

TEST(RecordGenericTest, BaseRecordHasNoIdNoTextAndNoJSONValue) {
  TRecordGeneric record;
  EXPECT_EQ(record.id(), -1);
  EXPECT_EQ(record.asJSONString(), "");
  EXPECT_EQ(record.asJSONValue(), nullptr);
  // The base record reads nothing and accepts any JSON, even an array.
  EXPECT_TRUE(record.readFromJSON(*parseJSON("[1,2]")));
}

TEST(RecordGenericTest, AsJSONValueParsesTheRecordText) {
  TRecordUnit unit("cnts", "count(s)");
  unit.setId(4);
  std::unique_ptr<json::Document> value = unit.asJSONValue();
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(json::toInt32(json::require(*value, "id")), 4);
  EXPECT_EQ(json::toText(json::require(*value, "label_ex")), "count(s)");
}

TEST(RecordGenericTest, TextsAreEscapedForJSON) {
  struct Case {
    std::string hostName;
    std::string written;
  };
  const Case cases[] = {
      {"a\"b", R"(a\"b)"},
      {"a\\b", R"(a\\b)"},
      {"\\\"", R"(\\\")"},
      {"a\tb", R"(a\u0009b)"},
      {"line\r\nend\x1f", R"(line\u000D\u000Aend\u001F)"},
      {"Z\xC3\xA4hler", "Z\xC3\xA4hler"},
  };
  for (const Case& c : cases) {
    TRecordSystem system(c.hostName, "", "", "", "");
    EXPECT_EQ(system.asJSONString(), "{\"Hostname\":\"" + c.written +
                                         "\",\"DorvakID\":\"\",\"objectVersion\":\"\","
                                         "\"CarrierVersion\":\"\",\"PSUVersion\":\"\"}")
        << c.hostName;
    // The written text reads back as the original.
    TRecordSystem copy;
    ASSERT_TRUE(copy.readFromJSON(*parseJSON(system.asJSONString())));
    EXPECT_EQ(copy.hostName(), c.hostName);
  }
}

TEST(RecordGenericTest, IsIdenticalThroughBaseComparesTextsThroughClassUsesRule) {
  auto first = createFromJSON<TRecordSensor>(
      *parseJSON(R"({"id":1,"classID":"GPS","eID":"GPS_external","sensorConfig":{"a":1}})"));
  auto second = createFromJSON<TRecordSensor>(
      *parseJSON(R"({"id":2,"classID":"GPS","eID":"GPS_external","sensorConfig":{"a":2}})"));
  // The sensor rule ignores id and sensorConfig, so these two, which differ only there, match.
  EXPECT_TRUE(first->isIdentical(*second));

  const TRecordGeneric& base = *first;
  // If either side is seen as the base type the texts are compared, and the ids and configs
  // differ; once both agree, the texts match.
  EXPECT_FALSE(base.isIdentical(*second));
  EXPECT_FALSE(first->isIdentical(static_cast<const TRecordGeneric&>(*second)));

  second->setId(1);
  second->setSensorConfig(parseJSON(R"({"a":1})"));
  EXPECT_TRUE(base.isIdentical(*second));
}

TEST(RecordGenericTest, CreateFromJSONReadsTheActualClass) {
  auto unit = createFromJSON<TRecordUnit>(
      *parseJSON(R"j({"id":2,"label":"cnts","label_ex":"count(s)"})j"));
  EXPECT_EQ(unit->asJSONString(), R"j({"id":2,"label":"cnts","label_ex":"count(s)"})j");
}

TEST(RecordGenericTest, CreateFromJSONPassesReadingErrorsOnAndIgnoresTheResult) {
  // A missing label_ex raises JsonNotFoundError and a non-object raises JsonConversionError, both
  // passed out of createFromJSON.
  EXPECT_THROW(createFromJSON<TRecordUnit>(*parseJSON(R"({"id":2,"label":"cnts"})")),
               JsonNotFoundError);
  EXPECT_THROW(createFromJSON<TRecordSensor>(*parseJSON("7")), JsonConversionError);
  // The system record reports failure by its result, which is ignored here.
  auto system = createFromJSON<TRecordSystem>(*parseJSON(R"({"Hostname":"h","DorvakID":[]})"));
  EXPECT_EQ(system->hostName(), "h");
}

}  // namespace
}  // namespace ostra
