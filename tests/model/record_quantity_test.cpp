/*
 * Checks TRecordQuantity: reading its members from JSON with defaults, writing them in a fixed
 * order, deriving a number pattern and a decimal count from the accuracy, recognising spectrum
 * quantities by sensor class and label, identity and copying. The pattern is what data items use
 * to write the quantity's values. Sensor and unit are linked by pointer and their ids are written
 * as sensor_id and unit_id, but reading those members links nothing.
 */
#include "model/record_quantity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "model/parse_json.h"
#include "util/error.h"

namespace ostra {
namespace {

TRecordSensor makeSensor(std::string eId, std::string classID) {
  return TRecordSensor(std::move(eId), "", "", std::move(classID), nullptr);
}

TEST(RecordQuantityTest, EmptyObjectReadsTheDefaults) {
  TRecordSensor sensor = makeSensor("S", "GPS");
  sensor.setId(0);
  TRecordUnit unit("u", "unit");
  unit.setId(1);
  TRecordQuantity quantity;
  // {} gives label Unknown, type number, the float range as limits, resolution 1e-7, accuracy 0.01
  // and synchronisation 0, and no id is written. Accuracy 0.01 derives the pattern 0.00 with two
  // decimals.
  ASSERT_TRUE(quantity.readFromJSON(*parseJSON("{}")));
  quantity.setSensor(&sensor);
  quantity.setQUnit(&unit);
  EXPECT_EQ(quantity.asJSONString(),
            R"({"measureLabel":"Unknown","measureDescriptor":"","sensor_id":0,"unit_id":1,)"
            R"("measureType":"number","measureLow":-3.40282346638529E38,)"
            R"("measureHigh":3.40282346638529E38,"measureResolution":1.0000000116861E-7,)"
            R"("measureAccuracy":0.00999999977648258,"synchronisation_method":0})");
  EXPECT_EQ(quantity.floatFormat(), "0.00");
  EXPECT_EQ(quantity.floatDecimals(), 2);
}

TEST(RecordQuantityTest, ReadsEveryMemberAndWritesThemInTableOrder) {
  TRecordQuantity quantity;
  ASSERT_TRUE(quantity.readFromJSON(*parseJSON(
      R"({"synchronisation_method":3,"measureAccuracy":"0.5","measureResolution":1,)"
      R"("measureHigh":4294967295,"measureLow":0,"measureType":"array","unit_id":9,)"
      R"("sensor_id":9,"measureDescriptor":"Counts","measureLabel":"Spectrum","id":12})")));
  // 3 reads as smLast. sensor_id 9 links no sensor, and without a linked sensor and unit neither
  // id is written. 4294967295 becomes the float 4294967296.
  EXPECT_EQ(quantity.synchronisationMethod(), TSynchronisationMethod::smLast);
  EXPECT_EQ(quantity.sensor(), nullptr);
  EXPECT_EQ(quantity.asJSONString(),
            R"({"id":12,"measureLabel":"Spectrum","measureDescriptor":"Counts",)"
            R"("measureType":"array","measureLow":0,"measureHigh":4294967296,)"
            R"("measureResolution":1,"measureAccuracy":0.5,"synchronisation_method":3})");
}

TEST(RecordQuantityTest, FloatFieldsUseTheGeneralNumberTextOfTheFloat) {
  struct Case {
    float value;
    const char* written;
  };
  // Floats are widened to double and written with 15 significant digits, without trailing zeros,
  // with an upper-case E exponent and no plus sign: 0.01f becomes 0.00999999977648258.
  const Case cases[] = {
      {0.5f, "0.5"},
      {123456.0f, "123456"},
      {1.0f, "1"},
      {0.0f, "0"},
      {0.01f, "0.00999999977648258"},
      {0.001f, "0.00100000004749745"},
      {0.0001f, "9.99999974737875E-5"},
      {1e16f, "1.00000002725642E16"},
      {-std::numeric_limits<float>::max(), "-3.40282346638529E38"},
  };
  for (const Case& c : cases) {
    TRecordQuantity quantity;
    quantity.setMinimum(c.value);
    const std::string text = quantity.asJSONString();
    EXPECT_NE(text.find(std::string("\"measureLow\":") + c.written + ","), std::string::npos)
        << text;
  }
}

TEST(RecordQuantityTest, AccuracyDerivesThePattern) {
  struct Case {
    float accuracy;
    const char* pattern;
  };
  // The decimals are minus the rounded base-10 logarithm of the accuracy, never below 0: 0.05
  // gives -1.301, rounded -1, so one decimal; 0.0015 gives -2.82, so three; 0.5 and above give
  // none, written 0. with nothing after the point. Zero, negative or NaN accuracy keeps two
  // decimals, and denorm_min, about 1.4e-45, gives 45.
  const Case cases[] = {
      {0.01f, "0.00"},       {0.001f, "0.000"}, {1e-7f, "0.0000000"}, {0.05f, "0.0"},
      {0.0015f, "0.000"},    {0.5f, "0."},      {1.0f, "0."},         {10.0f, "0."},
      {0.0f, "0.00"},        {-1.0f, "0.00"},   {std::nanf(""), "0.00"},
      // Either side of 10^-2.5, where the rounded logarithm changes.
      {0.0031622776f, "0.000"},  {0.0031622779f, "0.00"},
      {std::numeric_limits<float>::denorm_min(), "0.000000000000000000000000000000000000000000000"},
  };
  for (const Case& c : cases) {
    TRecordQuantity quantity;
    quantity.setAccuracy(c.accuracy);
    EXPECT_EQ(quantity.floatFormat(), c.pattern) << c.accuracy;
    const std::string pattern = c.pattern;
    // floatDecimals counts the digits after the point: the pattern's length less two for the
    // leading zero and the point.
    EXPECT_EQ(quantity.floatDecimals(), static_cast<int>(pattern.size()) - 2) << c.accuracy;
  }
}

TEST(RecordQuantityTest, ConstructorStoresAccuracyWithoutPattern) {
  TRecordSensor sensor = makeSensor("S", "GPS");
  TRecordUnit unit("m", "metre");
  TRecordQuantity quantity(&sensor, "Alt", "number", "Altitude", &unit, -10, 9000, 0.1f,
                           0.01f, TSynchronisationMethod::smClosest);
  // Accuracy given to the constructor is stored but derives no pattern: the pattern is empty and
  // the decimals -1, whereas setAccuracy and reading derive both.
  EXPECT_EQ(quantity.floatFormat(), "");
  EXPECT_EQ(quantity.floatDecimals(), -1);
  EXPECT_EQ(quantity.id(), -1);
  EXPECT_EQ(quantity.accuracy(), 0.01f);
  EXPECT_EQ(quantity.sensor(), &sensor);
  EXPECT_EQ(quantity.qUnit(), &unit);
}

TEST(RecordQuantityTest, ReadingErrorsPropagate) {
  // Each member must convert to its type: numeric strings count but 1,5 does not, accuracy must
  // fit a float, synchronisation_method must be a whole number from 0 to 255, and the text must be
  // an object.
  const char* cases[] = {
      R"({"id":"one"})",
      R"({"measureLabel":{"a":1}})",
      R"({"measureType":["number"]})",
      R"({"measureLow":"abc"})",
      R"({"measureLow":"1,5"})",
      R"({"measureHigh":[1]})",
      R"({"measureResolution":true})",
      R"({"measureAccuracy":{}})",
      R"({"measureAccuracy":1e39})",
      R"({"synchronisation_method":-1})",
      R"({"synchronisation_method":1.5})",
      R"({"synchronisation_method":256})",
      R"([{"measureLabel":"Lat"}])",
      R"(42)",
  };
  for (const char* text : cases) {
    TRecordQuantity quantity;
    EXPECT_THROW(quantity.readFromJSON(*parseJSON(text)), JsonConversionError) << text;
  }
}

TEST(RecordQuantityTest, SpectrumTestsCompareClassAndLabelExactly) {
  struct Case {
    const char* classID;
    const char* label;
    bool raw;
    bool stab;
  };
  // Raw needs class Spectrometer with label Spectrum and stab needs class Veltan with label
  // StabSpectrum, both matched exactly, case included; isSpectrum is true for either.
  const Case cases[] = {
      {"Spectrometer", "Spectrum", true, false},
      {"spectrometer", "Spectrum", false, false},
      {"Spectrometer", "StabSpectrum", false, false},
      {"Veltan", "StabSpectrum", false, true},
      {"Veltan", "Spectrum", false, false},
      {"Veltan", "stabspectrum", false, false},
  };
  for (const Case& c : cases) {
    TRecordSensor sensor = makeSensor("S", c.classID);
    TRecordQuantity quantity;
    quantity.setSensor(&sensor);
    quantity.setQLabel(c.label);
    EXPECT_EQ(quantity.isRawSpectrum(), c.raw) << c.classID << " " << c.label;
    EXPECT_EQ(quantity.isStabSpectrum(), c.stab) << c.classID << " " << c.label;
    EXPECT_EQ(quantity.isSpectrum(), c.raw || c.stab) << c.classID << " " << c.label;
  }
  TRecordQuantity withoutSensor;
  withoutSensor.setQLabel("Spectrum");
  // Without a sensor there is no class, so even the label Spectrum makes no spectrum.
  EXPECT_FALSE(withoutSensor.isSpectrum());
}

TEST(RecordQuantityTest, IdenticalBySensorRuleAndLabel) {
  TRecordSensor gps1 = makeSensor("GPS_external", "GPS");
  TRecordSensor gps2 = makeSensor("GPS_external", "GPS");
  gps2.setId(4);
  TRecordSensor other = makeSensor("GPS_internal", "GPS");
  TRecordQuantity lat1;
  lat1.setSensor(&gps1);
  lat1.setQLabel("Lat");
  TRecordQuantity lat2;
  lat2.setSensor(&gps2);
  lat2.setQLabel("Lat");
  lat2.setAccuracy(1);
  // The sensors match by their rule though their ids differ, and the different accuracy does not
  // count; sensor and label do.
  EXPECT_TRUE(lat1.isIdentical(lat2));

  lat2.setQLabel("lat");
  EXPECT_FALSE(lat1.isIdentical(lat2));
  lat2.setQLabel("Lat");
  lat2.setSensor(&other);
  EXPECT_FALSE(lat1.isIdentical(lat2));
  // A quantity without a sensor matches only another one without.
  lat2.setSensor(nullptr);
  EXPECT_FALSE(lat1.isIdentical(lat2));
  EXPECT_FALSE(lat2.isIdentical(lat1));
  lat1.setSensor(nullptr);
  EXPECT_TRUE(lat1.isIdentical(lat2));
}

TEST(RecordQuantityTest, CloneReadsItsOwnTextAndKeepsTheReferences) {
  TRecordSensor sensor = makeSensor("S", "GPS");
  TRecordUnit unit("deg", "degree");
  TRecordQuantity quantity;
  quantity.readFromJSON(*parseJSON(
      R"({"id":6,"measureLabel":"Lat","measureDescriptor":"say \"north\"","measureAccuracy":1e-7,)"
      R"("measureLow":-90,"measureHigh":90,"synchronisation_method":2})"));
  quantity.setSensor(&sensor);
  quantity.setQUnit(&unit);
  // clone reads the text the original writes, so the pattern is derived again from 1e-7 and the
  // escaped quotes in the descriptor come back; sensor and unit pointers are carried over.
  std::unique_ptr<TRecordQuantity> copy = quantity.clone();
  EXPECT_EQ(copy->asJSONString(), quantity.asJSONString());
  EXPECT_EQ(copy->floatFormat(), "0.0000000");
  EXPECT_EQ(copy->sensor(), &sensor);
  EXPECT_EQ(copy->qUnit(), &unit);
  EXPECT_EQ(copy->descriptor(), "say \"north\"");

  TRecordQuantity target;
  target.setQLabel("old");
  // copyTo overwrites the target's old label, so both write the same text.
  quantity.copyTo(target);
  EXPECT_EQ(target.asJSONString(), quantity.asJSONString());
}

}  // namespace
}  // namespace ostra
