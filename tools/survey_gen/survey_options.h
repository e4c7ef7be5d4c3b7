#ifndef OSTRA_SURVEY_GEN_SURVEY_OPTIONS_H_
#define OSTRA_SURVEY_GEN_SURVEY_OPTIONS_H_

// The settings of one generator run and their command line.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "survey_gen/data_lines.h"

namespace ostra {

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
  // How measurement lines and markers are written: by default as the
  // acquisition system writes them, byte for byte.
  LineLayout layout;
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
