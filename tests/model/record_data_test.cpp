/*
 * Checks how TRecordData scalars and TRecordDataArray arrays write, read, compare, copy and
 * combine their values. The fixture links a quantity with id 3 to sensor 0, and items use set 0,
 * so written texts carry "s":0 and "q":3. The quantity's accuracy decides how many decimals each
 * value is written with. A second quantity on the same sensor differs only by its label and serves
 * as the foreign quantity in comparisons, sums and averages. Reading tests parse their input with
 * parseJSON and expect failures as JsonConversionError or JsonNotFoundError.
 */
#include "model/record_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/parse_json.h"
#include "model/record_data_array.h"
#include "util/error.h"

namespace ostra {
namespace {

// A quantity with id 3 whose pattern has the given decimals.
class RecordDataTest : public ::testing::Test {
 protected:
  RecordDataTest() {
    sensor.setId(0);
    quantity.setSensor(&sensor);
    quantity.setId(3);
    // Accuracy 0.01 gives the pattern 0.00, so unless a test changes it values are written with
    // two decimals, as 7.00 and 1.50 below.
    quantity.setAccuracy(0.01f);
    other.setSensor(&sensor);
    other.setQLabel("other");
    set.setId(0);
  }

  TRecordSensor sensor{"S", "", "", "GPS", nullptr};
  TRecordQuantity quantity;
  // Same sensor but label other, so it is not identical to quantity; items of it make sums and
  // averages fail.
  TRecordQuantity other;
  TRecordSet set;
};

TEST_F(RecordDataTest, ScalarValueIsWrittenWithTheQuantityPattern) {
  struct Case {
    float accuracy;
    double value;
    const char* written;
  };
  // Half-way values round away from zero: 2.5 and -2.5 at accuracy 1 give 3 and -3, and 0.25 at
  // accuracy 0.05 (pattern 0.0) gives 0.3. Accuracy 1e-7 keeps seven decimals even for a whole
  // number.
  const Case cases[] = {
      {0.01f, 1.2345, R"({"s":0,"q":3,"v":1.23})"},
      {1.0f, 1.2345, R"({"s":0,"q":3,"v":1})"},
      {1.0f, 2.5, R"({"s":0,"q":3,"v":3})"},
      {1.0f, -2.5, R"({"s":0,"q":3,"v":-3})"},
      {0.05f, 0.25, R"({"s":0,"q":3,"v":0.3})"},
      {1e-7f, 3, R"({"s":0,"q":3,"v":3.0000000})"},
  };
  for (const Case& c : cases) {
    // The pattern follows each setAccuracy call, so one quantity serves every case.
    quantity.setAccuracy(c.accuracy);
    TRecordData data(&quantity, &set, c.value);
    EXPECT_EQ(data.asJSONString(), c.written);
  }
}

TEST_F(RecordDataTest, IdAndSetAreWrittenOnlyWhenPresent) {
  // A null set and the unset id leave "s" and "id" out of the text; once a set is linked its id is
  // written even when it is -1.
  TRecordData data(&quantity, nullptr, 7);
  EXPECT_EQ(data.asJSONString(), R"({"q":3,"v":7.00})");
  data.setId(1);
  data.setDSet(&set);
  set.setId(-1);
  EXPECT_EQ(data.asJSONString(), R"({"id":1,"s":-1,"q":3,"v":7.00})");
}

TEST_F(RecordDataTest, WithoutQuantityTheValueUsesTheGeneralNumberText) {
  // Without a quantity there is no pattern: 0.125 is written with as many digits as it needs, and
  // so are array elements.
  EXPECT_EQ(TRecordData(0.125).asJSONString(), R"({"v":0.125})");
  TRecordDataArray array(2, 0.5);
  EXPECT_EQ(array.asJSONString(), R"({"v":[0.5,0.5]})");
}

TEST_F(RecordDataTest, ArrayValuesAreWrittenWithThePattern) {
  quantity.setAccuracy(0.05f);
  // Accuracy 0.05 gives one decimal, so the untouched third element is written 0.0. value() stays
  // at the constructor's 0 though element 0 is now 1, and a zero-length array writes [].
  TRecordDataArray array(3, &quantity, &set, 0);
  array.setValue(0, 1);
  array.setValue(1, 2.5f);
  EXPECT_EQ(array.asJSONString(), R"({"s":0,"q":3,"v":[1.0,2.5,0.0]})");
  EXPECT_EQ(array.value(), 0);
  EXPECT_EQ(TRecordDataArray(0, &quantity, &set, 1).valueToJSON(), "[]");
}

TEST_F(RecordDataTest, ScalarValueIsReadFromVOrElseValue) {
  struct Case {
    const char* text;
    double value;
  };
  // v is read first, and a string holding a number counts; a non-numeric string, an array or null
  // falls back to value. With neither usable, as with an object or no member at all, the value
  // becomes 0, and no id is read, so id() is -1.
  const Case cases[] = {
      {R"({"v":7})", 7},
      {R"({"value":7})", 7},
      {R"({"v":"x","value":7})", 7},
      {R"({"v":"2.5","value":7})", 2.5},
      {R"({"v":[1],"value":7})", 7},
      {R"({"v":null,"value":7})", 7},
      {R"({"v":{}})", 0},
      {R"({})", 0},
  };
  for (const Case& c : cases) {
    TRecordData data(99);
    ASSERT_TRUE(data.readFromJSON(*parseJSON(c.text)));
    EXPECT_EQ(data.value(), c.value) << c.text;
    EXPECT_EQ(data.id(), -1);
  }
}

TEST_F(RecordDataTest, ScalarReadingErrorsPropagate) {
  // These throw: neither v nor value numeric, value an array, a non-numeric id, and texts that are
  // not objects.
  const char* cases[] = {R"({"v":"x","value":"y"})", R"({"value":[]})", R"({"id":"a","v":1})",
                         R"([1])", R"(1)"};
  for (const char* text : cases) {
    TRecordData data;
    EXPECT_THROW(data.readFromJSON(*parseJSON(text)), JsonConversionError) << text;
  }
}

TEST_F(RecordDataTest, ArrayIsReadFromV) {
  TRecordDataArray array(5, 9);
  // Elements may be numbers or numeric strings; the array takes the read length, 3 here rather
  // than the 5 it had, and an empty v gives length 0.
  ASSERT_TRUE(array.readFromJSON(*parseJSON(R"({"id":4,"v":[1,"2.5",-3e2]})")));
  EXPECT_EQ(array.id(), 4);
  ASSERT_EQ(array.arrayLength(), 3);
  EXPECT_EQ(array.getValue(0), 1.0f);
  EXPECT_EQ(array.getValue(1), 2.5f);
  EXPECT_EQ(array.getValue(2), -300.0f);
  ASSERT_TRUE(array.readFromJSON(*parseJSON(R"({"v":[]})")));
  EXPECT_EQ(array.arrayLength(), 0);
}

TEST_F(RecordDataTest, ArrayReadingErrorsPropagate) {
  // Arrays read only v, so a text holding just value lacks the member and raises
  // JsonNotFoundError.
  EXPECT_THROW(TRecordDataArray().readFromJSON(*parseJSON(R"({"value":[1]})")),
               JsonNotFoundError);
  // v must itself be an array, and each element a number or numeric string within float range
  // (1e39 is not).
  const char* cases[] = {
      R"({"v":1})",       R"({"v":"[1]"})",      R"({"v":{"0":1}})", R"({"v":null})",
      R"({"v":[1,"x"]})", R"({"v":[[1]]})",      R"({"v":[null]})",  R"({"v":[1e39]})",
      R"({"v":[true]})",  R"([{"v":[1]}])",
  };
  for (const char* text : cases) {
    TRecordDataArray array;
    EXPECT_THROW(array.readFromJSON(*parseJSON(text)), JsonConversionError) << text;
  }
  // The parser refuses such a text; a value built in memory meets the record's own check.
  json::Document longArray(rapidjson::kObjectType);
  json::Value values(rapidjson::kArrayType);
  // 65536 elements is one more than the largest length, 65535, that setValue reaches below.
  for (int i = 0; i < 65536; ++i) values.PushBack(0, longArray.GetAllocator());
  longArray.AddMember("v", values, longArray.GetAllocator());
  TRecordDataArray array;
  EXPECT_THROW(array.readFromJSON(longArray), JsonConversionError);
}

TEST_F(RecordDataTest, SetValueGrowsTheArrayWithZeros) {
  TRecordDataArray array(2, 1.5);
  // Index 5 grows the length to 6, and the new slots 2 to 4 are zero.
  array.setValue(5, 7);
  ASSERT_EQ(array.arrayLength(), 6);
  const float expected[] = {1.5f, 1.5f, 0, 0, 0, 7};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(array.getValue(i), expected[i]) << i;

  // Shrinking to 1 drops elements, so growing back to 3 zero-fills index 1 rather than bringing
  // back 1.5.
  array.setArrayLength(1);
  array.setArrayLength(3);
  EXPECT_EQ(array.getValue(0), 1.5f);
  EXPECT_EQ(array.getValue(1), 0);

  array.setValue(65534, 1);
  EXPECT_EQ(array.arrayLength(), 65535);
}

TEST_F(RecordDataTest, IndexesOutsideTheArrayRaise) {
  TRecordDataArray array(2, 0);
  // getValue checks both ends: 2 equals the length, -1 is negative and 65535 is beyond it.
  for (int index : {2, -1, 65535}) {
    try {
      array.getValue(index);
      ADD_FAILURE() << index;
    } catch (const OstraError& e) {
      EXPECT_STREQ(e.what(), "Index out of bounds in TRecordDataArray.getValue.");
    }
  }
  // setValue grows for any index up to 65534, giving the largest length 65535; 65535 and beyond,
  // or a negative index, throw and leave the length at 2.
  for (int index : {-1, 65535, 100000}) {
    EXPECT_THROW(array.setValue(index, 1), OstraError) << index;
  }
  EXPECT_EQ(array.arrayLength(), 2);
}

TEST_F(RecordDataTest, CopyValuesAndCloneCopyLengthAndValues) {
  TRecordDataArray array(3, &quantity, &set, 2);
  array.setValue(1, -4);
  array.setId(6);
  TRecordDataArray target(7, 1);
  // copyValues sets the target's length too: its 7 elements become the source's 3.
  array.copyValues(target);
  EXPECT_EQ(target.valueToJSON(), "[2,-4,2]");

  // A clone keeps the quantity and set pointers and the values, but its id is -1, not the source's
  // 6.
  std::unique_ptr<TRecordData> copy = array.clone();
  auto* arrayCopy = dynamic_cast<TRecordDataArray*>(copy.get());
  ASSERT_NE(arrayCopy, nullptr);
  EXPECT_EQ(arrayCopy->id(), -1);
  EXPECT_EQ(arrayCopy->quantity(), &quantity);
  EXPECT_EQ(arrayCopy->dSet(), &set);
  EXPECT_TRUE(arrayCopy->isIdentical(array));

  TRecordData scalar(&quantity, &set, 1.5);
  scalar.setId(2);
  std::unique_ptr<TRecordData> scalarCopy = scalar.clone();
  // A scalar clones to a scalar, keeping quantity, set and value but not id 2, which the text
  // therefore omits.
  EXPECT_EQ(dynamic_cast<TRecordDataArray*>(scalarCopy.get()), nullptr);
  EXPECT_EQ(scalarCopy->asJSONString(), R"({"s":0,"q":3,"v":1.50})");
}

TEST_F(RecordDataTest, IdenticalBySetQuantityAndValues) {
  // sameSet and sameQuantity are other objects with other ids, yet they match, so the set and the
  // quantity are compared by their own rules, not by address.
  TRecordSet sameSet("", "", nullptr, false, false, false);
  sameSet.setId(8);
  TRecordQuantity sameQuantity;
  sameQuantity.setSensor(&sensor);
  TRecordData a(&quantity, &set, 1.5);
  EXPECT_TRUE(a.isIdentical(TRecordData(&sameQuantity, &sameSet, 1.5)));
  // Values must match exactly; 1.5000001 is enough to differ.
  EXPECT_FALSE(a.isIdentical(TRecordData(&quantity, &set, 1.5000001)));
  EXPECT_FALSE(a.isIdentical(TRecordData(&other, &set, 1.5)));
  // A missing set does not match a present one.
  EXPECT_FALSE(a.isIdentical(TRecordData(&quantity, nullptr, 1.5)));
  // Through the base type the JSON texts count, and the ids differ.
  EXPECT_FALSE(static_cast<const TRecordGeneric&>(a).isIdentical(
      TRecordData(&sameQuantity, &sameSet, 1.5)));

  TRecordDataArray x(2, &quantity, &set, 1);
  TRecordDataArray y(2, &quantity, &set, 1);
  EXPECT_TRUE(x.isIdentical(y));
  y.setValue(1, 2);
  EXPECT_FALSE(x.isIdentical(y));
  // Arrays compare element by element and by length: one extra element makes them differ.
  EXPECT_FALSE(x.isIdentical(TRecordDataArray(3, &quantity, &set, 1)));
}

TEST_F(RecordDataTest, ScalarSumAndAverage) {
  TRecordData a(&quantity, &set, 1);
  TRecordData b(&quantity, nullptr, 2.5);
  TRecordData foreign(&other, &set, 10);
  TRecordData target(&quantity, &set, 99);

  // b has no set and still counts, while a foreign quantity below fails; 1 + 2.5 gives 3.5 and the
  // average 1.75.
  EXPECT_TRUE(target.setValueAsSum({&a, &b}));
  EXPECT_EQ(target.value(), 3.5);
  EXPECT_TRUE(target.setValueAsAverage({&a, &b}));
  EXPECT_EQ(target.value(), 1.75);

  target.setValue(99);
  // One foreign quantity makes the whole list fail and the value stays 99. An empty list has no
  // average and fails, but its sum is 0.
  EXPECT_FALSE(target.setValueAsSum({&a, &foreign}));
  EXPECT_FALSE(target.setValueAsAverage({&a, &foreign}));
  EXPECT_FALSE(target.setValueAsAverage({}));
  EXPECT_EQ(target.value(), 99);
  EXPECT_TRUE(target.setValueAsSum({}));
  EXPECT_EQ(target.value(), 0);
}

TEST_F(RecordDataTest, ArraySumAndAverageWorkValueByValue) {
  TRecordDataArray a(3, &quantity, &set, 1);
  TRecordDataArray b(3, &quantity, &set, 0);
  b.setValue(0, 16777216);
  b.setValue(2, 2);
  TRecordDataArray c(3, &quantity, &set, 0);
  c.setValue(0, 1);
  TRecordDataArray target(3, &quantity, &set, 5);

  // 1 + 2^24 + 1 summed in 32-bit floats would lose both ones.
  EXPECT_TRUE(target.setValueAsSum({&a, &b, &c}));
  // Summed element by element: 1 + 16777216 + 1 = 16777218, 1 + 0 + 0 = 1 and 1 + 2 + 0 = 3. The
  // average of a and c is 1, 0.5 and 0.5.
  EXPECT_EQ(target.valueToJSON(), "[16777218.00,1.00,3.00]");
  EXPECT_TRUE(target.setValueAsAverage({&a, &c}));
  EXPECT_EQ(target.valueToJSON(), "[1.00,0.50,0.50]");

  TRecordDataArray shorter(2, &quantity, &set, 1);
  TRecordDataArray foreign(3, &other, &set, 1);
  // A length other than the target's, or a foreign quantity, fails and leaves the target's values
  // as they were.
  EXPECT_FALSE(target.setValueAsSum({&a, &shorter}));
  EXPECT_FALSE(target.setValueAsAverage({&foreign}));
  EXPECT_FALSE(target.setValueAsAverage({}));
  EXPECT_EQ(target.valueToJSON(), "[1.00,0.50,0.50]");
  EXPECT_TRUE(target.setValueAsSum({}));
  EXPECT_EQ(target.valueToJSON(), "[0.00,0.00,0.00]");
}

}  // namespace
}  // namespace ostra
