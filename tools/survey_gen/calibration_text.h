#ifndef OSTRA_SURVEY_GEN_CALIBRATION_TEXT_H_
#define OSTRA_SURVEY_GEN_CALIBRATION_TEXT_H_

// The spectrometer's calibration (DCF) as the acquisition system carries it in
// its data files: a compact JSON object whose standard spectra are those of the
// spectrum model that drew the survey's spectra, enciphered with the start key.

#include <cstdint>
#include <string>

#include "survey_gen/spectrum_model.h"

namespace ostra {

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
};

// The calibration JSON object, members in the calibration writer's order;
// 32-bit values are written as their exact 64-bit widening.
std::string calibrationJson(const SpectrumModel& model, const CalibrationSettings& settings);

// The data-file line carrying `json` enciphered with the start key. Raises
// OstraError when the text is too long for the cipher's 16-bit length.
std::string calibrationLine(const std::string& dcfName, const std::string& json);

// A GUID text (8-4-4-4-12 upper-case hex digits) derived from `seed`.
std::string guidFromSeed(uint64_t seed);

}  // namespace ostra

#endif  // OSTRA_SURVEY_GEN_CALIBRATION_TEXT_H_
