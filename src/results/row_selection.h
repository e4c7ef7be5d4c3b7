#ifndef OSTRA_RESULTS_ROW_SELECTION_H_
#define OSTRA_RESULTS_ROW_SELECTION_H_

// Which measurements of a project are an output's rows: those holding data of
// every required quantity and, when sets are selected, at least one item in a
// selected set. The rows that the CSV, GSF, GeoJSON and HTML outputs share.
//
// The quantities and sets belong to the project and must outlive the
// selection.

#include <vector>

#include "model/record_data_array.h"
#include "model/record_measurement.h"
#include "model/record_quantity.h"
#include "model/record_set.h"

namespace ostra {

class TRowSelection {
 public:
  // Quantities every row must carry, in any set.
  std::vector<TRecordQuantity*>& requiredQuantities() { return FRequiredQuantities; }
  const std::vector<TRecordQuantity*>& requiredQuantities() const { return FRequiredQuantities; }
  // The sets whose data may be written; empty admits every set.
  std::vector<TRecordSet*>& sets() { return FSets; }
  const std::vector<TRecordSet*>& sets() const { return FSets; }

  // True when no sets are selected or `dSet` (by identity) is one of them.
  bool isSetSelected(const TRecordSet* dSet) const;
  bool admits(const TRecordMeasurement& measurement) const;
  // Whether the rows are spectra that a calibration can re-stabilise: the
  // first required quantity is a spectrum.
  bool rowsAreSpectra() const;
  // A row's spectrum, the one rule every output follows: the first array
  // item of the first required quantity when the rows are spectra, else the
  // first array item of any spectrum quantity; nullptr without one.
  const TRecordDataArray* spectrumOf(const TRecordMeasurement& measurement) const;

  bool operator==(const TRowSelection& other) const {
    return FRequiredQuantities == other.FRequiredQuantities && FSets == other.FSets;
  }

 private:
  std::vector<TRecordQuantity*> FRequiredQuantities;
  std::vector<TRecordSet*> FSets;
};

}  // namespace ostra

#endif  // OSTRA_RESULTS_ROW_SELECTION_H_
