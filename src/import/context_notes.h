#ifndef OSTRA_IMPORT_CONTEXT_NOTES_H_
#define OSTRA_IMPORT_CONTEXT_NOTES_H_

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/record_system.h"
#include "model/record_unit.h"

namespace ostra {

// What the import of one data file into a project of its own read that
// depends on the records of the files before it: the sensors its measurement
// lines named while no description of them had been read, the units each of
// its sensor descriptions named, and the system records it took. With them
// the file's records can join the run's project as if read there, or be
// known not to (TFileImport). The records noted belong to the file's project.
class TContextNotes {
 public:
  // A sensor description read while its sensor was new to the project,
  // the units its measures named until it was done or failed, and whether
  // it added the sensor.
  struct Description {
    std::string eId;
    std::vector<const TRecordUnit*> units;
    bool added = false;
  };

  // Each eID is kept once.
  void noteUndescribed(std::string_view eId);
  // Starts a description; the units noted next are its own.
  void beginDescription(std::string_view eId);
  void noteUnit(const TRecordUnit* unit);
  void noteSensorAdded() { _descriptions.back().added = true; }
  void noteSystemRead(const TRecordSystem& system);

  const std::vector<std::string>& undescribedSensors() const { return _undescribed; }
  const std::vector<Description>& descriptions() const { return _descriptions; }
  const std::vector<std::unique_ptr<TRecordSystem>>& systemsRead() const { return _systemsRead; }

 private:
  std::vector<std::string> _undescribed;
  std::vector<Description> _descriptions;
  std::vector<std::unique_ptr<TRecordSystem>> _systemsRead;
};

}  // namespace ostra

#endif  // OSTRA_IMPORT_CONTEXT_NOTES_H_
