/*
 * Maps a table's columns onto a measurement's items in one pass. Columns that repeat a quantity
 * share one slot, and each read clears the slots and fills each from the first item of its
 * quantity in an admitted set.
 */
#include "export/row_cells.h"

#include <algorithm>

namespace ostra {

TRowCells::TRowCells(const std::vector<TRecordQuantity*>& columns, const std::vector<TRecordSet*>& sets)
    : _sets(sets) {
  for (const TRecordQuantity* quantity : columns) {
    const auto slot = static_cast<uint32_t>(_slotOfQuantity.size());
    // Columns A, B, A give slots 0, 1, 0 and only two cells.
    _columnSlot.push_back(_slotOfQuantity.emplace(quantity, slot).first->second);
  }
  _cells.resize(_slotOfQuantity.size());
}

void TRowCells::read(const TRecordMeasurement& measurement) {
  std::fill(_cells.begin(), _cells.end(), Cell());
  measurement.forEachItem([this](const TRecordData& item) {
    const auto found = _slotOfQuantity.find(item.quantity());
    // The first admitted item of a quantity wins; later ones are ignored.
    if (found == _slotOfQuantity.end() || _cells[found->second].filled || !admits(item.dSet())) return;
    _cells[found->second] = Cell{true, item.asArray(), item.quantity(), item.value()};
  });
}

std::string columnHeading(const TRecordQuantity& quantity) {
  std::string text = quantity.qLabel();
  const TRecordUnit* unit = quantity.qUnit();
  // A label "Livetime" with unit "s" gives "Livetime (s)".
  if (unit != nullptr && !unit->uLabel().empty()) text += " (" + unit->uLabel() + ")";
  return text;
}

bool TRowCells::admits(const TRecordSet* dSet) const {
  return _sets.empty() || std::find(_sets.begin(), _sets.end(), dSet) != _sets.end();
}

}  // namespace ostra
