#include "parser/imported_file.h"

#include <utility>

namespace ostra {

TImportedFile::TImportedFile(std::string path, std::unique_ptr<TVeltanProject> project,
                             std::unordered_set<const TRecordMeasurement*> paused, bool clean, TImportLog report)
    : path_(std::move(path)),
      project_(std::move(project)),
      paused_(std::move(paused)),
      clean_(clean),
      report_(std::move(report)) {}

bool TImportedFile::moveInto(TVeltanProject& target, TRecordSet* dSet, const TImportTemplate& filter,
                             bool skipPaused) {
  const TVeltanProject::RecordFilter filtered{
      [&filter](const TRecordSensor& sensor) { return filter.hasSensor(sensor); },
      [&filter](const TRecordQuantity& quantity) { return filter.hasQuantity(quantity); },
      [this, skipPaused](const TRecordMeasurement& measurement) {
        return !skipPaused || paused_.count(&measurement) == 0;
      }};
  if (!clean_ || !TVeltanProject::canMoveExactly(*project_, filtered)) return false;
  target.moveRecordsFrom(*project_, filtered, dSet);
  paused_.clear();
  return true;
}

}  // namespace ostra
