/*
 * Reads one data file on a worker into a private project through its own JSON importer, keeping
 * each report the import makes as a deferred event instead of telling it at once. The constructor
 * wires that importer to the private project, to its own copy of the filter and to the context
 * notes that record what the read depended on. keep runs on the worker's thread; after wait, the
 * parser calls planJoin, then tellEvents and joinInto when the join is allowed. Too many kept
 * events stop the importer and make planJoin refuse, so the file is read again in place.
 */
#include "parser/file_import.h"

#include <utility>

namespace ostra {

TFileImport::TFileImport(const TImportTemplate* filter)
    : _project(std::make_unique<TVeltanProject>()),
      _filter(filter != nullptr ? filter->clone() : nullptr),
      _importer(std::make_unique<TImporterJSON>(*_project)) {
  // Like the run's project after importFiles, the private project starts with one imported-data
  // set to receive the file's items.
  _project->addSet(std::make_unique<TRecordSet>("Imported data.", "", nullptr, true, false, false));
  // With no filter given, the importer gets nullptr here.
  _importer->setTemplate(_filter.get());
  _importer->setContextNotes(&_notes);
}

TFileImport::~TFileImport() = default;

void TFileImport::keep(Event event) {
  // Once over the limit, every later event is dropped; the importer has already been asked to
  // stop.
  if (_overflowed) return;
  // With 65536 events kept, the next call stops the import and loses that event, which is harmless
  // because planJoin then refuses the whole file.
  if (_events.size() == kMaxEvents) {
    _overflowed = true;
    _importer->terminate();
    return;
  }
  _events.push_back(std::move(event));
}

bool TFileImport::planJoin(TVeltanProject& target, TVeltanProject::JoinPlan& plan) const {
  if (_overflowed) return false;
  // A sensor the file read lines for without describing it must not already exist in the target:
  // read there, those lines would have matched it.
  for (const std::string& eId : _notes.undescribedSensors()) {
    if (target.getSensor(eId, false) != nullptr) return false;
  }
  // Into a project with a system record every system line is compared with
  // it; the file's own record stands for the lines read only when all agree.
  if (!target.system().hostName().empty()) {
    for (const auto& system : _notes.systemsRead()) {
      if (!system->isIdentical(target.system())) return false;
    }
  }
  // Descriptions of sensors new to the target only bring their units into the plan; a sensor the
  // target already has must match exactly.
  for (const TContextNotes::Description& description : _notes.descriptions()) {
    TRecordSensor* theirs = target.getSensor(description.eId, false);
    if (theirs == nullptr) {
      plan.namedUnits.insert(plan.namedUnits.end(), description.units.begin(), description.units.end());
      continue;
    }
    // The run's project would have passed over this description: what it
    // read must then be what the run's project holds.
    TRecordSensor* mine = _project->getSensor(description.eId, false);
    if (!description.added || mine == nullptr || !sameQuantities(*mine, target, *theirs, plan)) return false;
  }
  return true;
}

bool TFileImport::sameQuantities(TRecordSensor& mine, TVeltanProject& target, TRecordSensor& theirs,
                                 TVeltanProject::JoinPlan& plan) const {
  // Labels are compared by count first. For example, mine {A, B} against theirs {A, C} passes the
  // count but fails on B.
  const TVeltanProject::QuantitiesByLabel* myLabels = _project->quantitiesOf(&mine);
  const TVeltanProject::QuantitiesByLabel* theirLabels = target.quantitiesOf(&theirs);
  const size_t myCount = myLabels != nullptr ? myLabels->size() : 0;
  const size_t theirCount = theirLabels != nullptr ? theirLabels->size() : 0;
  if (myCount != theirCount) return false;
  for (TRecordQuantity* quantity : _project->getQuantities(&mine)) {
    // With no label map on their side, no quantity of mine can be paired.
    if (theirLabels == nullptr) return false;
    const auto found = theirLabels->find(quantity->qLabel());
    if (found == theirLabels->end()) return false;
    plan.sameQuantity[quantity] = found->second;
  }
  return true;
}

void TFileImport::tellEvents() {
  // Events run on the calling thread in the order kept; clearing them means a second call tells
  // nothing.
  for (const Event& event : _events) event();
  _events.clear();
}

void TFileImport::joinInto(TVeltanProject& target, const TVeltanProject::JoinPlan& plan, TRecordSet* dSet) {
  // The system record is copied only when the file read a system line and the target has none yet
  // (empty host name).
  if (!_notes.systemsRead().empty() && target.system().hostName().empty()) {
    target.setSystem(_project->system().clone());
  }
  target.appendRecordsFrom(*_project, plan, dSet);
}

}  // namespace ostra
