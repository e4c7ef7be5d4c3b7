/*
 * Checks how TRecordSensor reads and writes JSON, how its members default, which errors it raises,
 * how it decides two sensors are identical, and how it clones and picks a label. readFromJSON
 * takes a value built by parseJSON. asJSONString writes id (when kept), classID, eID,
 * objectVersion and sensorConfig in that fixed order, as compact text. A read replaces the stored
 * configuration as a whole. The name is never read from JSON, so it survives a read and is left
 * out of a clone.
 */
#include "model/record_sensor.h"

#include <gtest/gtest.h>

#include "model/parse_json.h"
#include "util/error.h"

namespace ostra {
namespace {

constexpr char kGPSText[] =
    R"({"id":3,"classID":"GPS","eID":"GPS_external","objectVersion":"1","sensorConfig":{"Enabled":true,"port":"Ext \u00E4","interval":200}})";

TEST(RecordSensorTest, ReadsAndWritesWithTheConfigurationCompactAndEscaped) {
  TRecordSensor sensor;
  // The input has its keys in another order, extra whitespace and raw UTF-8 bytes, so the expected
  // output shows the writer normalising all three.
  ASSERT_TRUE(sensor.readFromJSON(*parseJSON(
      "{\"classID\": \"GPS\", \"eID\": \"GPS_external\", \"objectVersion\": 1, \"id\": 3,\n"
      " \"sensorConfig\": {\"Enabled\": true, \"port\": \"Ext \xC3\xA4\", \"interval\": 200}}")));
  EXPECT_EQ(sensor.asJSONString(), kGPSText);
  // The name is not a JSON member, so a fresh sensor's name stays empty after reading.
  EXPECT_EQ(sensor.name(), "");
}

TEST(RecordSensorTest, OptionalMembersDefault) {
  // Every text member starts as "old" and an id is set next. The read below resets each missing
  // text to empty and drops that id, while the name "n" is kept.
  TRecordSensor sensor("old", "n", "old", "old", nullptr);
  sensor.setId(9);
  ASSERT_TRUE(sensor.readFromJSON(*parseJSON(R"({"sensorConfig":{}})")));
  EXPECT_EQ(sensor.asJSONString(),
            R"({"classID":"","eID":"","objectVersion":"","sensorConfig":{}})");
  EXPECT_EQ(sensor.name(), "n");
}

TEST(RecordSensorTest, ConfigurationIsADeepCopyReplacingTheOldOne) {
  TRecordSensor sensor;
  {
    // This configuration holds nested arrays and objects, none of which may survive the next read.
    auto source = parseJSON(R"({"sensorConfig":{"a":[1,{"b":"c"}]}})");
    sensor.readFromJSON(*source);
  }
  {
    auto source = parseJSON(R"({"sensorConfig":{"x":"y"}})");
    // Each parsed source is destroyed at the end of its block, so the stored configuration cannot
    // depend on it.
    sensor.readFromJSON(*source);
  }
  // Only the compact form of the second configuration remains.
  EXPECT_EQ(sensor.sensorConfig(), R"({"x":"y"})");
}

TEST(RecordSensorTest, NullOrMissingConfigurationIsWrittenAsNull) {
  TRecordSensor sensor;
  // A JSON null configuration is written back as null.
  ASSERT_TRUE(sensor.readFromJSON(*parseJSON(R"({"eID":"S","sensorConfig":null})")));
  EXPECT_EQ(sensor.asJSONString(), R"({"classID":"","eID":"S","objectVersion":"","sensorConfig":null})");

  // A sensor built with a null configuration writes the same text as the one read with null, and
  // so does its clone.
  TRecordSensor bare("S", "", "", "", nullptr);
  EXPECT_EQ(bare.asJSONString(), sensor.asJSONString());
  EXPECT_EQ(bare.clone()->asJSONString(), sensor.asJSONString());
}

TEST(RecordSensorTest, ReadingErrorsPropagate) {
  struct Case {
    const char* text;
    bool notFound;
  };
  // A missing sensorConfig raises JsonNotFoundError, even when classID and eID are present. The
  // same holds when only the wrongly cased classid is given. An id that is text, a fraction or an
  // array, a text member given as an object or array, and a top level that is not an object raise
  // JsonConversionError.
  const Case cases[] = {
      {R"({"classID":"GPS","eID":"G"})", true},
      {R"({"classid":"GPS","eID":"G"})", true},
      {R"({"id":"x","sensorConfig":{}})", false},
      {R"({"id":1.5,"sensorConfig":{}})", false},
      {R"({"id":[1],"sensorConfig":{}})", false},
      {R"({"eID":{"a":1},"sensorConfig":{}})", false},
      {R"({"classID":["GPS"],"sensorConfig":{}})", false},
      {R"([{"sensorConfig":{}}])", false},
      {R"("text")", false},
  };
  for (const Case& c : cases) {
    TRecordSensor sensor;
    if (c.notFound) {
      EXPECT_THROW(sensor.readFromJSON(*parseJSON(c.text)), JsonNotFoundError) << c.text;
    } else {
      EXPECT_THROW(sensor.readFromJSON(*parseJSON(c.text)), JsonConversionError) << c.text;
    }
  }
}

TEST(RecordSensorTest, KeysAreCaseSensitive) {
  TRecordSensor sensor;
  // The lower-case classid key is not read as classID, and sensorConfig may be a plain number.
  ASSERT_TRUE(sensor.readFromJSON(*parseJSON(R"({"classid":"GPS","sensorConfig":1})")));
  EXPECT_EQ(sensor.classID(), "");
}

// isIdentical compares only eID and classID, both case sensitively. Name, version, configuration
// and id may all differ.
TEST(RecordSensorTest, IdenticalByIdentifierAndClassOnly) {
  auto a = TRecordSensor("GPS_external", "A", "1", "GPS", parseJSON(R"({"a":1})"));
  auto b = TRecordSensor("GPS_external", "B", "2", "GPS", parseJSON(R"({"b":2})"));
  b.setId(8);
  EXPECT_TRUE(a.isIdentical(b));
  EXPECT_FALSE(a.isIdentical(TRecordSensor("GPS_External", "", "", "GPS", nullptr)));
  EXPECT_FALSE(a.isIdentical(TRecordSensor("GPS_external", "", "", "gps", nullptr)));
}

TEST(RecordSensorTest, CloneCopiesEverythingButTheName) {
  TRecordSensor sensor;
  sensor.readFromJSON(*parseJSON(kGPSText));
  sensor.setName("Probe");
  // The clone keeps id, texts and configuration, so its JSON matches, but its name is empty.
  std::unique_ptr<TRecordSensor> copy = sensor.clone();
  EXPECT_EQ(copy->asJSONString(), kGPSText);
  EXPECT_EQ(copy->name(), "");
  EXPECT_EQ(copy->sensorConfig(), sensor.sensorConfig());
  // Without the name the clone's label falls back to its class.
  EXPECT_EQ(copy->getLabel(), "GPS");
}

// getLabel returns the name when it is not empty, else the class ID, else "Unknown".
TEST(RecordSensorTest, LabelFallsBackToClassThenUnknown) {
  EXPECT_EQ(TRecordSensor("e", "Probe", "", "GPS", nullptr).getLabel(), "Probe");
  EXPECT_EQ(TRecordSensor("e", "", "", "GPS", nullptr).getLabel(), "GPS");
  EXPECT_EQ(TRecordSensor("e", "", "", "", nullptr).getLabel(), "Unknown");
}

}  // namespace
}  // namespace ostra
