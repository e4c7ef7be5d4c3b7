#include "import/context_notes.h"

#include <algorithm>

namespace ostra {

void TContextNotes::noteUndescribed(std::string_view eId) {
  // A file names few sensors, and a sensor left out by the template names
  // itself on every line: the last one noted is checked first.
  if (!_undescribed.empty() && _undescribed.back() == eId) return;
  if (std::find(_undescribed.begin(), _undescribed.end(), eId) != _undescribed.end()) return;
  _undescribed.emplace_back(eId);
}

void TContextNotes::beginDescription(std::string_view eId) {
  _descriptions.push_back(Description{std::string(eId), {}, false});
}

void TContextNotes::noteUnit(const TRecordUnit* unit) { _descriptions.back().units.push_back(unit); }

void TContextNotes::noteSystemRead(const TRecordSystem& system) { _systemsRead.push_back(system.clone()); }

}  // namespace ostra
