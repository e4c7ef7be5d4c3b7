/*
 * Checks TVeltanProject. It owns lists of sets, sensors, quantities, units and measurements,
 * together with a system record, DCF strings and a value arena. The fixture adds records straight
 * to those lists. The tests then exercise lookups that return the last match or create one,
 * reIndex numbering, sorting measurements by timestamp, deleting data by set, withdrawn lookup
 * names that throw, and joining projects read from small files into one. Label and identifier
 * lookups shown here are case sensitive, while DCF duplicate checks ignore case.
 */
#include "model/veltan_project.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "model/record_data_array.h"
#include "util/error.h"

namespace ostra {
namespace {

// Each helper adds a record directly and returns the stored pointer, so tests can compare it with
// what the project's lookups return.
class VeltanProjectTest : public ::testing::Test {
 protected:
  TRecordSensor* addSensor(std::string eId, std::string classID) {
    // The sensor gets only an eID and a class, with the other texts empty and no configuration,
    // and the project takes ownership.
    project.addSensor(
        std::make_unique<TRecordSensor>(std::move(eId), "", "", std::move(classID), nullptr));
    return project.sensors().back().get();
  }

  TRecordQuantity* addQuantity(TRecordSensor* sensor, std::string label) {
    auto quantity = std::make_unique<TRecordQuantity>();
    quantity->setSensor(sensor);
    quantity->setQLabel(std::move(label));
    project.addQuantity(std::move(quantity));
    return project.quantities().back().get();
  }

  TRecordMeasurement* addMeasurement(TDateTime timestamp) {
    // Measurements are pushed onto the list returned by measurements(), bypassing addMeasurement.
    project.measurements().push_back(std::make_unique<TRecordMeasurement>(timestamp));
    return project.measurements().back().get();
  }

  // Snapshot of the measurement pointers in list order, for comparison after sorting.
  std::vector<TRecordMeasurement*> measurementOrder() const {
    std::vector<TRecordMeasurement*> order;
    for (const auto& m : project.measurements()) order.push_back(m.get());
    return order;
  }

  TVeltanProject project;
};

// What a system record with all five texts empty writes; a new project holds such a record.
constexpr char kEmptySystem[] =
    R"({"Hostname":"","DorvakID":"","objectVersion":"","CarrierVersion":"","PSUVersion":""})";

TEST_F(VeltanProjectTest, ClearLeavesAnEmptyProjectButKeepsFileDateAndVersion) {
  EXPECT_EQ(project.system().asJSONString(), kEmptySystem);
  project.setSystem(std::make_unique<TRecordSystem>("h", "d", "1", "c", "p"));
  project.addDCFString("dcf", false);
  project.getSet("Imported data.", true);
  TRecordSensor* sensor = project.getSensor("GPS_external", true);
  project.getQuantity(sensor, "Lat", true);
  project.getUnit("deg", "degree", true);
  addMeasurement(1)->data().push_back(std::make_unique<TRecordData>(1.0));
  project.setFileDate(44000);
  project.setFileVersion("1.0");

  // clear empties every list and resets the system record. The file date and version set before it
  // remain.
  project.clear();
  EXPECT_EQ(project.system().asJSONString(), kEmptySystem);
  EXPECT_TRUE(project.DCFStrings().empty());
  EXPECT_TRUE(project.sets().empty());
  EXPECT_TRUE(project.sensors().empty());
  EXPECT_TRUE(project.quantities().empty());
  EXPECT_TRUE(project.units().empty());
  EXPECT_TRUE(project.measurements().empty());
  EXPECT_EQ(project.fileDate(), 44000);
  EXPECT_EQ(project.fileVersion(), "1.0");

  // Setting a null system also leaves an empty system in place, so system() can still be called.
  project.setSystem(nullptr);
  EXPECT_EQ(project.system().asJSONString(), kEmptySystem);
}

TEST_F(VeltanProjectTest, DCFStringDuplicatesAreFoundRegardlessOfCase) {
  project.addDCFString("Calibration ABC", false);
  // With false, a string equal apart from case to a stored one is skipped. With true it is added
  // anyway. "calibration abd" differs by a letter, so it is added.
  project.addDCFString("calibration abc", false);
  EXPECT_EQ(project.DCFStrings(), std::vector<std::string>{"Calibration ABC"});
  project.addDCFString("calibration abc", true);
  project.addDCFString("calibration abd", false);
  EXPECT_EQ(project.DCFStrings(), (std::vector<std::string>{"Calibration ABC", "calibration abc",
                                                            "calibration abd"}));
}

TEST_F(VeltanProjectTest, SensorLookupsFindTheLastMatchOrCreate) {
  TRecordSensor* first = addSensor("GPS_external", "GPS");
  TRecordSensor* second = addSensor("GPS_external", "GPS");
  // Both sensors share an eID and an id, and lookups by either return the later one.
  first->setId(4);
  second->setId(4);
  EXPECT_EQ(project.getSensor("GPS_external", false), second);
  EXPECT_EQ(project.getSensor(4), second);
  // eID lookups are case sensitive, and a missing id gives null without creating anything.
  EXPECT_EQ(project.getSensor("gps_external", false), nullptr);
  EXPECT_EQ(project.getSensor(5), nullptr);
  EXPECT_EQ(project.sensors().size(), 2u);

  // With create true, an unknown eID adds a sensor at the end with id -1 and only its eID set. A
  // second call finds it instead of adding another.
  TRecordSensor* created = project.getSensor("SPECTRO_2878", true);
  ASSERT_EQ(project.sensors().size(), 3u);
  EXPECT_EQ(project.sensors().back().get(), created);
  EXPECT_EQ(created->id(), -1);
  // The created sensor has no configuration. Its text is empty, and its JSON writes null.
  EXPECT_EQ(created->sensorConfig(), "");
  EXPECT_EQ(created->asJSONString(),
            R"({"classID":"","eID":"SPECTRO_2878","objectVersion":"","sensorConfig":null})");
  EXPECT_EQ(project.getSensor("SPECTRO_2878", true), created);
}

TEST_F(VeltanProjectTest, QuantityLookupsUseTheSensorRule) {
  TRecordSensor* gps = addSensor("GPS_external", "GPS");
  TRecordQuantity* lat = addQuantity(gps, "Lat");
  lat->setId(7);
  // A separate sensor with the same eID and class finds the project's quantity, so the sensor is
  // matched by identity, not by pointer.
  TRecordSensor lookalike("GPS_external", "", "", "GPS", nullptr);
  EXPECT_EQ(project.getQuantity(&lookalike, "Lat", false), lat);
  EXPECT_EQ(project.getQuantity("GPS_external", "Lat", false), lat);
  EXPECT_EQ(project.getQuantity(7), lat);
  // The label is case sensitive, and a sensor of another class does not match.
  EXPECT_EQ(project.getQuantity(gps, "lat", false), nullptr);
  TRecordSensor otherClass("GPS_external", "", "", "External", nullptr);
  EXPECT_EQ(project.getQuantity(&otherClass, "Lat", false), nullptr);

  // A later quantity on a second matching sensor is returned, as the last match wins.
  TRecordQuantity* later = addQuantity(addSensor("GPS_external", "GPS"), "Lat");
  EXPECT_EQ(project.getQuantity(gps, "Lat", false), later);
  EXPECT_EQ(project.quantities().size(), 2u);
}

TEST_F(VeltanProjectTest, QuantityCreation) {
  TRecordSensor* gps = addSensor("GPS_external", "GPS");
  // A created quantity points at the given sensor and starts with id -1, an empty float format and
  // no unit.
  TRecordQuantity* alt = project.getQuantity(gps, "Alt", true);
  ASSERT_EQ(project.quantities().size(), 1u);
  EXPECT_EQ(alt->sensor(), gps);
  EXPECT_EQ(alt->qLabel(), "Alt");
  EXPECT_EQ(alt->id(), -1);
  EXPECT_EQ(alt->floatFormat(), "");
  EXPECT_EQ(alt->qUnit(), nullptr);
  EXPECT_EQ(project.getQuantity("GPS_external", "Alt", true), alt);
  // Lon is created on the existing sensor found by its eID.
  EXPECT_EQ(project.getQuantity("GPS_external", "Lon", true)->qLabel(), "Lon");

  // Without a sensor of that identifier nothing is created.
  EXPECT_EQ(project.getQuantity("GPS_internal", "Lat", true), nullptr);
  // Only Alt and Lon exist, and no sensor was added for the unknown eID.
  EXPECT_EQ(project.quantities().size(), 2u);
  EXPECT_EQ(project.sensors().size(), 1u);
}

TEST_F(VeltanProjectTest, SetAndUnitLookups) {
  // The description passed when creating is not stored. The set has an empty description and id 0
  // from its constructor.
  TRecordSet* imported = project.getSet("Imported data.", "ignored", true);
  ASSERT_EQ(project.sets().size(), 1u);
  EXPECT_EQ(imported->id(), 0);
  EXPECT_EQ(imported->description(), "");
  EXPECT_EQ(imported->sLabel(), "Imported data.");
  EXPECT_EQ(project.getSet("Imported data.", false), imported);
  EXPECT_EQ(project.getSet("imported data.", false), nullptr);
  // A lookup by label and description still finds the set whatever description is asked for.
  EXPECT_EQ(project.getSet("Imported data.", "other", false), imported);

  // Units match both labels case sensitively. A created unit starts with id -1 and is found by id
  // once one is set.
  TRecordUnit* degree = project.getUnit("deg", "degree", true);
  EXPECT_EQ(degree->id(), -1);
  EXPECT_EQ(project.getUnit("deg", "degree", true), degree);
  EXPECT_EQ(project.getUnit("deg", "Degree", false), nullptr);
  degree->setId(2);
  EXPECT_EQ(project.getUnit(2), degree);
  EXPECT_EQ(project.getUnit(3), nullptr);
  EXPECT_EQ(project.units().size(), 1u);
}

TEST_F(VeltanProjectTest, QuantityListsReferToTheProjectsQuantities) {
  TRecordSensor* gps = addSensor("GPS_external", "GPS");
  TRecordSensor* gps2 = addSensor("GPS_internal", "GPS");
  TRecordSensor* spectro = addSensor("SPECTRO_2878", "Spectrometer");
  TRecordSensor* veltan = addSensor("STABSPECTRO", "Veltan");
  TRecordQuantity* date = addQuantity(gps, "Date");
  TRecordQuantity* lat = addQuantity(gps, "Lat");
  TRecordQuantity* date2 = addQuantity(gps2, "Date");
  TRecordQuantity* raw = addQuantity(spectro, "Spectrum");
  TRecordQuantity* stab = addQuantity(veltan, "StabSpectrum");
  addQuantity(nullptr, "Date");

  using List = std::vector<TRecordQuantity*>;
  // getQuantities with a sensor compares pointers, so the look-alike finds nothing.
  EXPECT_EQ(project.getQuantities(gps), (List{date, lat}));
  TRecordSensor lookalike("GPS_external", "", "", "GPS", nullptr);
  EXPECT_TRUE(project.getQuantities(&lookalike).empty());
  // With a class and a label, it matches each quantity's sensor class case sensitively. The
  // quantity with no sensor is not returned.
  EXPECT_EQ(project.getQuantities("GPS", "Date"), (List{date, date2}));
  EXPECT_TRUE(project.getQuantities("gps", "Date").empty());
  // Here the spectrum and stabilised spectrum quantities come back in list order.
  EXPECT_EQ(project.getSpectrumQuantities(), (List{raw, stab}));
}

TEST_F(VeltanProjectTest, ReIndexNumbersEveryListByPosition) {
  project.getSet("a", true)->setId(7);
  project.getSet("b", true);
  TRecordSet* third = project.getSet("c", true);
  // The sets start with ids 7, 0 and -1, and the item below has id 9.
  third->setId(-1);
  TRecordSensor* sensor = addSensor("S", "GPS");
  TRecordQuantity* quantity = addQuantity(sensor, "Lat");
  quantity->setAccuracy(1);
  project.getUnit("u", "unit", true);
  addMeasurement(2);
  TRecordMeasurement* measurement = addMeasurement(1);
  measurement->data().push_back(std::make_unique<TRecordData>(quantity, third, 5));
  measurement->data().back()->setId(9);
  project.system().setId(3);

  // reIndex sets each set, sensor, quantity, unit and measurement to its list position and returns
  // how many it numbered. Here that is 3 sets, 1 sensor, 1 quantity, 1 unit and 2 measurements,
  // making 8.
  EXPECT_EQ(project.reIndex(), 3 + 1 + 1 + 1 + 2);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(project.sets()[i]->id(), static_cast<int>(i));
  EXPECT_EQ(sensor->id(), 0);
  EXPECT_EQ(quantity->id(), 0);
  EXPECT_EQ(project.units()[0]->id(), 0);
  EXPECT_EQ(measurement->id(), 1);
  // The system and the data items keep their own ids.
  EXPECT_EQ(project.system().id(), 3);
  // The item writes the new ids of its set and quantity, so s is 2 for the third set and q is 0.
  EXPECT_EQ(measurement->data()[0]->asJSONString(), R"({"id":9,"s":2,"q":0,"v":5})");
}

TEST_F(VeltanProjectTest, SortPutsTimeStampsInAscendingOrder) {
  TRecordMeasurement* three = addMeasurement(3);
  TRecordMeasurement* one = addMeasurement(1);
  TRecordMeasurement* two = addMeasurement(2);
  // The return value is the number of measurements, 3.
  EXPECT_EQ(project.sortMeasurements(), 3);
  EXPECT_EQ(measurementOrder(), (std::vector<TRecordMeasurement*>{one, two, three}));
}

TEST_F(VeltanProjectTest, SortLeavesEqualTimeStampsWhereTheQuicksortPutsThem) {
  using Order = std::vector<TRecordMeasurement*>;
  struct Case {
    std::vector<TDateTime> timestamps;
    std::vector<int> sorted;  // original positions
  };
  // Equal timestamps are not kept in input order. Each case lists the original positions in their
  // sorted order. For example, {2, 2, 1} ends with the 1 from position 2 first, then position 1,
  // then position 0.
  const Case cases[] = {
      {{5, 5}, {0, 1}},
      {{5, 5, 5}, {2, 1, 0}},
      {{5, 5, 5, 5}, {3, 2, 1, 0}},
      {{2, 2, 1}, {2, 1, 0}},
      {{2, 1, 2}, {1, 0, 2}},
  };
  for (const Case& c : cases) {
    project.clear();
    Order original;
    for (TDateTime t : c.timestamps) original.push_back(addMeasurement(t));
    project.sortMeasurements();
    Order expected;
    for (int position : c.sorted) expected.push_back(original[position]);
    // The size identifies which case failed.
    EXPECT_EQ(measurementOrder(), expected) << c.timestamps.size();
  }
}

TEST_F(VeltanProjectTest, SortHandlesLongListsWithManyTies) {
  // A fixed seed gives a repeatable list of 5000 timestamps drawn from 51 values, so ties are
  // many. A NaN is added at the end.
  std::mt19937 random(42);
  std::uniform_int_distribution<int> day(0, 50);
  std::vector<TDateTime> timestamps;
  for (int i = 0; i < 5000; ++i) timestamps.push_back(day(random));
  timestamps.push_back(std::nan(""));
  for (TDateTime t : timestamps) addMeasurement(t);
  project.sortMeasurements();
  ASSERT_EQ(project.measurements().size(), timestamps.size());

  std::vector<TDateTime> finite;
  for (const auto& m : project.measurements()) {
    // NaN compares false with everything, so only the finite timestamps are counted, and none may
    // be lost.
    if (!std::isnan(m->timestamp())) finite.push_back(m->timestamp());
  }
  timestamps.pop_back();
  std::sort(timestamps.begin(), timestamps.end());
  EXPECT_EQ(finite.size(), timestamps.size());

  project.clear();
  // Without a NaN the whole list must come out in ascending order.
  for (int i = 0; i < 5000; ++i) addMeasurement(day(random));
  project.sortMeasurements();
  EXPECT_TRUE(std::is_sorted(project.measurements().begin(), project.measurements().end(),
                             [](const auto& l, const auto& r) {
                               return l->timestamp() < r->timestamp();
                             }));
}

TEST_F(VeltanProjectTest, DeleteDataBySetRemovesExactlyThatSetsItems) {
  TRecordSet* imported = project.getSet("Imported data.", true);
  TRecordSet* synchronised = project.getSet("Synchronized data", true);
  TRecordQuantity* quantity = addQuantity(addSensor("S", "GPS"), "Lat");
  TRecordMeasurement* mixed = addMeasurement(1);
  mixed->data().push_back(std::make_unique<TRecordData>(quantity, synchronised, 1));
  mixed->data().push_back(std::make_unique<TRecordData>(quantity, imported, 2));
  // An array item of the same set is removed like the plain items.
  mixed->data().push_back(std::make_unique<TRecordDataArray>(2, quantity, synchronised, 3));
  mixed->data().push_back(std::make_unique<TRecordData>(quantity, imported, 4));
  TRecordMeasurement* onlySynchronised = addMeasurement(2);
  onlySynchronised->data().push_back(std::make_unique<TRecordData>(quantity, synchronised, 5));

  // Items of the synchronised set are removed from every measurement, 3 in all, and the rest keep
  // their order.
  EXPECT_EQ(project.deleteDataBySet(synchronised), 3);
  ASSERT_EQ(mixed->data().size(), 2u);
  EXPECT_EQ(mixed->data()[0]->value(), 2);
  EXPECT_EQ(mixed->data()[1]->value(), 4);
  EXPECT_TRUE(onlySynchronised->data().empty());
  // A measurement left with no data stays in the list.
  EXPECT_EQ(project.measurements().size(), 2u);
  // Nothing of that set remains, so a second call removes 0.
  EXPECT_EQ(project.deleteDataBySet(synchronised), 0);
}

TEST_F(VeltanProjectTest, WithdrawnOperationsRaiseTheirMessages) {
  const std::string quantity = "Deprecated, use TVeltanProject.getQuantity instead.";
  const std::string sensor = "Deprecated, use TVeltanProject.getSensor instead.";
  const std::string set = "Deprecated, use TVeltanProject.getSet instead.";
  const std::string unit = "Deprecated, use TVeltanProject.getUnit instead.";
  // Each withdrawn method throws an OstraError whose text names its replacement.
  const std::pair<std::function<void()>, std::string> cases[] = {
      {[&] { project.getQuantitiesBySensor(nullptr); },
       "Deprecated, use TVeltanProject.getQuantities instead."},
      {[&] { project.getQuantityBySensorAndLabel(nullptr, "Lat", true); }, quantity},
      {[&] { project.getQuantityByEIdAndLabel("GPS", "Lat", true); }, quantity},
      {[&] { project.getQuantityById(0); }, quantity},
      {[&] { project.getSensorByEId("GPS", true); }, sensor},
      {[&] { project.getSensorById(0); }, sensor},
      {[&] { project.getSetByLabel("s", true); }, set},
      {[&] { project.getSetByLabelAndDescription("s", "d", true); }, set},
      {[&] { project.getUnitByLabels("u", "U", true); }, unit},
      {[&] { project.getUnitById(0); }, unit},
      {[&] { project.removeDataBySet(nullptr); },
       "TVeltanProject.removeDataBySet is deprecated, use TVeltanProject.deleteDataBySet "
       "instead."},
  };
  for (const auto& [call, message] : cases) {
    try {
      call();
      // Reached only when the call did not throw.
      ADD_FAILURE() << message;
    } catch (const OstraError& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
  // No withdrawn call adds a record, even those given create true.
  EXPECT_TRUE(project.sensors().empty());
  EXPECT_TRUE(project.sets().empty());
  EXPECT_TRUE(project.units().empty());
}

}  // namespace
}  // namespace ostra

namespace ostra {
namespace {

// A project read from one small data file on its own: a sensor with a
// spectrum and a live time, one measurement whose channels live in the
// project's arena.
std::unique_ptr<TVeltanProject> smallFileProject(float firstCount) {
  auto project = std::make_unique<TVeltanProject>();
  // The set is added directly, while the sensor and quantity are created by lookup.
  TRecordSet* set = project->addSet(std::make_unique<TRecordSet>("s", "", nullptr, true, false, false));
  TRecordSensor* sensor = project->getSensor("SPECTRO_1", true);
  TRecordQuantity* spectrum = project->getQuantity(sensor, "Spectrum", true);
  // The constructor's argument is the timestamp, so each file's measurement also carries
  // firstCount as its time.
  auto measurement = std::make_unique<TRecordMeasurement>(firstCount);
  auto item = std::make_unique<TRecordDataArray>(0, spectrum, set, 0.0);
  const float counts[] = {firstCount, 2, 3};
  // The three channel values are given the project's value arena for storage.
  item->setValues(counts, 3, &project->valueArena());
  measurement->data().push_back(std::move(item));
  project->addMeasurement(std::move(measurement));
  return project;
}

// Thousands of small files join a project one after another: their
// measurements keep their values, on the joined project's quantity, while
// the project's arena holds their values rather than a chunk per file.
TEST(VeltanProjectJoin, SmallFilesJoinWithTheirValuesCopied) {
  TVeltanProject project;
  TRecordSet* set = project.addSet(std::make_unique<TRecordSet>("Imported data.", "", nullptr, true, false, false));
  for (int file = 0; file < 2000; ++file) {
    std::unique_ptr<TVeltanProject> read = smallFileProject(static_cast<float>(file % 200));
    TVeltanProject::JoinPlan plan;
    // From the second file on, the plan maps the read project's quantity to the joined one, so no
    // second sensor or quantity is added. The first file brings its own.
    if (file > 0) {
      TRecordSensor* theirs = project.getSensor("SPECTRO_1", false);
      plan.sameQuantity[read->quantities().front().get()] = project.getQuantity(theirs, "Spectrum", false);
    }
    // The read measurements are moved over, leaving the read project with none.
    project.appendRecordsFrom(*read, plan, set);
    EXPECT_TRUE(read->measurements().empty());
  }
  ASSERT_EQ(project.measurements().size(), 2000u);
  EXPECT_EQ(project.sensors().size(), 1u);
  EXPECT_EQ(project.quantities().size(), 1u);
  // 2000 files of three floats each must reserve less than 1 MiB of arena room.
  EXPECT_LT(project.valueArena().reserved(), size_t{1} << 20);
  for (size_t i = 0; i < project.measurements().size(); ++i) {
    const TRecordData* item = project.measurements()[i]->getData(project.quantities().front().get(), set);
    ASSERT_NE(item, nullptr);
    // Values outlive the read projects. File i's first count is i % 200, so file 450 gives 50. The
    // third channel is always 3.
    ASSERT_EQ(item->asArray()->getValue(0), static_cast<float>(i % 200));
    EXPECT_EQ(item->asArray()->getValue(2), 3.0f);
  }
}

// A list filled after its room was made is never moved; growing past the
// room at least doubles it, so that file after file costs linear time.
TEST(VeltanProjectMeasurements, RoomMadeAheadKeepsTheListInPlace) {
  TVeltanProject project;
  // Room for 1000 is made before anything is added.
  project.reserveMeasurements(1000);
  project.addMeasurement(std::make_unique<TRecordMeasurement>(1.0));
  const auto* first = project.measurements().data();
  for (int i = 0; i < 999; ++i) project.addMeasurement(std::make_unique<TRecordMeasurement>(1.0));
  // After 1000 adds, the list's storage has not moved.
  EXPECT_EQ(project.measurements().data(), first);
  // Asking for room for one more beyond the 1000 held must at least double the capacity.
  project.reserveMeasurements(1);
  EXPECT_GE(project.measurements().capacity(), 2000u);
}

}  // namespace
}  // namespace ostra
