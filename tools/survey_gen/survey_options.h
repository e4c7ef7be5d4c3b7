#ifndef OSTRA_SURVEY_GEN_SURVEY_OPTIONS_H_
#define OSTRA_SURVEY_GEN_SURVEY_OPTIONS_H_

// The settings of one generator run and their command line.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "survey_gen/data_lines.h"

namespace ostra {

// A sudden change of the spectrometer's gain, as when its high voltage jumps:
// from spectrum `fromSpectrum` of the survey on (from 0, counted over all
// files), the gain is (1 + percent / 100) times what it would be.
struct GainStep {
  int32_t fromSpectrum = 0;
  double percent = 0.0;
};

struct SurveyOptions {
  int32_t spectra = 600;
  int32_t channels = 1024;  // 512 or 1024
  int32_t files = 1;
  uint64_t seed = 1;
  std::string outputDir = "survey";
  bool depthSensor = false;
  std::string templateFile;  // empty: no parsing template is written
  // Radon in the air: a fifth standard spectrum in the calibration, radon in
  // the spectra and its truth in true_radon.csv. Off, the survey is the
  // four-component one, byte for byte.
  bool radon = false;
  // Response of the detector relative to a 3x3 inch crystal, 0.05 to 10: it
  // scales the standard spectra and the spectra's expected counts alike.
  double detector = 1.0;
  // An aircraft's survey: heights of 40 to 150 m around 80 m, ground radiation
  // attenuated with height, the aircraft's own background, a "Cosmics" count
  // with every spectrum and the truth in true_ground.csv. Off, the survey is
  // the ground survey, byte for byte.
  bool airborne = false;
  // How measurement lines and markers are written: by default as the
  // acquisition system writes them, byte for byte.
  LineLayout layout;
  // Faults of field data. Each, left at its default, leaves every file as it
  // is without it, byte for byte.
  //
  // Photopeaks of the spectra this many times as wide as the calibration's
  // resolution, 1 to 4: a detector gone bad under a healthy calibration.
  double peakBroadening = 1.0;
  std::optional<GainStep> gainStep;  // none: the gain only drifts
  // Also write the first data file's copy as a file manager names it,
  // "survey_001 (1).json", as when a logger's file is fetched twice.
  bool duplicateFirstFile = false;
};

struct ParsedCommandLine {
  SurveyOptions options;
  bool help = false;
  std::string error;  // not empty: the command line is refused with this message
};

ParsedCommandLine parseSurveyCommandLine(const std::vector<std::string>& args);

std::string surveyUsage();

}  // namespace ostra

#endif  // OSTRA_SURVEY_GEN_SURVEY_OPTIONS_H_
