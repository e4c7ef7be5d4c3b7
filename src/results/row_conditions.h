#ifndef OSTRA_RESULTS_ROW_CONDITIONS_H_
#define OSTRA_RESULTS_ROW_CONDITIONS_H_

// What the other items of a run's rows tell of the conditions each spectrum
// was recorded in, for the processing of its concentrations:
//   cosmics      the "Cosmics" item of the spectrum's own sensor, the counts
//                it detected above its last channel;
//   height       the GPS "Height", above the ground in m (TGpsFix);
//   temperature  an item labelled "Temperature", of the air in degC;
//   pressure     an item labelled "Pressure", of the air in hPa;
// each NaN where the row has none (the last item of a label wins).

#include <cstddef>
#include <vector>

#include "model/record_measurement.h"
#include "results/row_selection.h"

namespace ostra {

class TRowConditions {
 public:
  // No rows.
  TRowConditions() = default;
  // The conditions of `rows`, whose spectra `selection` finds.
  TRowConditions(const std::vector<const TRecordMeasurement*>& rows, const TRowSelection& selection);

  size_t rows() const { return _cosmics.size(); }
  double cosmics(size_t row) const { return valueOf(_cosmics, row); }
  double height(size_t row) const { return valueOf(_heights, row); }
  double temperature(size_t row) const { return valueOf(_temperatures, row); }
  double pressure(size_t row) const { return valueOf(_pressures, row); }

 private:
  // NaN beyond the rows read: a table of no rows knows nothing.
  static double valueOf(const std::vector<double>& values, size_t row);

  std::vector<double> _cosmics;
  std::vector<double> _heights;
  std::vector<double> _temperatures;
  std::vector<double> _pressures;
};

}  // namespace ostra

#endif  // OSTRA_RESULTS_ROW_CONDITIONS_H_
