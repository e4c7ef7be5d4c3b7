#ifndef OSTRA_ANALYSIS_PROCESSING_PROFILE_H_
#define OSTRA_ANALYSIS_PROCESSING_PROFILE_H_

// TProcessingProfile holds the settings of the airborne chain for one survey:
// the nominal flying height, the air's attenuation per nuclide, the aircraft's
// own background, where the cosmic term comes from, the reporting units and
// the heights inside which rows are height-corrected. It is read from a small
// JSON file, for example
//
//   {"nominal_height_m": 80,
//    "attenuation_per_m": {"40-K": 0.0090, "238-U": 0.0080, "232-Th": 0.0068},
//    "aircraft_background": {"40-K": 30.0, "238-U": 2.0, "232-Th": 1.0, "222-Rn": 0.0},
//    "cosmic": "counts",
//    "units": "ppm",
//    "height_range_m": [40, 160]}
//
// where every member but "height_range_m" is required. The reading is strict:
// a profile steers every corrected concentration of a survey, so a misspelt
// key, a key given twice or a value out of range is refused with a message
// naming the key by its path ("aircraft_background.40-k"), never skipped or
// replaced by a default. A profile is either read completely or not at all.
//
// A plain value: copy it freely.

#include <array>
#include <cstdint>
#include <string>

namespace ostra {

// Where a one-second spectrum's cosmic term comes from.
enum class TCosmicSource { csCounts, csRunning, csFit };
// The units the corrected concentrations are reported in.
enum class TReportingUnits { ruBqPerKg, ruPpm };

class TProcessingProfile {
 public:
  // Reads a profile from JSON text; throws OstraError (TErrorKind::ekBadInput)
  // "The processing profile <name> is invalid: <what>.", where <what> names
  // the offending key, or says where a text that is no JSON goes wrong. `name`
  // is the file's name used in messages.
  static TProcessingProfile fromText(const std::string& text, const std::string& name);
  // Reads the file and calls fromText with the file-name part of `path`; a
  // UTF-8 byte-order mark is skipped. A file that cannot be read throws
  // OstraError(ekBadInput) "The processing profile <name> cannot be read.".
  static TProcessingProfile fromFile(const std::string& path);

  // Metres, above 0.
  double nominalHeight() const { return _nominalHeight; }
  // Per metre, for the nuclide codes kPotassium40, kUranium238, kThorium232
  // (gammatools/nuclide_codes.h); 0 for any other code.
  double attenuation(int32_t code) const;
  // The aircraft (carrier) background in the fit's units: Bq/kg for the K-40,
  // U-238 and Th-232 codes, Bq/m3 for 222-Rn (code 88222); 0 for any other
  // code.
  double aircraftBackground(int32_t code) const;
  TCosmicSource cosmic() const { return _cosmic; }
  TReportingUnits units() const { return _units; }
  // The range of effective heights (m) inside which rows are height-corrected:
  // "height_range_m" when given, else [nominal / 2, 2 * nominal].
  double lowestHeight() const { return _lowestHeight; }
  double highestHeight() const { return _highestHeight; }

 private:
  TProcessingProfile() = default;

  double _nominalHeight = 0;
  // By the order K-40, U-238, Th-232 (and 222-Rn for the background).
  std::array<double, 3> _attenuation{};
  std::array<double, 4> _aircraftBackground{};
  TCosmicSource _cosmic = TCosmicSource::csCounts;
  TReportingUnits _units = TReportingUnits::ruBqPerKg;
  double _lowestHeight = 0;
  double _highestHeight = 0;
};

}  // namespace ostra

#endif  // OSTRA_ANALYSIS_PROCESSING_PROFILE_H_
