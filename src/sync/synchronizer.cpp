#include "sync/synchronizer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/record_data_array.h"
#include "util/date_time.h"

namespace ostra {
namespace {

// The acquisition clock restarts at 2000-01-01 00:00 after a failure.
constexpr TDateTime kClockResetDate = 36526;
constexpr int32_t kProgressInterval = 1000;

// The value of the first item of the first GPS date quantity that
// `measurement` holds; false when it holds none.
bool firstGpsDate(const TRecordMeasurement& measurement, const std::vector<TRecordQuantity*>& gpsDates,
                  double& date) {
  for (const TRecordQuantity* quantity : gpsDates) {
    const bool found = measurement.anyItem([&](const TRecordData& item) {
      if (item.quantity() != quantity) return false;
      date = item.value();
      return true;
    });
    if (found) return true;
  }
  return false;
}

bool isArray(const TRecordData& item) { return item.asArray() != nullptr; }

// The value at fraction f of the way from reading p to reading n.
double resampledValue(TSynchronisationMethod method, double p, double n, double f) {
  switch (method) {
    case TSynchronisationMethod::smInterpolate:
      // Between two equal readings the sum below may land an ulp off the
      // reading, and its shortest text then reads 12.882000000000001.
      return p == n ? p : (1 - f) * p + f * n;
    case TSynchronisationMethod::smClosest:
      return f > 0.5 ? n : p;
    case TSynchronisationMethod::smFirst:
      return p;
    case TSynchronisationMethod::smLast:
      return n;
  }
  return 0;  // a method code read from a file that names no rule
}

}  // namespace

// Whether a target holds a quantity is asked for every target in every gap,
// so it is kept as one flag per target and quantity instead of scanning the
// target's data items, which grow with every value the run adds.
class TSynchronizer::RunState {
 public:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  explicit RunState(const TVeltanProject::OwningList<TRecordQuantity>& quantities)
      : lastReading(quantities.size()), lastTime(quantities.size(), 0), quantityCount_(quantities.size()) {
    positions_.reserve(quantities.size());
    for (size_t q = 0; q < quantities.size(); ++q) positions_.emplace(quantities[q].get(), q);
  }

  // The quantity's position in the project's list; kNone when it is not there.
  size_t indexOf(const TRecordQuantity* quantity) const {
    const auto it = positions_.find(quantity);
    return it == positions_.end() ? kNone : it->second;
  }

  void addTarget(TRecordMeasurement& target) {
    targets_.push_back(&target);
    held_.resize(held_.size() + quantityCount_, false);
    // Read as they are stored: asking for the item list would turn every
    // compact value of every spectrum into an object of its own.
    target.forEachItem([this](const TRecordData& item) {
      const size_t q = indexOf(item.quantity());
      if (q != kNone) markHeld(targets_.size() - 1, q);
    });
  }

  // The items of `measurement` in `inputSet` with their quantity positions,
  // ordered by position and then as in the measurement: the order in which
  // targets receive values. Valid until the next call.
  const std::vector<std::pair<size_t, Reading>>& readingsOf(const TRecordMeasurement& measurement,
                                                            const TRecordSet* inputSet) {
    readings_.clear();
    measurement.forEachItem([&](const TRecordData& item) {
      const size_t q = item.dSet() == inputSet ? indexOf(item.quantity()) : kNone;
      if (q != kNone) readings_.emplace_back(q, Reading{item.quantity(), item.value(), isArray(item)});
    });
    std::stable_sort(readings_.begin(), readings_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return readings_;
  }

  size_t targetCount() const { return targets_.size(); }
  TRecordMeasurement& target(size_t i) const { return *targets_[i]; }
  bool holds(size_t i, size_t q) const { return held_[i * quantityCount_ + q]; }
  void markHeld(size_t i, size_t q) { held_[i * quantityCount_ + q] = true; }

  // A reading with no quantity: none yet.
  std::vector<Reading> lastReading;
  std::vector<TDateTime> lastTime;

 private:
  size_t quantityCount_;
  std::unordered_map<const TRecordQuantity*, size_t> positions_;
  std::vector<TRecordMeasurement*> targets_;
  std::vector<bool> held_;
  std::vector<std::pair<size_t, Reading>> readings_;
};

TSynchronizer::TSynchronizer(TVeltanProject& veltanProject)
    : FVeltanProject(veltanProject), FMaxTimeDifference(30.0f / static_cast<float>(kSecondsPerDay)) {}

TSynchronizer::~TSynchronizer() { stopThread(); }

void TSynchronizer::reportError(const std::string& message, TErrorKind kind) {
  noteErrorKind(kind);
  if (FOnError) FOnError(*this, message, kind);
}

void TSynchronizer::reportWarning(const std::string& message) {
  if (FOnWarning) FOnWarning(*this, message);
}

void TSynchronizer::reportUnhandledError(const std::string& message, TErrorKind kind) {
  reportError(message, kind);
}

void TSynchronizer::Execute() {
  if (!isClockValid()) {
    reportWarning("Internal clock failure detected, starting recovery.");
    recoverClock();
  }
  FVeltanProject.sortMeasurements();
  if (FSyncQuantity == nullptr) {
    reportError("No quantity to synchronize to has been set.");
    return;
  }
  const auto& sets = FVeltanProject.sets();
  if (sets.empty()) {
    reportError("No sets are available, synchronizing is not possible.");
    return;
  }
  if (FInputSet == nullptr) FInputSet = sets.back().get();
  if (FOutputSet == nullptr) {
    std::unique_ptr<TRecordSet> output = FInputSet->clone();
    output->setSynchronized(true);
    output->setSLabel("Synchronized data");
    output->setDescription("Data synchronized on " + FSyncQuantity->qLabel() + ".");
    FOutputSet = FVeltanProject.addSet(std::move(output));
  }
  resampleAll();
}

bool TSynchronizer::isClockValid() const {
  for (const auto& measurement : FVeltanProject.measurements()) {
    if (std::fabs(measurement->timestamp() - kClockResetDate) < 1) return false;
  }
  return true;
}

// Every measurement of a file is shifted by the offset found at the file's
// first GPS date, those before it included. Measurements of a file without a
// GPS date wait for the offset of a later file; those still waiting at the end
// keep their time stamps.
//
// The offset is used as it stands for every file: applied to the measurement
// that carries the GPS date it gives that date exactly, whatever the file.
void TSynchronizer::recoverClock() {
  const std::vector<TRecordQuantity*> gpsDates = FVeltanProject.getQuantities("GPS", "Date");
  TDateTime offset = 0;
  bool offsetFound = false;
  int32_t fileNr = -1;
  std::vector<TRecordMeasurement*> pending;
  for (const auto& measurement : FVeltanProject.measurements()) {
    if (measurement->fileNr() != fileNr) offsetFound = false;
    fileNr = measurement->fileNr();
    if (offsetFound) {
      measurement->setTimestamp(measurement->timestamp() + offset);
      continue;
    }
    pending.push_back(measurement.get());
    double gpsDate;
    if (!firstGpsDate(*measurement, gpsDates, gpsDate)) continue;
    offset = timestampFromUnixMs(gpsDate) - measurement->timestamp();
    for (TRecordMeasurement* waiting : pending) waiting->setTimestamp(waiting->timestamp() + offset);
    pending.clear();
    offsetFound = true;
  }
}

void TSynchronizer::resampleAll() {
  RunState state(FVeltanProject.quantities());
  const auto& measurements = FVeltanProject.measurements();
  const auto total = static_cast<int32_t>(measurements.size());
  int32_t count = 0;
  for (const auto& measurement : measurements) {
    if (terminated()) return;
    if (measurement->hasQuantity(FSyncQuantity)) {
      state.addTarget(*measurement);
    } else {
      const TDateTime tn = measurement->timestamp();
      for (const auto& [q, reading] : state.readingsOf(*measurement, FInputSet)) {
        if (state.lastReading[q].quantity != nullptr) closeGap(state, q, reading, tn);
        state.lastReading[q] = reading;
        state.lastTime[q] = tn;
      }
    }
    ++count;
    if (count % kProgressInterval == 0 && FOnProgress) {
      FOnProgress(*this, static_cast<float>(static_cast<double>(count) / total));
    }
  }
}

// Targets are in time order, so the walk ends at the first target before the
// previous reading or beyond the time limit: its cost is the number of targets
// in the gap, not the number of all targets.
void TSynchronizer::closeGap(RunState& state, size_t q, const Reading& N, TDateTime tn) {
  const Reading P = state.lastReading[q];
  const TDateTime tp = state.lastTime[q];
  const double limit = FMaxTimeDifference;
  for (size_t i = state.targetCount(); i-- > 0;) {
    TRecordMeasurement& target = state.target(i);
    const TDateTime ts = target.timestamp();
    if (tp > ts || ts < tn - limit) break;
    if (state.holds(i, q) || ts - tp > limit) continue;
    if (addResampledValue(P, N, tp, tn, target)) state.markHeld(i, q);
  }
}

// An array reading (a spectrum, say) has no scalar value to resample; a
// scalar 0 in its place would pass for a reading, so such targets get none.
bool TSynchronizer::addResampledValue(const Reading& P, const Reading& N, TDateTime tp, TDateTime tn,
                                      TRecordMeasurement& target) {
  if (P.array || N.array) return false;
  const double f = tp == tn ? 0.5 : (target.timestamp() - tp) / (tn - tp);
  TRecordQuantity* quantity = P.quantity;
  const double value = resampledValue(quantity->synchronisationMethod(), P.value, N.value, f);
  target.addScalar(FOutputSet, quantity, value);
  return true;
}

}  // namespace ostra
