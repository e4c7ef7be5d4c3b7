#ifndef OSTRA_MODEL_RECORD_QUANTITY_H_
#define OSTRA_MODEL_RECORD_QUANTITY_H_

#include <cstdint>
#include <memory>
#include <string>

#include "model/record_generic.h"
#include "model/record_sensor.h"
#include "model/record_unit.h"

namespace ostra {

// How the synchroniser resamples a quantity; written in JSON as its number.
enum class TSynchronisationMethod : uint8_t {
  smInterpolate = 0,
  smClosest = 1,
  smFirst = 2,
  smLast = 3,
};

// One measured quantity of one sensor. Its sensor and unit are references into
// the same project (never owned, may be unset). Setting the accuracy derives
// the number pattern (floatFormat) with which all the quantity's data values
// are written. Reading never fails for a missing key (each has a default);
// conversion errors propagate to the caller.
class TRecordQuantity : public TRecordGeneric {
 public:
  // id -1, empty texts and pattern, numbers 0, smInterpolate, no sensor, no unit.
  TRecordQuantity() = default;
  // Stores the accuracy without deriving the pattern, which stays empty (data
  // values are then written in the general number text).
  TRecordQuantity(TRecordSensor* sensor, std::string qLabel, std::string qType,
                  std::string description, TRecordUnit* qUnit, float qMinimum,
                  float qMaximum, float resolution, float accuracy,
                  TSynchronisationMethod synchronisationMethod);

  TRecordSensor* sensor() const { return FSensor; }
  void setSensor(TRecordSensor* value) { FSensor = value; }
  const std::string& qLabel() const { return FLabel; }
  void setQLabel(std::string value) { FLabel = std::move(value); }
  const std::string& floatFormat() const { return FFloatFormat; }
  // Decimals of floatFormat, -1 for the empty pattern (see patternDecimals).
  int floatDecimals() const { return _floatDecimals; }
  const std::string& descriptor() const { return FDescriptor; }
  void setDescriptor(std::string value) { FDescriptor = std::move(value); }
  const std::string& qType() const { return FType; }
  void setQType(std::string value) { FType = std::move(value); }
  float minimum() const { return FMinimum; }
  void setMinimum(float value) { FMinimum = value; }
  float maximum() const { return FMaximum; }
  void setMaximum(float value) { FMaximum = value; }
  float resolution() const { return FResolution; }
  void setResolution(float value) { FResolution = value; }
  float accuracy() const { return FAccuracy; }
  // Stores the accuracy and derives the pattern: "0.00" for an accuracy not
  // above 0; otherwise n = log10(accuracy) rounded half to even, giving "0."
  // followed by -n zeros (none when n >= 0).
  void setAccuracy(float value);
  TSynchronisationMethod synchronisationMethod() const { return FSynchronisationMethod; }
  void setSynchronisationMethod(TSynchronisationMethod value) {
    FSynchronisationMethod = value;
  }
  TRecordUnit* qUnit() const { return FUnit; }
  void setQUnit(TRecordUnit* value) { FUnit = value; }

  // Spectrum tests; false for a quantity without a sensor.
  bool isSpectrum() const { return isRawSpectrum() || isStabSpectrum(); }
  bool isRawSpectrum() const;
  bool isStabSpectrum() const;

  void appendJSONString(std::string& out) const override;
  bool readFromJSON(const json::Value& jsonValue) override;
  // As readFromJSON, but the synchronisation method is neither read nor
  // changed: for readers that set it themselves, whatever the text says.
  void readMeasureFromJSON(const json::Value& jsonValue);

  using TRecordGeneric::isIdentical;
  // Sensors identical by the sensor rule (both unset also counts) and equal
  // labels.
  bool isIdentical(const TRecordQuantity& quantity) const;
  // A quantity read from this quantity's JSON text, with the same sensor and
  // unit references.
  std::unique_ptr<TRecordQuantity> clone() const;
  // Gives `target` (which may be of a derived class) what clone() gives a new
  // quantity: it reads this quantity's JSON text and takes its references.
  void copyTo(TRecordQuantity& target) const;

 private:
  TRecordSensor* FSensor = nullptr;
  std::string FLabel;
  std::string FFloatFormat;
  std::string FDescriptor;
  std::string FType;
  float FMinimum = 0;
  float FMaximum = 0;
  float FResolution = 0;
  float FAccuracy = 0;
  TSynchronisationMethod FSynchronisationMethod = TSynchronisationMethod::smInterpolate;
  // Cached so that the millions of data values need not parse the pattern.
  int8_t _floatDecimals = -1;
  TRecordUnit* FUnit = nullptr;
};

}  // namespace ostra

#endif  // OSTRA_MODEL_RECORD_QUANTITY_H_
