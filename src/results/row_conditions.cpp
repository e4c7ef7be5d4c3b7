/*
 * Builds four per-row tables from each measurement's scalar items and its GPS fix. Every table is
 * sized to the row count and starts as NaN. Items are visited in order and each one overwrites the
 * value of its label, so the last one stays.
 */
#include "results/row_conditions.h"

#include <limits>

#include "model/gps_fix.h"

namespace ostra {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

TRowConditions::TRowConditions(const std::vector<const TRecordMeasurement*>& rows, const TRowSelection& selection) {
  const size_t count = rows.size();
  for (auto* values : {&_cosmics, &_heights, &_temperatures, &_pressures}) values->assign(count, kNaN);
  for (size_t row = 0; row < count; ++row) {
    const TRecordMeasurement& measurement = *rows[row];
    const TRecordDataArray* spectrum = selection.spectrumOf(measurement);
    // Without a spectrum, or a spectrum without a quantity, there is no spectrometer, and the
    // row's Cosmics stays NaN.
    const TRecordSensor* spectrometer =
        spectrum != nullptr && spectrum->quantity() != nullptr ? spectrum->quantity()->sensor() : nullptr;
    measurement.forEachItem([&](const TRecordData& item) {
      const TRecordQuantity* quantity = item.quantity();
      // Items without a quantity and array items, such as spectra, are skipped.
      if (quantity == nullptr || item.asArray() != nullptr) return;
      const std::string& label = quantity->qLabel();
      // A Cosmics item of another sensor is ignored, while Temperature and Pressure are taken from
      // any sensor.
      if (label == "Cosmics" && spectrometer != nullptr && quantity->sensor() == spectrometer) {
        _cosmics[row] = item.value();
      } else if (label == "Temperature") {
        _temperatures[row] = item.value();
      } else if (label == "Pressure") {
        _pressures[row] = item.value();
      }
    });
    const TGpsFix fix(measurement);
    // Without a height in the fix, the row's height stays NaN.
    if (fix.hasHeight()) _heights[row] = fix.height();
  }
}

double TRowConditions::valueOf(const std::vector<double>& values, size_t row) {
  return row < values.size() ? values[row] : kNaN;
}

}  // namespace ostra
