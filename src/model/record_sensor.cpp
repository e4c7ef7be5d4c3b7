/*
 * Keeps a sensor's identity and its configuration, the configuration held as compact JSON text.
 * The constructor and setSensorConfig turn a document into that text. readFromJSON turns the
 * sensorConfig member into it, and appendJSONString splices it unparsed into the sensor's object.
 * The name exists only in memory, so it is lost in both the JSON text and clone.
 */
#include "model/record_sensor.h"

#include "util/json_object_writer.h"

namespace ostra {

TRecordSensor::TRecordSensor(std::string eId, std::string name, std::string objectVersion,
                             std::string classID,
                             std::unique_ptr<json::Document> sensorConfig)
    : FEId(std::move(eId)),
      FObjectVersion(std::move(objectVersion)),
      FClassID(std::move(classID)),
      FName(std::move(name)) {
  // Going through setSensorConfig turns a null document into the empty text, which
  // appendJSONString writes as null.
  setSensorConfig(std::move(sensorConfig));
}

void TRecordSensor::setSensorConfig(std::unique_ptr<json::Document> value) {
  FSensorConfig = value ? json::writeCompact(*value) : std::string();
}

void TRecordSensor::appendJSONString(std::string& out) const {
  TJSONObjectWriter writer(out);
  writer.id(FId);
  writer.text("classID", FClassID);
  writer.text("eID", FEId);
  writer.text("objectVersion", FObjectVersion);
  std::string& config = writer.member("sensorConfig");
  // The member is left open for a raw value, so the stored text is appended as it is. An empty
  // text would leave the member with no value, hence the literal null.
  config += FSensorConfig.empty() ? "null" : FSensorConfig;
  writer.close();
}

bool TRecordSensor::readFromJSON(const json::Value& jsonValue) {
  FId = json::readInt32(jsonValue, "id", -1);
  FClassID = json::readText(jsonValue, "classID", "");
  FEId = json::readText(jsonValue, "eID", "");
  FObjectVersion = json::readText(jsonValue, "objectVersion", "");
  // This is the only required key: a missing sensorConfig raises an error. The id, class,
  // identifier and version have already been replaced by then.
  const json::Value& config = json::require(jsonValue, "sensorConfig");
  json::requireFinite(config);  // the copy must write back as JSON
  FSensorConfig = json::writeCompact(config);
  return true;
}

bool TRecordSensor::isIdentical(const TRecordSensor& other) const {
  return FEId == other.FEId && FClassID == other.FClassID;
}

std::unique_ptr<TRecordSensor> TRecordSensor::clone() const {
  auto copy = std::make_unique<TRecordSensor>();
  copyThroughJSON(*copy);
  return copy;
}

std::string TRecordSensor::getLabel() const {
  if (!FName.empty()) return FName;
  if (!FClassID.empty()) return FClassID;
  return "Unknown";
}

}  // namespace ostra
