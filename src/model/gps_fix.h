#ifndef OSTRA_MODEL_GPS_FIX_H_
#define OSTRA_MODEL_GPS_FIX_H_

// Where a measurement was taken, as the track exports read it: the items
// labelled "Lat", "Lon", "Height" (above ground) and "HeightMSL" (above mean
// sea level) of a sensor of class "GPS" (the last of each label wins; sets
// play no part). A coordinate counts only when it is
// finite and above -99998, the value older software writes for "no fix".

#include "model/record_measurement.h"

namespace ostra {

class TGpsFix {
 public:
  explicit TGpsFix(const TRecordMeasurement& measurement);

  // Both latitude and longitude count.
  bool hasPosition() const { return counts(FLatitude) && counts(FLongitude); }
  bool hasHeight() const { return counts(FHeight); }
  bool hasHeightMSL() const { return counts(FHeightMSL); }
  double latitude() const { return FLatitude; }
  double longitude() const { return FLongitude; }
  double height() const { return FHeight; }
  double heightMSL() const { return FHeightMSL; }

 private:
  static bool counts(double coordinate);

  double FLatitude;
  double FLongitude;
  double FHeight;
  double FHeightMSL;
};

}  // namespace ostra

#endif  // OSTRA_MODEL_GPS_FIX_H_
