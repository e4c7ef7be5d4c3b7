#ifndef OSTRA_IMPORT_SENSOR_LOOKUP_H_
#define OSTRA_IMPORT_SENSOR_LOOKUP_H_

// TSensorLookup finds, for the measurement lines of a data file, the sensor
// of a line's eID and the quantity of each of its value labels in a project.
// A sensor's lines as a rule repeat their labels in one order, so it
// remembers, per eID, the labels of the sensor's last line with their
// quantities: a line laid out like the one before costs a comparison per
// label rather than a hash lookup, and a line laid out otherwise is looked up
// in full and remembered in turn. The answers are those of the project's own
// lookups (getSensor, quantitiesOf); what is remembered is dropped whenever
// the project's records version changes. One thread at a time.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/record_quantity.h"
#include "model/record_sensor.h"
#include "model/veltan_project.h"

namespace ostra {

class TSensorLookup {
 public:
  explicit TSensorLookup(TVeltanProject& project) : _project(project) {}

  // Makes eID's sensor the current one and returns it; nullptr when the
  // project has no sensor of that eID.
  const TRecordSensor* select(std::string_view eId);
  // Whether the current sensor has any quantity; false without a sensor.
  bool hasQuantities() const { return _current != nullptr && _current->quantities != nullptr; }
  // The current sensor's quantity named `label`, the line's value at
  // `position`; nullptr when there is none. Needs hasQuantities().
  TRecordQuantity* quantity(size_t position, std::string_view label);

 private:
  struct Sensor {
    std::string eId;
    const TRecordSensor* sensor = nullptr;
    const TVeltanProject::QuantitiesByLabel* quantities = nullptr;
    // The labels of the last line by position, with their quantities.
    std::vector<std::pair<std::string, TRecordQuantity*>> labels;
  };

  TVeltanProject& _project;
  uint64_t _version = 0;
  // Few: a survey has a handful of sensors.
  std::vector<Sensor> _sensors;
  Sensor* _current = nullptr;
  std::string _label;  // a label as the project's map takes it, kept for its memory
};

}  // namespace ostra

#endif  // OSTRA_IMPORT_SENSOR_LOOKUP_H_
