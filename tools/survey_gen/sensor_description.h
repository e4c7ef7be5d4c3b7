#ifndef OSTRA_SURVEY_GEN_SENSOR_DESCRIPTION_H_
#define OSTRA_SURVEY_GEN_SENSOR_DESCRIPTION_H_

// The sensors of a synthetic survey and their two written forms: the sensor
// description line of a data file, as the acquisition system writes it, and
// the sensor line of a parsing template, as the template writer writes it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostra {

struct QuantityDescription {
  std::string label;
  std::string descriptor;
  std::string type;  // "number" or "array"
  std::string unit;
  std::optional<std::string> unitEx;
  std::optional<double> accuracy;  // written as accuracy and resolution
  std::optional<double> low;
  std::optional<double> high;
};

struct SensorDescription {
  std::string name;  // name in front of '=' in a parsing template
  std::string classId;
  std::string eId;
  std::string objectVersion;
  bool objectVersionIsNumber = false;
  std::string config;  // compact JSON object
  std::vector<QuantityDescription> quantities;
};

// Spectrometer "SPECTRO_<serial>" of class "Spectrometer": Spectrum, Livetime,
// Realtime and, with `cosmicCount`, Cosmics (counts above the last channel).
SensorDescription spectrometerSensor(int serial, int channels, bool cosmicCount);
// The external GPS receiver "GPS_external" of class "GPS": Date, Lat, Lon,
// Height, HeightMSL, noSat, hDOP.
SensorDescription gpsSensor();
// Pressure sensor "DEPTH_<serial>" of class "Depth": Depth.
SensorDescription depthSensor(int serial);

// The data-file line describing `sensor`, without line end.
std::string sensorLine(const SensorDescription& sensor);

// The parsing-template line admitting `sensor` with every quantity, without
// line end; a serial number at the end of the identifier becomes a pattern.
std::string templateSensorLine(const SensorDescription& sensor);

// "PREFIX_1234" becomes "^PREFIX_[0-9]{4}$"; other identifiers stay as they are.
std::string serialPattern(std::string_view eId);

}  // namespace ostra

#endif  // OSTRA_SURVEY_GEN_SENSOR_DESCRIPTION_H_
