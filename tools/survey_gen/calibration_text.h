#ifndef OSTRA_SURVEY_GEN_CALIBRATION_TEXT_H_
#define OSTRA_SURVEY_GEN_CALIBRATION_TEXT_H_

// The spectrometer's calibration (DCF) as the acquisition system carries it in
// its data files: a compact JSON object whose standard spectra are those of the
// spectrum model that drew the survey's spectra, enciphered with the start key.

#include <cstdint>
#include <string>

#include "survey_gen/spectrum_model.h"

namespace ostra {

// What the calibration describes besides the model's standard spectra.
struct CalibrationSettings {
  std::string detectorId;
  std::string guid;
  // The energy scale refers to spectra of this many channels. The exported
  // spectra always have 512, so the calibration describes 512 channels.
  int32_t channels = 512;
  EnergyScale scale;
  int32_t lld = 30;   // analysis window, energy bins (300 keV)
  int32_t uld = 280;  // 2800 keV
  float stabMin = 0.0f;
  float stabMax = 0.0f;
  // Whether the calibration carries the 222-Rn standard spectrum ("Rn222",
  // 88222) after the four of K40, U238, Th232 and Cosmics.
  bool radon = false;
  // Response of the detector relative to the model's 3x3 inch crystal: every
  // standard spectrum is this many times the model's. Spectra of such a
  // detector are the model's expected counts for `detector` times the live time.
  double detector = 1.0;
};

// The calibration JSON object, members in the calibration writer's order;
// 32-bit values are written as their exact 64-bit widening. With the default
// `radon` and `detector` the text is that of the four-component calibration
// every earlier survey carries, byte for byte.
std::string calibrationJson(const SpectrumModel& model, const CalibrationSettings& settings);

// The data-file line carrying `json` enciphered with the start key. Raises
// OstraError when the text is too long for the cipher's 16-bit length.
std::string calibrationLine(const std::string& dcfName, const std::string& json);

// A GUID text (8-4-4-4-12 upper-case hex digits) derived from `seed`.
std::string guidFromSeed(uint64_t seed);

}  // namespace ostra

#endif  // OSTRA_SURVEY_GEN_CALIBRATION_TEXT_H_
