/*
 * Reads a measurement's position once, at construction: items whose quantity's sensor has class
 * "GPS" are matched by label, and each value overwrites the field's earlier one.
 */
#include "model/gps_fix.h"

#include <cmath>

namespace ostra {
namespace {

// Stands for a coordinate that the measurement does not hold; anything above
// kFound was found.
constexpr double kMissing = -99999;
constexpr double kFound = -99998;

}  // namespace

TGpsFix::TGpsFix(const TRecordMeasurement& measurement)
    : FLatitude(kMissing), FLongitude(kMissing), FHeight(kMissing), FHeightMSL(kMissing) {
  measurement.forEachItem([this](const TRecordData& item) {
    const TRecordQuantity* quantity = item.quantity();
    if (quantity == nullptr || quantity->sensor() == nullptr || quantity->sensor()->classID() != "GPS") return;
    const std::string& label = quantity->qLabel();
    if (label == "Lat") {
      FLatitude = item.value();
    } else if (label == "Lon") {
      FLongitude = item.value();
    } else if (label == "Height") {
      FHeight = item.value();
    } else if (label == "HeightMSL") {
      FHeightMSL = item.value();
    }
  });
}

// An unset field keeps kMissing, which is below kFound, so it never counts; NaN and infinities
// fail isfinite.
bool TGpsFix::counts(double coordinate) { return coordinate > kFound && std::isfinite(coordinate); }

}  // namespace ostra
