/*
 * Reads, writes and copies one measured quantity as a JSON object, and derives from its accuracy
 * the number pattern used for its data values. Reading goes through readMeasureFromJSON, which
 * fills the measure fields and calls setAccuracy last, so floatFormat and floatDecimals always
 * match the accuracy just read. readFromJSON then adds the synchronisation method. clone and
 * copyTo copy through the JSON text and then take over the sensor and unit pointers, which the
 * text carries only as ids.
 */
#include "model/record_quantity.h"

#include <cmath>
#include <limits>

#include "util/error.h"
#include "util/json_object_writer.h"

namespace ostra {
namespace {

// A missing key gives 0, which is smInterpolate. The range check comes before the cast: casting to
// the one-byte enum keeps only the low byte, so 257 would arrive as 1.
TSynchronisationMethod readSynchronisationMethod(const json::Value& jsonValue) {
  const uint32_t method = json::readUInt32(jsonValue, "synchronisation_method", 0);
  // The rule is held in one byte; a larger number would come back altered.
  if (method > std::numeric_limits<uint8_t>::max()) {
    throw JsonConversionError("JSON value " + std::to_string(method) +
                              " cannot be converted to a synchronisation method.");
  }
  return static_cast<TSynchronisationMethod>(method);
}

}  // namespace

TRecordQuantity::TRecordQuantity(TRecordSensor* sensor, std::string qLabel, std::string qType,
                                 std::string description, TRecordUnit* qUnit, float qMinimum,
                                 float qMaximum, float resolution, float accuracy,
                                 TSynchronisationMethod synchronisationMethod)
    : FSensor(sensor),
      FLabel(std::move(qLabel)),
      FDescriptor(std::move(description)),
      FType(std::move(qType)),
      FMinimum(qMinimum),
      FMaximum(qMaximum),
      FResolution(resolution),
      FAccuracy(accuracy),
      FSynchronisationMethod(synchronisationMethod),
      FUnit(qUnit) {}

void TRecordQuantity::setAccuracy(float value) {
  FAccuracy = value;
  // Both defaults are set before the early return, so every call overwrites the pattern and its
  // decimal count, even when the accuracy is not positive.
  FFloatFormat = "0.00";
  _floatDecimals = 2;
  // Written as a negated comparison so that NaN also gets the default pattern; a test of value <=
  // 0 would let NaN through to the logarithm.
  if (!(value > 0)) return;
  // The division gives log10; nearbyint uses the current rounding mode, half to even by default.
  // For example, 0.001f gives about -3.0, so n is -3 and the pattern is "0.000". 0.05f gives
  // -1.30, so n is -1 and the pattern is "0.0". 5 gives 0.70, so n is 1 and no decimals follow
  // "0.".
  const double n = std::nearbyint(std::log(static_cast<double>(value)) / std::log(10.0));
  // The smallest positive float is about 1.4e-45, so -n stays below 46.
  const int decimals = n < 0 ? static_cast<int>(-n) : 0;
  FFloatFormat = "0." + std::string(static_cast<size_t>(decimals), '0');
  // decimals is at most 45, so it fits in int8_t.
  _floatDecimals = static_cast<int8_t>(decimals);
}

bool TRecordQuantity::isRawSpectrum() const {
  return FSensor != nullptr && FSensor->classID() == "Spectrometer" && FLabel == "Spectrum";
}

bool TRecordQuantity::isStabSpectrum() const {
  return FSensor != nullptr && FSensor->classID() == "Veltan" && FLabel == "StabSpectrum";
}

// The pattern itself is not written, because reading derives it again from measureAccuracy.
// sensor_id and unit_id are left out when the reference is unset.
void TRecordQuantity::appendJSONString(std::string& out) const {
  TJSONObjectWriter writer(out);
  writer.id(FId);
  writer.text("measureLabel", FLabel);
  writer.text("measureDescriptor", FDescriptor);
  if (FSensor != nullptr) writer.integer("sensor_id", FSensor->id());
  if (FUnit != nullptr) writer.integer("unit_id", FUnit->id());
  writer.text("measureType", FType);
  writer.general("measureLow", FMinimum);
  writer.general("measureHigh", FMaximum);
  writer.general("measureResolution", FResolution);
  writer.general("measureAccuracy", FAccuracy);
  writer.integer("synchronisation_method", static_cast<int>(FSynchronisationMethod));
  writer.close();
}

// The measure fields are replaced before the method is read. If the method is out of range, the
// exception leaves those fields already changed.
bool TRecordQuantity::readFromJSON(const json::Value& jsonValue) {
  readMeasureFromJSON(jsonValue);
  FSynchronisationMethod = readSynchronisationMethod(jsonValue);
  return true;
}

// The sensor and unit pointers are not touched here. Missing bounds default to the widest float
// range. A missing accuracy defaults to 0.01; its log10 is -2, which gives the pattern "0.00".
void TRecordQuantity::readMeasureFromJSON(const json::Value& jsonValue) {
  FId = json::readInt32(jsonValue, "id", -1);
  FLabel = json::readText(jsonValue, "measureLabel", "Unknown");
  FDescriptor = json::readText(jsonValue, "measureDescriptor", "");
  FType = json::readText(jsonValue, "measureType", "number");
  FMinimum = json::readFloat(jsonValue, "measureLow", std::numeric_limits<float>::lowest());
  FMaximum = json::readFloat(jsonValue, "measureHigh", std::numeric_limits<float>::max());
  FResolution = json::readFloat(jsonValue, "measureResolution", 1e-7f);
  setAccuracy(json::readFloat(jsonValue, "measureAccuracy", 0.01f));
}

// Unit, type, bounds, accuracy and method play no part in the comparison.
bool TRecordQuantity::isIdentical(const TRecordQuantity& quantity) const {
  return identicalReferences<TRecordSensor>(FSensor, quantity.FSensor) &&
         FLabel == quantity.FLabel;
}

std::unique_ptr<TRecordQuantity> TRecordQuantity::clone() const {
  auto copy = std::make_unique<TRecordQuantity>();
  copyTo(*copy);
  return copy;
}

// Reading the text ignores sensor_id and unit_id, so the pointers are copied directly after it,
// and the copy shares the same sensor and unit.
void TRecordQuantity::copyTo(TRecordQuantity& target) const {
  copyThroughJSON(target);
  target.FSensor = FSensor;
  target.FUnit = FUnit;
}

}  // namespace ostra
