#include "results/row_selection.h"

#include <algorithm>

namespace ostra {

bool TRowSelection::isSetSelected(const TRecordSet* dSet) const {
  return FSets.empty() || std::find(FSets.begin(), FSets.end(), dSet) != FSets.end();
}

bool TRowSelection::admits(const TRecordMeasurement& measurement) const {
  for (const TRecordQuantity* quantity : FRequiredQuantities) {
    if (!measurement.hasQuantity(quantity)) return false;
  }
  if (FSets.empty()) return true;
  return measurement.anyItem([this](const TRecordData& item) { return isSetSelected(item.dSet()); });
}

bool TRowSelection::rowsAreSpectra() const {
  return !FRequiredQuantities.empty() && FRequiredQuantities.front()->isSpectrum();
}

}  // namespace ostra
