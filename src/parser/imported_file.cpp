/*
 * Holds the result of importing a file without a template, and moves its records into the run's
 * project when a template filter can reproduce that import exactly. The filter is applied as three
 * predicates: sensors and quantities through the template, and measurements through the paused
 * set.
 */
#include "parser/imported_file.h"

#include <utility>

namespace ostra {

TImportedFile::TImportedFile(std::string path, std::unique_ptr<TVeltanProject> project,
                             std::unordered_set<const TRecordMeasurement*> paused, bool clean, TImportLog report)
    : _path(std::move(path)),
      _project(std::move(project)),
      _paused(std::move(paused)),
      _clean(clean),
      _report(std::move(report)) {}

bool TImportedFile::moveInto(TVeltanProject& target, TRecordSet* dSet, const TImportTemplate& filter,
                             bool skipPaused) {
  const TVeltanProject::RecordFilter filtered{
      [&filter](const TRecordSensor& sensor) { return filter.hasSensor(sensor); },
      [&filter](const TRecordQuantity& quantity) { return filter.hasQuantity(quantity); },
      [this, skipPaused](const TRecordMeasurement& measurement) {
        return !skipPaused || _paused.count(&measurement) == 0;
      }};
  // An import that reported anything, or records the filter cannot split exactly, leave target
  // untouched.
  if (!_clean || !TVeltanProject::canMoveExactly(*_project, filtered)) return false;
  target.moveRecordsFrom(*_project, filtered, dSet);
  // The paused pointers now point into target, so they are dropped.
  _paused.clear();
  return true;
}

}  // namespace ostra
