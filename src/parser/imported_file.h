#ifndef OSTRA_PARSER_IMPORTED_FILE_H_
#define OSTRA_PARSER_IMPORTED_FILE_H_

#include <memory>
#include <string>
#include <unordered_set>

#include "import/import_log.h"
#include "import/import_template.h"
#include "model/record_measurement.h"
#include "model/record_set.h"
#include "model/veltan_project.h"

namespace ostra {

// A data file imported on its own, without a template and with the
// measurements of paused stretches: the default template is derived from it,
// and its records can then join the run's import as if that template had
// filtered them, so that the file is read once.
class TImportedFile {
 public:
  // `paused`: the project's measurements recorded while the acquisition was
  // paused. `clean`: whether the import reported nothing at all. `report`:
  // what the import saw of the file (its lines, its calibration's name).
  TImportedFile(std::string path, std::unique_ptr<TVeltanProject> project,
                std::unordered_set<const TRecordMeasurement*> paused, bool clean, TImportLog report);

  const std::string& path() const { return _path; }
  const TVeltanProject& project() const { return *_project; }
  const std::unordered_set<const TRecordMeasurement*>& paused() const { return _paused; }
  const TImportLog& report() const { return _report; }

  // Moves the records into `target`, an emptied project, as importing the
  // file with `filter` would have added them, the paused measurements only
  // when `skipPaused` is false, the items into `dSet`. False, nothing moved,
  // when the records cannot stand for that import exactly: after an import
  // that reported anything (a line error counts against the file's limit
  // whether the filter keeps the line or not), or when the filter splits the
  // quantities of one label.
  bool moveInto(TVeltanProject& target, TRecordSet* dSet, const TImportTemplate& filter, bool skipPaused);

 private:
  std::string _path;
  std::unique_ptr<TVeltanProject> _project;
  std::unordered_set<const TRecordMeasurement*> _paused;
  bool _clean;
  TImportLog _report;
};

}  // namespace ostra

#endif  // OSTRA_PARSER_IMPORTED_FILE_H_
