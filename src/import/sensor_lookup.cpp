/*
 * select fills or reuses the entry of an eID and points _current at it; quantity then reads and
 * updates that entry's label cache, so select has to come before quantity for each line.
 */
#include "import/sensor_lookup.h"

namespace ostra {

const TRecordSensor* TSensorLookup::select(std::string_view eId) {
  // A changed records version drops every entry, as the sensors and quantities they hold may no
  // longer be the project's.
  if (_project.recordsVersion() != _version) {
    _sensors.clear();
    _version = _project.recordsVersion();
  }
  _current = nullptr;
  for (Sensor& known : _sensors) {
    if (known.eId == eId) {
      _current = &known;
      return known.sensor;
    }
  }
  Sensor added;
  added.eId.assign(eId);
  added.sensor = _project.getSensor(eId, false);
  if (added.sensor != nullptr) added.quantities = _project.quantitiesOf(added.sensor);
  _sensors.push_back(std::move(added));
  // push_back may move every entry, so _current is taken from the vector again here.
  _current = &_sensors.back();
  return _current->sensor;
}

TRecordQuantity* TSensorLookup::quantity(size_t position, std::string_view label) {
  auto& labels = _current->labels;
  if (position < labels.size() && labels[position].first == label) return labels[position].second;
  _label.assign(label);
  const auto found = _current->quantities->find(_label);
  TRecordQuantity* quantity = found == _current->quantities->end() ? nullptr : found->second;
  // A position past the cache grows it; the slot is then overwritten, so a changed label replaces
  // the one remembered there.
  if (position >= labels.size()) labels.resize(position + 1);
  labels[position] = {_label, quantity};
  return quantity;
}

}  // namespace ostra
