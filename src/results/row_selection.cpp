/*
 * Decides which measurements become rows and which array item is a row's spectrum. admits checks
 * the required quantities first, then, when sets are selected, whether any item lies in one.
 * spectrumOf picks its array by the rule that rowsAreSpectra chooses.
 */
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

const TRecordDataArray* TRowSelection::spectrumOf(const TRecordMeasurement& measurement) const {
  const TRecordQuantity* wanted = rowsAreSpectra() ? FRequiredQuantities.front() : nullptr;
  const TRecordDataArray* found = nullptr;
  // An array is an object of the measurement's list, so its address lasts.
  measurement.anyItem([wanted, &found](const TRecordData& item) {
    const TRecordQuantity* quantity = item.quantity();
    // With spectrum rows, only the first required quantity matches; otherwise any spectrum
    // quantity does, and an item without a quantity never does.
    const bool counts =
        wanted != nullptr ? quantity == wanted : quantity != nullptr && quantity->isSpectrum();
    if (counts) found = item.asArray();
    return found != nullptr;
  });
  return found;
}

bool TRowSelection::rowsAreSpectra() const {
  return !FRequiredQuantities.empty() && FRequiredQuantities.front()->isSpectrum();
}

}  // namespace ostra
