/*
 * Tests the synchroniser, which resamples readings of scalar quantities onto the time stamps of
 * target measurements that carry the time-base quantity's spectrum array, and repairs time stamps
 * from a failed internal clock. A fixture builds a project in memory (one input set, a
 * spectrometer quantity, a probe sensor), adds readings and targets in the order a test lists
 * them, then starts a synchroniser and waits for it. Callbacks collect its errors, warnings,
 * progress fractions and termination, so tests can check them afterwards. Tests then look up the
 * values each target received in the output set. A derived fixture adds a GPS date quantity for
 * the clock-recovery cases.
 */
#include "sync/synchronizer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/record_data_array.h"

namespace ostra {
namespace {

using M = TSynchronisationMethod;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// 2021-06-01 10:00:00, in milliseconds since 1970.
constexpr int64_t kTenOClockMs = 1622541600000;

// Date-times of 2021 resolve about a microsecond, so a fraction of a 20-second
// gap is off by some 1e-8.
constexpr double kTolerance = 1e-6;

// Time stamp `seconds` after 10:00:00, made as the importer makes it.
TDateTime at(double seconds) {
  // The product is truncated toward zero to whole milliseconds, so at(5) lies exactly 5000 ms
  // after ten o'clock and at(-5) exactly 5000 ms before it.
  return timestampFromUnixMs(kTenOClockMs + static_cast<int64_t>(seconds * 1000));
}

// Builds a project in code: one input set, a spectrometer whose spectra are
// the targets, and readings of further quantities.
class SynchronizerTest : public ::testing::Test {
 protected:
  // Only the parts every test shares are built here; each test adds its own quantities, readings
  // and targets. The spectrum quantity keeps the default interpolation rule.
  SynchronizerTest() {
    input = addSet("Imported data.");
    spectrum = addQuantity(addSensor("MCA1", "Spectrometer"), "Spectrum");
    probe = addSensor("P1", "Probe");
  }

  // The project owns the new set; the raw pointer stays valid while the set remains in
  // project.sets(), and the clearing and resizing loops below end that.
  TRecordSet* addSet(std::string label) {
    project.sets().push_back(
        std::make_unique<TRecordSet>(std::move(label), "Data imported.", nullptr, true, false, false));
    return project.sets().back().get();
  }
  // Takes the project's last sensor as the one just added.
  TRecordSensor* addSensor(std::string eId, std::string classID) {
    project.addSensor(std::make_unique<TRecordSensor>(std::move(eId), "", "", std::move(classID), nullptr));
    return project.sensors().back().get();
  }
  // Quantities interpolate unless a test names another rule.
  TRecordQuantity* addQuantity(TRecordSensor* sensor, std::string label, M method = M::smInterpolate) {
    auto quantity = std::make_unique<TRecordQuantity>();
    quantity->setSensor(sensor);
    quantity->setQLabel(std::move(label));
    quantity->setSynchronisationMethod(method);
    project.addQuantity(std::move(quantity));
    return project.quantities().back().get();
  }
  // The measurement is appended unsorted, so measurements stay in listing order until a run sorts
  // them. The file number matters only to clock recovery, which groups measurements by it.
  TRecordMeasurement* addMeasurement(TDateTime timestamp, int32_t fileNr = 0) {
    project.measurements().push_back(std::make_unique<TRecordMeasurement>(timestamp));
    project.measurements().back()->setFileNr(fileNr);
    return project.measurements().back().get();
  }
  // The item records its quantity and its set; values resampled by a run go to the output set,
  // which is how resampled() tells them apart from these.
  static void addValue(TRecordMeasurement* measurement, TRecordQuantity* quantity, double value,
                       TRecordSet* set) {
    measurement->data().push_back(std::make_unique<TRecordData>(quantity, set, value));
  }
  // The array item of the spectrum quantity is what makes a measurement a target for the time base
  // that run() sets.
  TRecordMeasurement* addTarget(TDateTime timestamp) {
    TRecordMeasurement* target = addMeasurement(timestamp);
    target->data().push_back(std::make_unique<TRecordDataArray>(4, spectrum, input, 1.0));
    return target;
  }
  // A reading is a measurement with one scalar value in the input set and no spectrum, so it
  // serves as a source and never as a target.
  TRecordMeasurement* addReading(TDateTime timestamp, TRecordQuantity* quantity, double value) {
    TRecordMeasurement* reading = addMeasurement(timestamp);
    addValue(reading, quantity, value, input);
    return reading;
  }

  // Runs a synchroniser on the project with `spectrum` as time base, unless
  // `configure` says otherwise, and records what it reports.
  void run(const std::function<void(TSynchronizer&)>& configure = nullptr) {
    // A fresh synchroniser per run, so settings of an earlier run never carry over.
    TSynchronizer synchronizer(project);
    // The default time base is set before `configure` runs, so a test can replace it or clear it,
    // as the missing-quantity cases do with nullptr.
    synchronizer.setSyncQuantity(spectrum);
    // Error messages are collected without their kind; tests compare the texts only.
    synchronizer.setOnError(
        [this](TSynchronizer&, const std::string& m, TErrorKind) { errors.push_back(m); });
    synchronizer.setOnWarning([this](TSynchronizer&, const std::string& m) { warnings.push_back(m); });
    synchronizer.setOnProgress([this](TSynchronizer&, float p) { progress.push_back(p); });
    // Termination is recorded separately from errors, so tests can check that a failed run still
    // signals its end.
    synchronizer.OnTerminate = [this](TWorkerThread&) { terminated = true; };
    if (configure) configure(synchronizer);
    // start() followed by waitFor() blocks until the run is over, so every callback has fired
    // before the test reads errors, warnings, progress or terminated.
    synchronizer.start();
    synchronizer.waitFor();
    // Read after the run: null when the run stopped before it had an output set.
    output = synchronizer.outputSet();
  }

  // The resampled value of `quantity` the target received, if any.
  std::optional<double> resampled(const TRecordMeasurement* target, const TRecordQuantity* quantity) const {
    // Only items in the output set count, so a value the target already held in the input set is
    // never mistaken for a resampled one.
    std::optional<double> value;
    target->anyItem([&](const TRecordData& item) {
      if (item.quantity() == quantity && item.dSet() == output) value = item.value();
      // Once a match is found the predicate returns true, so anyItem can stop at the first
      // resampled item.
      return value.has_value();
    });
    return value;
  }

  std::vector<TRecordMeasurement*> order() const {
    // A snapshot of the project's measurement order, used after a run to observe how the
    // synchroniser sorted them.
    std::vector<TRecordMeasurement*> result;
    for (const auto& measurement : project.measurements()) result.push_back(measurement.get());
    return result;
  }

  TVeltanProject project;
  TRecordSet* input = nullptr;
  TRecordQuantity* spectrum = nullptr;
  TRecordSensor* probe = nullptr;
  // Null until run() stores the synchroniser's output set.
  TRecordSet* output = nullptr;
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
  std::vector<float> progress;
  bool terminated = false;
};

// One resampling case: the rule, the target's offset after ten o'clock in seconds, and the value
// the target must receive.
struct RuleCase {
  M method;
  double targetSeconds;
  double expected;
};

// Readings 1.0 at 10:00:00 and 3.0 at 10:00:20, one target in between.
TEST_F(SynchronizerTest, EachRuleResamplesBetweenTheTwoReadings) {
  // Interpolation at 5 s gives 1.0 + (3.0 - 1.0) * 5 / 20 = 1.5. smClosest at 10 s, equally far
  // from both readings, takes the earlier 1.0. smLast takes the later reading even at 0 s, and
  // method 7, which is no named rule, still gives an item, with value 0.0.
  const RuleCase cases[] = {
      {M::smInterpolate, 5, 1.5},  {M::smInterpolate, 0, 1.0}, {M::smInterpolate, 10, 2.0},
      {M::smInterpolate, 20, 3.0}, {M::smClosest, 5, 1.0},     {M::smClosest, 10, 1.0},
      {M::smClosest, 15, 3.0},     {M::smFirst, 5, 1.0},       {M::smFirst, 20, 1.0},
      {M::smLast, 5, 3.0},         {M::smLast, 0, 3.0},        {static_cast<M>(7), 5, 0.0},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "method " << static_cast<int>(c.method) << " at " << c.targetSeconds
                                    << " s");
    // Measurements are cleared and sets cut back to the input set, dropping the output set of the
    // previous case. The quantities of earlier cases stay in the project but have no readings
    // left, so they resample nothing.
    project.measurements().clear();
    project.sets().resize(1);
    TRecordQuantity* quantity = addQuantity(probe, "Dose", c.method);
    // Listed first, a target on a reading's time stamp sorts after that
    // reading and before the next one.
    TRecordMeasurement* target = addTarget(at(c.targetSeconds));
    addReading(at(0), quantity, 1.0);
    addReading(at(20), quantity, 3.0);
    run();
    ASSERT_TRUE(resampled(target, quantity).has_value());
    EXPECT_NEAR(*resampled(target, quantity), c.expected, kTolerance);
    // The resampled item is appended after the target's spectrum item, as its last item.
    const TRecordData& item = *target->data().back();
    EXPECT_EQ(item.quantity(), quantity);
    EXPECT_EQ(item.dSet(), output);
    EXPECT_THAT(errors, IsEmpty());
  }
}

// A quantity that holds still between two readings is that reading, to the
// bit: (1 - f) * p + f * p lands an ulp off for about one fraction in six,
// and the value's shortest text then reads 12.882000000000001.
TEST_F(SynchronizerTest, InterpolationBetweenEqualReadingsKeepsTheReading) {
  TRecordQuantity* height = addQuantity(probe, "Height");
  std::vector<TRecordMeasurement*> targets;
  // Targets at 0.999, 1.998, … 18.981 s give fractions that are not round, where the ulp errors
  // named above would show.
  for (int s = 1; s < 20; ++s) targets.push_back(addTarget(at(s * 0.999)));
  addReading(at(0), height, 12.882);
  addReading(at(20), height, 12.882);
  run();
  for (TRecordMeasurement* target : targets) {
    ASSERT_TRUE(resampled(target, height).has_value());
    // Exact equality, not a tolerance: the held reading must come back bit for bit.
    EXPECT_EQ(*resampled(target, height), 12.882);
  }
}

// With the default limit of 30 s, a target gets no value when a neighbouring reading lies farther
// away than that: nearFirst is 35 s from the next reading and nearSecond 38 s from the previous
// one. Targets before the first or after the last reading have no reading on one side.
TEST_F(SynchronizerTest, TargetsOutsideTheReadingsOrBeyondTheLimitGetNoValue) {
  TRecordQuantity* dose = addQuantity(probe, "Dose");
  TRecordMeasurement* before = addTarget(at(-5));
  addReading(at(0), dose, 1.0);
  TRecordMeasurement* nearFirst = addTarget(at(5));    // 35 s from the next reading
  TRecordMeasurement* nearSecond = addTarget(at(38));  // 38 s from the previous one
  addReading(at(40), dose, 5.0);
  TRecordMeasurement* inside = addTarget(at(50));
  addReading(at(60), dose, 6.0);
  TRecordMeasurement* after = addTarget(at(61));
  run();
  EXPECT_FALSE(resampled(before, dose));
  EXPECT_FALSE(resampled(nearFirst, dose));
  EXPECT_FALSE(resampled(nearSecond, dose));
  // Between 5.0 at 40 s and 6.0 at 60 s, 50 s is halfway: 5.5.
  EXPECT_NEAR(resampled(inside, dose).value(), 5.5, kTolerance);
  EXPECT_FALSE(resampled(after, dose));
}

TEST_F(SynchronizerTest, AWiderLimitBridgesTheGap) {
  TRecordQuantity* dose = addQuantity(probe, "Dose");
  addReading(at(0), dose, 1.0);
  TRecordMeasurement* target = addTarget(at(5));
  addReading(at(40), dose, 3.0);
  // The limit is a fraction of a day: 60 s is 60 / 86400 days. Interpolating 1.0 and 3.0 over 40 s
  // at 5 s gives 1.0 + 2.0 * 5 / 40 = 1.25.
  run([](TSynchronizer& s) { s.setMaxTimeDifference(60.0f / 86400.0f); });
  EXPECT_NEAR(resampled(target, dose).value(), 1.25, kTolerance);
}

TEST_F(SynchronizerTest, EveryTargetOfEveryGapGetsOneValue) {
  // With smFirst each target takes the earlier reading of its gap: early takes 1.0, late takes the
  // middle reading's 2.0.
  TRecordQuantity* dose = addQuantity(probe, "Dose", M::smFirst);
  addReading(at(0), dose, 1.0);
  TRecordMeasurement* early = addTarget(at(5));
  TRecordMeasurement* middle = addReading(at(20), dose, 2.0);
  TRecordMeasurement* onReading = addTarget(at(20));
  TRecordMeasurement* late = addTarget(at(30));
  addReading(at(40), dose, 3.0);
  run();
  EXPECT_EQ(resampled(early, dose), 1.0);
  EXPECT_EQ(resampled(late, dose), 2.0);
  // The target on the middle reading sorts before it, so it lies in both
  // gaps: the first one serves it, the second leaves it alone.
  const auto sorted = order();
  ASSERT_LT(std::find(sorted.begin(), sorted.end(), onReading),
            std::find(sorted.begin(), sorted.end(), middle));
  // One dose item only: the second gap does not add another value to a target the first gap has
  // served.
  EXPECT_EQ(onReading->getAllData(dose).size(), 1u);
  EXPECT_EQ(resampled(onReading, dose), 1.0);
}

// A target that already holds its own dose in the input set keeps it and gets no second one; a
// dose in another set is neither a source nor altered, so plain interpolates between 1.0 at 0 s
// and 3.0 at 20 s to 2.0, ignoring 7.0 at 5 s and 100.0 at 8 s.
TEST_F(SynchronizerTest, OwnValuesAndReadingsOfOtherSetsAreKept) {
  TRecordQuantity* dose = addQuantity(probe, "Dose");
  TRecordSet* other = addSet("Other");
  addReading(at(0), dose, 1.0);
  TRecordMeasurement* own = addTarget(at(5));
  addValue(own, dose, 7.0, input);
  TRecordMeasurement* foreign = addMeasurement(at(8));
  addValue(foreign, dose, 100.0, other);
  TRecordMeasurement* plain = addTarget(at(10));
  addReading(at(20), dose, 3.0);
  // The input set is named, since the project's last set is "Other".
  run([this](TSynchronizer& s) { s.setInputSet(input); });
  ASSERT_EQ(own->getAllData(dose).size(), 1u);
  EXPECT_EQ(own->getData(dose)->value(), 7.0);
  EXPECT_NEAR(resampled(plain, dose).value(), 2.0, kTolerance);
  EXPECT_THAT(foreign->data(), testing::SizeIs(1));
}

// A target holding its own dose does not act as a reading: the 50.0 at 5 s is skipped, and the
// target at 10 s interpolates 1.0 and 3.0 to 2.0.
TEST_F(SynchronizerTest, TargetsAreNoSources) {
  TRecordQuantity* dose = addQuantity(probe, "Dose");
  addReading(at(0), dose, 1.0);
  TRecordMeasurement* carrier = addTarget(at(5));
  addValue(carrier, dose, 50.0, input);
  TRecordMeasurement* target = addTarget(at(10));
  addReading(at(20), dose, 3.0);
  run();
  EXPECT_NEAR(resampled(target, dose).value(), 2.0, kTolerance);
}

// Three equal time stamps, listed reading A, target, reading B: the project's
// quicksort makes that B, target, A, so B is the earlier reading P. A stable
// sort would give P = A.
TEST_F(SynchronizerTest, EqualTimeStampsFollowTheProjectSortAndMeetHalfWay) {
  TRecordQuantity* closest = addQuantity(probe, "Closest", M::smClosest);
  TRecordQuantity* mean = addQuantity(probe, "Mean", M::smInterpolate);
  TRecordMeasurement* a = addReading(at(10), closest, 1.0);
  addValue(a, mean, 1.0, input);
  TRecordMeasurement* target = addTarget(at(10));
  TRecordMeasurement* b = addReading(at(10), closest, 3.0);
  addValue(b, mean, 3.0, input);
  run();
  EXPECT_THAT(order(), ElementsAre(b, target, a));
  // All three stamps are equal, so the previous reading B (3.0) and the next reading A (1.0) are
  // both zero seconds away; smClosest takes B, and interpolation over the zero-length gap gives
  // (3.0 + 1.0) / 2 = 2.0.
  EXPECT_EQ(resampled(target, closest), 3.0);
  EXPECT_EQ(resampled(target, mean), 2.0);
}

TEST_F(SynchronizerTest, ResampledItemsFollowTheQuantityListOrder) {
  TRecordQuantity* first = addQuantity(probe, "First", M::smFirst);
  TRecordQuantity* second = addQuantity(probe, "Second", M::smFirst);
  // Readings list `second` before `first`, so the order of the resampled items cannot come from
  // the readings.
  for (double seconds : {0.0, 20.0}) {
    TRecordMeasurement* reading = addMeasurement(at(seconds));
    addValue(reading, second, 2.0, input);
    addValue(reading, first, 1.0, input);
    if (seconds == 0) addTarget(at(5));
  }
  run();
  // After sorting the target at 5 s is the second measurement; its spectrum item comes first, then
  // the two resampled items in the project's quantity order.
  const std::vector<TRecordQuantity*> quantities = project.measurements()[1]->quantities();
  ASSERT_EQ(quantities.size(), 3u);
  EXPECT_EQ(quantities[1], first);
  EXPECT_EQ(quantities[2], second);
}

TEST_F(SynchronizerTest, ArrayReadingsAreNotResampled) {
  // The readings of the second spectrometer carry arrays only, so there is no scalar value to
  // resample and the target receives nothing for that quantity.
  TRecordQuantity* other = addQuantity(addSensor("MCA2", "Spectrometer"), "Spectrum");
  for (double seconds : {0.0, 20.0}) {
    TRecordMeasurement* reading = addMeasurement(at(seconds));
    reading->data().push_back(std::make_unique<TRecordDataArray>(4, other, input, 2.0));
  }
  TRecordMeasurement* target = addTarget(at(5));
  run();
  EXPECT_EQ(target->getData(other), nullptr);
}

// No output set is given, so the synchroniser appends one to the project, labels it, names the
// time-base quantity's label in its description and marks it synchronised and raw, while the input
// set keeps its label and flag.
TEST_F(SynchronizerTest, CreatesTheOutputSetAsACopyOfTheInputSet) {
  addTarget(at(0));
  run();
  ASSERT_EQ(project.sets().size(), 2u);
  EXPECT_EQ(project.sets().back().get(), output);
  EXPECT_EQ(output->sLabel(), "Synchronized data");
  EXPECT_EQ(output->description(), "Data synchronized on Spectrum.");
  EXPECT_TRUE(output->synchronized());
  EXPECT_TRUE(output->raw());
  EXPECT_EQ(input->sLabel(), "Imported data.");
  EXPECT_FALSE(input->synchronized());
}

TEST_F(SynchronizerTest, WritesIntoAGivenOutputSet) {
  TRecordQuantity* dose = addQuantity(probe, "Dose");
  addReading(at(0), dose, 1.0);
  TRecordMeasurement* target = addTarget(at(10));
  addReading(at(20), dose, 3.0);
  TRecordSet* mine = addSet("Mine");
  // The input set is named because the project's last set is now "Mine"; given an output set, the
  // run writes into it and adds no set.
  run([&](TSynchronizer& s) {
    s.setInputSet(input);
    s.setOutputSet(mine);
  });
  EXPECT_EQ(output, mine);
  EXPECT_EQ(project.sets().size(), 2u);
  EXPECT_EQ(resampled(target, dose), 2.0);
}

// With no measurements there is nothing to report progress on, yet the output set is still created
// and termination still signalled.
TEST_F(SynchronizerTest, EmptyProjectGetsOnlyTheOutputSet) {
  run();
  EXPECT_THAT(errors, IsEmpty());
  EXPECT_THAT(warnings, IsEmpty());
  EXPECT_THAT(progress, IsEmpty());
  EXPECT_EQ(project.sets().size(), 2u);
  EXPECT_TRUE(terminated);
}

// Each case lists the targets out of order; after the run they are sorted, which shows the error
// comes after sorting. Nothing is resampled, no output set is made, and termination is still
// signalled.
TEST_F(SynchronizerTest, MissingQuantityOrSetsIsReportedAfterSorting) {
  struct Case {
    bool withQuantity;
    bool withSets;
    const char* message;
  };
  const Case cases[] = {
      {false, true, "No quantity to synchronize to has been set."},
      {true, false, "No sets are available, synchronizing is not possible."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    errors.clear();
    project.measurements().clear();
    project.sets().clear();
    // Without sets the targets' spectrum items carry a null set.
    input = c.withSets ? addSet("Imported data.") : nullptr;
    TRecordMeasurement* late = addTarget(at(20));
    TRecordMeasurement* early = addTarget(at(10));
    run([&](TSynchronizer& s) {
      // Clears the time base that run() set before this callback.
      if (!c.withQuantity) s.setSyncQuantity(nullptr);
    });
    EXPECT_THAT(errors, ElementsAre(c.message));
    EXPECT_THAT(order(), ElementsAre(early, late));
    EXPECT_EQ(output, nullptr);
    EXPECT_EQ(project.sets().size(), c.withSets ? 1u : 0u);
    EXPECT_EQ(early->data().size(), 1u);
    EXPECT_TRUE(terminated);
  }
}

TEST_F(SynchronizerTest, ReportsProgressEveryThousandMeasurementsWithoutTheEnd) {
  // 2500 measurements give reports after 1000 and 2000: 1000 / 2500 = 0.4 and 2000 / 2500 = 0.8,
  // and none at the end.
  for (int i = 0; i < 2500; ++i) addTarget(at(i));
  run();
  EXPECT_THAT(progress, ElementsAre(0.4f, 0.8f));
}

TEST_F(SynchronizerTest, AnExceptionThatEscapesTheRunIsReported) {
  // A stamp half a day after the reset day raises the failed-clock warning, whose handler below
  // throws.
  addTarget(36526.5);
  run([](TSynchronizer& s) {
    s.setOnWarning([](TSynchronizer&, const std::string&) { throw std::runtime_error("broken"); });
  });
  // The exception's text arrives as the run's only error, and termination is still signalled.
  EXPECT_THAT(errors, ElementsAre("broken"));
  EXPECT_TRUE(terminated);
}

TEST_F(SynchronizerTest, DefaultLimitIsThirtySeconds) {
  TSynchronizer synchronizer(project);
  // The limit is stored as a float fraction of a day, so it is compared with the same float.
  EXPECT_EQ(synchronizer.maxTimeDifference(), static_cast<float>(30.0 / 86400.0));
  EXPECT_EQ(synchronizer.syncQuantity(), nullptr);
  EXPECT_EQ(synchronizer.inputSet(), nullptr);
  EXPECT_EQ(synchronizer.outputSet(), nullptr);
}

// 2000-01-01 00:00 is day 36526; the clock is failed when any time stamp lies
// less than one day from it.
TEST_F(SynchronizerTest, WarnsOfAFailedClockWithinOneDayOfTheResetDate) {
  struct Case {
    TDateTime timestamp;
    bool failed;
  };
  const Case cases[] = {
      {36526 + 0.5 / 24, true}, {36525.5, true}, {36526.999, true},
      {36527, false},           {36525, false},  {44348, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timestamp);
    warnings.clear();
    project.measurements().clear();
    // The first measurement lies far from the reset day and alone raises no warning, so each case
    // turns on the second stamp only.
    addMeasurement(44348);
    addMeasurement(c.timestamp);
    run();
    if (c.failed) {
      EXPECT_THAT(warnings, ElementsAre("Internal clock failure detected, starting recovery."));
    } else {
      EXPECT_THAT(warnings, IsEmpty());
    }
  }
}

// Adds a date quantity of a GPS-class sensor, whose values are Unix milliseconds that clock
// recovery reads as true times.
class ClockRecoveryTest : public SynchronizerTest {
 protected:
  ClockRecoveryTest() { gpsDate = addQuantity(addSensor("GPS1", "GPS"), "Date"); }
  // A measurement on the failed clock, `seconds` after its reset.
  TRecordMeasurement* onFailedClock(double seconds, int32_t fileNr) {
    // The failed clock restarts at day 36526, so a stamp there plus `seconds` seconds lies inside
    // the failed-clock window.
    return addMeasurement(36526 + seconds / 86400, fileNr);
  }
  // Converts Unix milliseconds to the day scale: 86400000 ms per day, plus 25569, the day number
  // of Unix time zero.
  static double gpsDay(int64_t milliseconds) { return static_cast<double>(milliseconds) / 86400000 + 25569; }

  TRecordQuantity* gpsDate = nullptr;
};

TEST_F(ClockRecoveryTest, ShiftsEachFileByTheOffsetOfItsFirstGpsDate) {
  // File 0: the first GPS date sets the offset, also for the line before it;
  // the second GPS date changes nothing.
  TRecordMeasurement* a = onFailedClock(1, 0);
  TRecordMeasurement* b = onFailedClock(2, 0);
  addValue(b, gpsDate, static_cast<double>(kTenOClockMs), input);
  TRecordMeasurement* c = onFailedClock(3, 0);
  addValue(c, gpsDate, static_cast<double>(kTenOClockMs + 3600000), input);
  // File 1 has no GPS date and waits for the offset of file 2.
  TRecordMeasurement* d = onFailedClock(4, 1);
  TRecordMeasurement* e = onFailedClock(5, 2);
  addValue(e, gpsDate, static_cast<double>(kTenOClockMs + 86400000), input);
  TRecordMeasurement* f = onFailedClock(6, 2);
  // File 3 has no GPS date and nothing after it: it stays.
  TRecordMeasurement* g = onFailedClock(7, 3);
  const TDateTime before[] = {a->timestamp(), b->timestamp(), c->timestamp(), d->timestamp(),
                              e->timestamp(), f->timestamp(), g->timestamp()};

  run();

  EXPECT_THAT(warnings, ElementsAre("Internal clock failure detected, starting recovery."));
  // The offset of file 0 is the GPS day of b's date minus b's own stamp; it moves a, which
  // precedes b, and c, whose later GPS date is ignored. The offset of file 2 comes from e and also
  // moves d in file 1.
  const double first = gpsDay(kTenOClockMs) - before[1];
  const double third = gpsDay(kTenOClockMs + 86400000) - before[4];
  EXPECT_EQ(a->timestamp(), before[0] + first);
  EXPECT_EQ(b->timestamp(), before[1] + first);
  EXPECT_EQ(c->timestamp(), before[2] + first);
  EXPECT_EQ(d->timestamp(), before[3] + third);
  EXPECT_EQ(e->timestamp(), before[4] + third);
  EXPECT_EQ(f->timestamp(), before[5] + third);
  EXPECT_EQ(g->timestamp(), before[6]);
  // The shifted measurements move to the GPS times, so g, left near the reset day, sorts first and
  // the rest keep their order.
  EXPECT_THAT(order(), ElementsAre(g, a, b, c, d, e, f));
}

// The date quantity added by the fixture precedes secondDate in the project, so its value is used
// even though it lies in another set, and secondDate's value 60 s later is ignored; a "Date"
// quantity of a Probe sensor does not count.
TEST_F(ClockRecoveryTest, TakesTheFirstGpsDateQuantityOfTheProjectInAnySet) {
  TRecordQuantity* secondDate = addQuantity(addSensor("GPS2", "GPS"), "Date");
  addQuantity(addSensor("GPS3", "Probe"), "Date");  // not a GPS sensor
  TRecordSet* other = addSet("Other");
  TRecordMeasurement* m = onFailedClock(1, 0);
  addValue(m, secondDate, static_cast<double>(kTenOClockMs + 60000), input);
  addValue(m, gpsDate, static_cast<double>(kTenOClockMs), other);
  run();
  EXPECT_DOUBLE_EQ(m->timestamp(), gpsDay(kTenOClockMs));
}

// The failed clock is still reported, but with no GPS date there is no offset to apply.
TEST_F(ClockRecoveryTest, LeavesTimeStampsWithoutGpsDates) {
  TRecordMeasurement* m = onFailedClock(1, 0);
  const TDateTime before = m->timestamp();
  run();
  EXPECT_EQ(warnings.size(), 1u);
  EXPECT_EQ(m->timestamp(), before);
}

// r0's GPS date sets the offset of file 0, which moves the target at reset + 10 s to ten o'clock +
// 10 s and moves the reading at reset + 20 s, also in file 0. Resampling then sees 1.0 at 0 s and
// 3.0 at 20 s and gives 2.0.
TEST_F(ClockRecoveryTest, RepairedSpectraAreResampledOnTheTrueTime) {
  TRecordQuantity* dose = addQuantity(probe, "Dose");
  TRecordMeasurement* r0 = onFailedClock(0, 0);
  addValue(r0, gpsDate, static_cast<double>(kTenOClockMs), input);
  addValue(r0, dose, 1.0, input);
  TRecordMeasurement* target = onFailedClock(10, 0);
  target->data().push_back(std::make_unique<TRecordDataArray>(4, spectrum, input, 1.0));
  addReading(36526 + 20.0 / 86400, dose, 3.0);
  run();
  EXPECT_NEAR(target->timestamp(), at(10), kTolerance);
  EXPECT_NEAR(resampled(target, dose).value(), 2.0, kTolerance);
}

}  // namespace
}  // namespace ostra
