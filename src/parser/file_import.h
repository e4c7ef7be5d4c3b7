#ifndef OSTRA_PARSER_FILE_IMPORT_H_
#define OSTRA_PARSER_FILE_IMPORT_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "import/context_notes.h"
#include "import/import_template.h"
#include "import/importer_json.h"
#include "model/record_set.h"
#include "model/veltan_project.h"

namespace ostra {

// A data file read on a worker thread into a project of its own while the
// files before it are still being read, to join the run's project in file
// order as if it had been read there.
//
// What the import tells its owner (errors, progress, calibrations, pauses)
// is kept in order and told when the file joins, so that a run reads on the
// console as one whose files were read one after another. The file cannot
// join when what it read depends on the files before it in a way its own
// project does not show (TContextNotes: measurement lines of sensors those
// files describe, a description of one of their sensors with other
// quantities, another system), or when it told more than kMaxEvents things:
// its owner then reads it again into the run's project.
class TFileImport {
 public:
  using Event = std::function<void()>;
  // Past this many events the import stops: a file of nothing but faulty
  // lines should not keep a message per line in memory.
  static constexpr size_t kMaxEvents = 65536;

  // The import filtered by a copy of `filter` (none when nullptr); set up
  // its handlers (importer(), filter()) before start.
  explicit TFileImport(const TImportTemplate* filter);
  ~TFileImport();
  TFileImport(const TFileImport&) = delete;
  TFileImport& operator=(const TFileImport&) = delete;

  TImporterJSON& importer() { return *_importer; }
  // The copy of the filter; nullptr without one.
  TImportTemplate* filter() { return _filter.get(); }

  // Keeps an event to tell when the file joins; called on the worker's thread.
  void keep(Event event);
  void start(const std::string& path) { _importer->start(path); }
  // Waits for the worker to end; its completion handler runs here.
  void wait() { _importer->waitFor(); }

  // Whether the records can join `target` exactly; the plan for it in
  // `plan`. After wait.
  bool planJoin(TVeltanProject& target, TVeltanProject::JoinPlan& plan) const;
  // Tells the kept events in order.
  void tellEvents();
  // Moves the records into `target` by `plan` (planJoin), their items into
  // `dSet`, and gives `target` the file's system record when it has none.
  void joinInto(TVeltanProject& target, const TVeltanProject::JoinPlan& plan, TRecordSet* dSet);

 private:
  // Whether the description of a sensor `target` holds names the same
  // quantity labels; their pairs go into `plan`.
  bool sameQuantities(TRecordSensor& mine, TVeltanProject& target, TRecordSensor& theirs,
                      TVeltanProject::JoinPlan& plan) const;

  std::unique_ptr<TVeltanProject> _project;
  std::unique_ptr<TImportTemplate> _filter;
  TContextNotes _notes;
  std::vector<Event> _events;
  bool _overflowed = false;
  // Declared last: its worker, which fills the members above, stops first.
  std::unique_ptr<TImporterJSON> _importer;
};

}  // namespace ostra

#endif  // OSTRA_PARSER_FILE_IMPORT_H_
