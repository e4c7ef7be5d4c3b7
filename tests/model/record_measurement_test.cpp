/*
 * Checks TRecordMeasurement, which holds a time stamp in days, written as vT in milliseconds
 * counted from day 25569, and a list of data items it owns. Items are either objects pushed onto
 * data() or scalars held compactly through setScalars and addScalar. The compact form must write,
 * compare, copy, move, filter and remap exactly as the same items held as objects, and handing out
 * an item through getData turns the scalars into objects. The fixture links Lat (id 1, two
 * decimals) to a GPS sensor and Spectrum (id 2, no decimals) to a Spectrometer, and uses the sets
 * 0 and 1.
 */
#include "model/record_measurement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <iterator>
#include <memory>
#include <vector>

#include "model/parse_json.h"
#include "model/record_data_array.h"
#include "util/error.h"

namespace ostra {
namespace {

class RecordMeasurementTest : public ::testing::Test {
 protected:
  RecordMeasurementTest() {
    lat.setSensor(&gps);
    lat.setQLabel("Lat");
    lat.setId(1);
    lat.setAccuracy(0.01f);
    spectrum.setSensor(&spectrometer);
    spectrum.setQLabel("Spectrum");
    spectrum.setId(2);
    spectrum.setAccuracy(1);
    imported.setId(0);
    synchronised.setId(1);
  }

  // Appends an owned scalar item and returns a pointer to it, valid while the measurement keeps
  // the item.
  TRecordData* addScalar(TRecordMeasurement& m, TRecordQuantity* q, TRecordSet* s, double v) {
    m.data().push_back(std::make_unique<TRecordData>(q, s, v));
    return m.data().back().get();
  }

  // The same for an array of the given length with every element set to v.
  TRecordDataArray* addArray(TRecordMeasurement& m, TRecordQuantity* q, TRecordSet* s,
                             uint16_t length, double v) {
    auto item = std::make_unique<TRecordDataArray>(length, q, s, v);
    TRecordDataArray* raw = item.get();
    m.data().push_back(std::move(item));
    return raw;
  }

  TRecordSensor gps{"GPS_external", "", "", "GPS", nullptr};
  TRecordSensor spectrometer{"SPECTRO_2878", "", "", "Spectrometer", nullptr};
  TRecordQuantity lat;
  TRecordQuantity spectrum;
  TRecordSet imported;
  TRecordSet synchronised;
};

TEST_F(RecordMeasurementTest, NewMeasurementWritesIdZeroAndNoData) {
  TRecordMeasurement measurement;
  EXPECT_EQ(measurement.fileNr(), 0);
  // Time stamp 0 lies 25569 days before vT 0: -25569 × 86400000 = -2209161600000 ms. The default
  // constructor writes id 0, while the one taking a time stamp writes no id.
  EXPECT_EQ(measurement.asJSONString(), R"({"id":0,"vT":-2209161600000,"data":[]})");
  EXPECT_EQ(TRecordMeasurement(25569).asJSONString(), R"({"vT":0,"data":[]})");
}

TEST_F(RecordMeasurementTest, WritesItsItemsInOrder) {
  TRecordMeasurement measurement(43831.5);
  addScalar(measurement, &lat, &imported, 47.123456);
  addArray(measurement, &spectrum, &imported, 3, 2);
  addScalar(measurement, &lat, &synchronised, 47.1);
  // 43831.5 days is 18262.5 days after day 25569, or 1577880000000 ms. Items are written in the
  // order they were added, each with its own set, quantity and pattern.
  EXPECT_EQ(measurement.asJSONString(),
            R"({"vT":1577880000000,"data":[{"s":0,"q":1,"v":47.12},{"s":0,"q":2,"v":[2,2,2]},)"
            R"({"s":1,"q":1,"v":47.10}]})");
}

// Scalars held compactly are items like any other: every reading of the
// measurement gives what the same items pushed one by one give.
TEST_F(RecordMeasurementTest, CompactScalarsReadAsTheItemsTheyStandFor) {
  TRecordQuantity* const quantities[] = {&lat, &spectrum, &lat};
  const double values[] = {47.123456, 3, -0.004};
  TRecordMeasurement items(43831.5);
  for (size_t i = 0; i < 3; ++i) addScalar(items, quantities[i], &imported, values[i]);
  TRecordMeasurement compact(43831.5);
  // Three scalars of set imported held compactly, as twins of the three objects in items.
  compact.setScalars(&imported, quantities, values, 3);

  EXPECT_EQ(compact.itemCount(), 3u);
  EXPECT_EQ(compact.asJSONString(), items.asJSONString());
  EXPECT_EQ(compact.quantities(), items.quantities());
  EXPECT_TRUE(compact.hasQuantity(&spectrum));
  EXPECT_FALSE(compact.hasQuantity(nullptr));
  EXPECT_EQ(compact.clone()->asJSONString(), items.asJSONString());
  std::vector<double> visited;
  // forEachItem visits the compact scalars in order with their values.
  compact.forEachItem([&visited](const TRecordData& item) { visited.push_back(item.value()); });
  EXPECT_EQ(visited, std::vector<double>(std::begin(values), std::end(values)));
  // Compared item by item, whichever way each side holds them.
  EXPECT_TRUE(compact.isIdentical(items));
  EXPECT_TRUE(items.isIdentical(compact));

  // Keeping Lat drops the spectrum item and moving then writes s 1 for both; -0.004 at two
  // decimals is written 0.00.
  compact.retainItems([this](const TRecordData& item) { return item.quantity() == &lat; });
  compact.moveItemsToSet(&synchronised);
  EXPECT_EQ(compact.asJSONString(), R"({"vT":1577880000000,"data":[{"s":1,"q":1,"v":47.12},{"s":1,"q":1,"v":0.00}]})");
  // Handing out an item turns the scalars into items for good.
  TRecordData* first = compact.getData(&lat);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, compact.data()[0].get());
  EXPECT_EQ(compact.data().size(), 2u);
  EXPECT_TRUE(compact.isIdentical(*compact.clone()));
}

// Compact scalars change set, quantity and kind of holding as items would:
// each step gives the text of the same items held as objects.
TEST_F(RecordMeasurementTest, CompactScalarsChangeAsTheirItemsWould) {
  TRecordQuantity* const quantities[] = {&lat, &spectrum};
  const double values[] = {47.5, 3};
  TRecordMeasurement compact(43831.5);
  compact.setScalars(&imported, quantities, values, 2);
  // addScalar appends after the two scalars from setScalars.
  compact.addScalar(&imported, &lat, 1.25);
  TRecordMeasurement items(43831.5);
  addScalar(items, &lat, &imported, 47.5);
  addScalar(items, &spectrum, &imported, 3);
  addScalar(items, &lat, &imported, 1.25);
  EXPECT_EQ(compact.asJSONString(), items.asJSONString());

  // A scalar of another set follows the ones before it.
  compact.addScalar(&synchronised, &spectrum, 8);
  addScalar(items, &spectrum, &synchronised, 8);
  EXPECT_EQ(compact.asJSONString(), items.asJSONString());

  TRecordQuantity other;
  other.setId(7);
  const auto replace = [&](TRecordQuantity* quantity) { return quantity == &lat ? &other : quantity; };
  // Lat is remapped to a quantity with id 7 in both measurements, so both write q 7 where q 1 was.
  compact.replaceQuantities(replace);
  items.replaceQuantities(replace);
  EXPECT_EQ(compact.asJSONString(), items.asJSONString());

  // Moving to another set, to no set and to the set already held must each match items given that
  // set one by one.
  for (TRecordSet* set : {&synchronised, static_cast<TRecordSet*>(nullptr), &imported}) {
    TRecordMeasurement moved(43831.5);
    moved.setScalars(&imported, quantities, values, 2);
    moved.moveItemsToSet(set);
    TRecordMeasurement expected(43831.5);
    addScalar(expected, &lat, set, 47.5);
    addScalar(expected, &spectrum, set, 3);
    EXPECT_EQ(moved.quantities(), expected.quantities());
    EXPECT_TRUE(moved.isIdentical(expected));
    moved.forEachItem([set](const TRecordData& item) { EXPECT_EQ(item.dSet(), set); });
  }

  // Without a set there is no layout to share: the items are objects.
  TRecordMeasurement setless(43831.5);
  // With a null set, setScalars and addScalar still give three items, reachable through data() as
  // objects.
  setless.setScalars(nullptr, quantities, values, 2);
  setless.addScalar(nullptr, &lat, 1.25);
  ASSERT_EQ(setless.itemCount(), 3u);
  EXPECT_EQ(setless.data()[2]->value(), 1.25);
  EXPECT_EQ(setless.data()[1]->dSet(), nullptr);
}

// Once a set holds all the layouts it may, measurements of new layouts hold
// their scalars as objects, and read, move and change as before.
TEST_F(RecordMeasurementTest, ScalarsBeyondTheLayoutsOfASetAreObjects) {
  // 70 quantities give 4900 ordered pairs, each followed by Lat, so set imported is asked for many
  // distinct layouts; every measurement has a twin held as objects.
  std::vector<TRecordQuantity> quantities(70);
  for (size_t i = 0; i < quantities.size(); ++i) quantities[i].setId(static_cast<int32_t>(i));
  std::vector<std::unique_ptr<TRecordMeasurement>> compact;
  std::vector<std::unique_ptr<TRecordMeasurement>> items;
  for (size_t a = 0; a < quantities.size(); ++a) {
    for (size_t b = 0; b < quantities.size(); ++b) {
      TRecordQuantity* const pair[] = {&quantities[a], &quantities[b]};
      const double values[] = {static_cast<double>(a), b + 0.5};
      compact.push_back(std::make_unique<TRecordMeasurement>(43831.5));
      compact.back()->setScalars(&imported, pair, values, 2);
      compact.back()->addScalar(&imported, &lat, 1.25);
      TRecordMeasurement& twin = *items.emplace_back(std::make_unique<TRecordMeasurement>(43831.5));
      addScalar(twin, pair[0], &imported, values[0]);
      addScalar(twin, pair[1], &imported, values[1]);
      addScalar(twin, &lat, &imported, 1.25);
    }
  }
  const auto replace = [&](TRecordQuantity* quantity) { return quantity == &quantities[3] ? &spectrum : quantity; };
  const auto keep = [&](const TRecordData& item) { return item.quantity() != &quantities[5]; };
  // Each measurement must match its twin before and after moving to synchronised, remapping
  // quantity 3 to spectrum and dropping items of quantity 5.
  for (size_t i = 0; i < compact.size(); ++i) {
    ASSERT_EQ(compact[i]->asJSONString(), items[i]->asJSONString()) << i;
    compact[i]->moveItemsToSet(&synchronised);
    items[i]->moveItemsToSet(&synchronised);
    compact[i]->replaceQuantities(replace);
    items[i]->replaceQuantities(replace);
    compact[i]->retainItems(keep);
    items[i]->retainItems(keep);
    ASSERT_EQ(compact[i]->asJSONString(), items[i]->asJSONString()) << i;
  }
}

TEST_F(RecordMeasurementTest, VTReadsAsMillisecondsSince1970AndWritesBack) {
  struct Case {
    const char* text;
    double timestamp;
    const char* written;
  };
  // vT is read as milliseconds after day 25569, as a number or a numeric string: 1577836800000 ms
  // is 18262 days, giving 43831; -1 is one millisecond before day 25569; a missing vT gives 25569.
  // The written vT equals the one read.
  const Case cases[] = {
      {R"({"vT":1577836800000})", 43831.0, R"({"vT":1577836800000,"data":[]})"},
      {R"({"vT":"1577836800001","id":3})", 43831.0 + 1 / 86400000.0,
       R"({"id":3,"vT":1577836800001,"data":[]})"},
      {R"({"vT":-1})", 25569 - 1 / 86400000.0, R"({"vT":-1,"data":[]})"},
      {R"({})", 25569, R"({"vT":0,"data":[]})"},
  };
  for (const Case& c : cases) {
    TRecordMeasurement measurement;
    ASSERT_TRUE(measurement.readFromJSON(*parseJSON(c.text)));
    EXPECT_DOUBLE_EQ(measurement.timestamp(), c.timestamp) << c.text;
    EXPECT_EQ(measurement.asJSONString(), c.written);
  }
}

TEST_F(RecordMeasurementTest, VTRoundsHalfToEven) {
  // 2^-11 days are exactly 42187.5 ms.
  const double day = std::ldexp(1.0, -11);
  // Half milliseconds round to even: 42187.5 gives 42188, 126562.5 gives 126562 and -42187.5 gives
  // -42188.
  EXPECT_EQ(timestampToUnixMs(25569 + day), 42188);
  EXPECT_EQ(timestampToUnixMs(25569 + 3 * day), 126562);
  EXPECT_EQ(timestampToUnixMs(25569 - day), -42188);
}

TEST_F(RecordMeasurementTest, TimeStampsBeyondTheMillisecondRangeAreClamped) {
  // NaN gives 0, and values beyond the int64 range give its nearest end.
  EXPECT_EQ(timestampToUnixMs(std::nan("")), 0);
  EXPECT_EQ(timestampToUnixMs(1e300), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(timestampToUnixMs(-std::numeric_limits<double>::infinity()),
            std::numeric_limits<int64_t>::min());
  TRecordMeasurement measurement;
  // The largest int64 millisecond count is read and written back unchanged.
  ASSERT_TRUE(measurement.readFromJSON(*parseJSON(R"({"vT":9223372036854775807})")));
  EXPECT_EQ(measurement.asJSONString(), R"({"vT":9223372036854775807,"data":[]})");
}

TEST_F(RecordMeasurementTest, ReadingErrorsPropagate) {
  // vT must be a whole number within int64, as a number or a digit string: null, 1.5, 1e3 though
  // its value is whole, non-numeric strings, arrays, objects and 2^63 all fail, and so do a
  // boolean id and texts that are not objects.
  const char* cases[] = {
      R"({"vT":null})", R"({"vT":1.5})",   R"({"vT":"x"})",  R"({"vT":[1]})",
      R"({"vT":{}})",   R"({"vT":1e3})",   R"({"id":true})", R"({"vT":9223372036854775808})",
      R"([{"vT":1}])",  R"("vT")",
  };
  for (const char* text : cases) {
    TRecordMeasurement measurement;
    EXPECT_THROW(measurement.readFromJSON(*parseJSON(text)), JsonConversionError) << text;
  }
}

TEST_F(RecordMeasurementTest, ReadingFreesTheItemsAndReadsNone) {
  TRecordMeasurement measurement;
  addScalar(measurement, &lat, &imported, 1);
  addArray(measurement, &spectrum, &imported, 4, 1);
  // Reading frees both existing items and takes none from data.
  ASSERT_TRUE(measurement.readFromJSON(
      *parseJSON(R"({"vT":0,"data":[{"s":0,"q":1,"v":2}]})")));
  EXPECT_TRUE(measurement.data().empty());
}

TEST_F(RecordMeasurementTest, LookupsByQuantityAndSet) {
  TRecordMeasurement measurement(1);
  TRecordData* latImported = addScalar(measurement, &lat, &imported, 1);
  TRecordDataArray* spectrumItem = addArray(measurement, &spectrum, &imported, 2, 1);
  TRecordData* latSynchronised = addScalar(measurement, &lat, &synchronised, 2);
  TRecordQuantity unused;

  // Without a set getData gives the first item of the quantity, with a set the item matching both,
  // and null when none matches.
  EXPECT_EQ(measurement.getData(&lat), latImported);
  EXPECT_EQ(measurement.getData(&lat, &synchronised), latSynchronised);
  EXPECT_EQ(measurement.getData(&spectrum, &synchronised), nullptr);
  EXPECT_EQ(measurement.getData(&unused), nullptr);
  EXPECT_EQ(measurement.getAllData(&lat), (std::vector<TRecordData*>{latImported, latSynchronised}));
  EXPECT_EQ(measurement.getAllData(&lat, &imported), std::vector<TRecordData*>{latImported});
  EXPECT_TRUE(measurement.getAllData(&unused).empty());
  // quantities() lists each item's quantity in item order, repeats included.
  EXPECT_EQ(measurement.quantities(), (std::vector<TRecordQuantity*>{&lat, &spectrum, &lat}));
  EXPECT_TRUE(measurement.hasQuantity(&spectrum));
  EXPECT_FALSE(measurement.hasQuantity(&unused));

  // spectrum belongs to a Spectrometer and is labelled Spectrum, so it is the raw spectrum.
  EXPECT_TRUE(measurement.hasRawSpectrumQuantity());
  EXPECT_EQ(measurement.getRawSpectrumData(), spectrumItem);
  EXPECT_EQ(measurement.getRawSpectrumQuantity(), &spectrum);
}

TEST_F(RecordMeasurementTest, RawSpectrumLookupsSkipOtherQuantitiesAndMissingOnes) {
  TRecordMeasurement measurement(1);
  // An item without a quantity and a Lat item give no raw spectrum, so all three lookups report
  // none.
  addScalar(measurement, nullptr, &imported, 1);
  addScalar(measurement, &lat, &imported, 1);
  EXPECT_FALSE(measurement.hasRawSpectrumQuantity());
  EXPECT_EQ(measurement.getRawSpectrumData(), nullptr);
  EXPECT_EQ(measurement.getRawSpectrumQuantity(), nullptr);
}

TEST_F(RecordMeasurementTest, CloneCopiesEveryItemByItsOwnClass) {
  TRecordMeasurement measurement(44000.25);
  measurement.setId(5);
  measurement.setFileNr(2);
  addScalar(measurement, &lat, &imported, 47.5);
  addArray(measurement, &spectrum, &imported, 3, 7);

  // The clone copies the time stamp and the items, but its id and file number are -1 and 0; each
  // item is a new object of the item's own class.
  std::unique_ptr<TRecordMeasurement> copy = measurement.clone();
  EXPECT_EQ(copy->id(), -1);
  EXPECT_EQ(copy->fileNr(), 0);
  ASSERT_EQ(copy->data().size(), 2u);
  EXPECT_NE(copy->data()[0].get(), measurement.data()[0].get());
  EXPECT_NE(dynamic_cast<TRecordDataArray*>(copy->data()[1].get()), nullptr);
  EXPECT_TRUE(copy->isIdentical(measurement));
  measurement.setId(-1);
  // With the original's id set to -1 as well, both texts are equal.
  EXPECT_EQ(copy->asJSONString(), measurement.asJSONString());
}

TEST_F(RecordMeasurementTest, IdenticalComparesTimeStampsAndItemsByTheirClassRule) {
  TRecordMeasurement a(1);
  addScalar(a, &lat, &imported, 1);
  addArray(a, &spectrum, &imported, 2, 3);
  std::unique_ptr<TRecordMeasurement> b = a.clone();
  EXPECT_TRUE(a.isIdentical(*b));

  // Changing one array element of the clone is enough to differ.
  static_cast<TRecordDataArray&>(*b->data()[1]).setValue(1, 4);
  EXPECT_FALSE(a.isIdentical(*b));

  std::unique_ptr<TRecordMeasurement> later = a.clone();
  later->setTimestamp(1.5);
  EXPECT_FALSE(a.isIdentical(*later));

  std::unique_ptr<TRecordMeasurement> shorter = a.clone();
  shorter->data().pop_back();
  EXPECT_FALSE(a.isIdentical(*shorter));

  // An array item whose scalar value matches is still no scalar item.
  TRecordMeasurement scalar(1);
  addScalar(scalar, &lat, &imported, 0);
  TRecordMeasurement array(1);
  addArray(array, &lat, &imported, 0, 0);
  EXPECT_FALSE(scalar.isIdentical(array));
  EXPECT_FALSE(array.isIdentical(scalar));
}

TEST_F(RecordMeasurementTest, WithdrawnOperationsRaiseTheirMessages) {
  TRecordMeasurement measurement(1);
  addScalar(measurement, &lat, &imported, 1);
  try {
    // Both withdrawn lookups raise an OstraError naming the method to use instead.
    measurement.filterDataByQuantityAndSet(&lat, &imported);
    ADD_FAILURE();
  } catch (const OstraError& e) {
    EXPECT_STREQ(e.what(), "Deprecated, use TRecordMeasurement.getAllData instead.");
  }
  try {
    measurement.getDataByQuantityAndSet(&lat, &imported);
    ADD_FAILURE();
  } catch (const OstraError& e) {
    EXPECT_STREQ(e.what(), "Deprecated, use TRecordMeasurement.getData instead.");
  }
}

}  // namespace
}  // namespace ostra
