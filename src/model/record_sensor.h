#ifndef OSTRA_MODEL_RECORD_SENSOR_H_
#define OSTRA_MODEL_RECORD_SENSOR_H_

#include <memory>
#include <string>

#include "model/record_generic.h"

namespace ostra {

// One sensor of the acquisition system: identifier, class and the
// configuration object as the acquisition system wrote it. The sensor owns its
// configuration, kept as its compact JSON text (a copy a few dozen bytes long,
// where a document of its own would take a 64 KB pool: a file may describe
// tens of thousands of sensors), and never interprets it. The display name is not
// part of the JSON text. Reading errors propagate to the caller.
class TRecordSensor : public TRecordGeneric {
 public:
  TRecordSensor() = default;
  TRecordSensor(std::string eId, std::string name, std::string objectVersion,
                std::string classID, std::unique_ptr<json::Document> sensorConfig);

  const std::string& eId() const { return FEId; }
  void setEId(std::string value) { FEId = std::move(value); }
  const std::string& objectVersion() const { return FObjectVersion; }
  void setObjectVersion(std::string value) { FObjectVersion = std::move(value); }
  const std::string& classID() const { return FClassID; }
  void setClassID(std::string value) { FClassID = std::move(value); }
  // The configuration's compact JSON text (as json::writeCompact writes it);
  // empty when the sensor has none.
  const std::string& sensorConfig() const { return FSensorConfig; }
  // Takes a copy of the value's text; nullptr for none. Raises
  // JsonConversionError for a value that does not write as JSON.
  void setSensorConfig(std::unique_ptr<json::Document> value);
  const std::string& name() const { return FName; }
  void setName(std::string value) { FName = std::move(value); }

  // The configuration is written compactly with \u escapes outside 32..127; a
  // sensor without one writes null.
  void appendJSONString(std::string& out) const override;
  // id (default -1), classID, eID, objectVersion (default empty), then the
  // required sensorConfig, deep-copied; a configuration holding a number that
  // is not finite raises JsonConversionError. The name is not read.
  bool readFromJSON(const json::Value& jsonValue) override;

  using TRecordGeneric::isIdentical;
  // eID and classID equal; configuration, version, name and id play no part.
  bool isIdentical(const TRecordSensor& other) const;
  // A sensor read from this sensor's JSON text: same id, class, identifier,
  // version and configuration, but no name.
  std::unique_ptr<TRecordSensor> clone() const;
  // The name; else the class id; else "Unknown".
  std::string getLabel() const;

 private:
  std::string FEId;
  std::string FObjectVersion;
  std::string FClassID;
  std::string FSensorConfig;
  std::string FName;
};

}  // namespace ostra

#endif  // OSTRA_MODEL_RECORD_SENSOR_H_
