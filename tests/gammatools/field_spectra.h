#ifndef OSTRA_TESTS_GAMMATOOLS_FIELD_SPECTRA_H_
#define OSTRA_TESTS_GAMMATOOLS_FIELD_SPECTRA_H_

// Short field spectra with a known truth: the calibration the sample survey
// carries (standard spectra of a NaI detector for K-40, U-238, Th-232 and the
// cosmic background, 512 channels), as it stands or scaled to a smaller
// detector, and raw spectra drawn from a mix of its own standard spectra at
// a known gain.

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "gammatools/gamma_spectrum.h"
#include "gammatools/gamma_tools.h"
#include "gammatools/synthetic_spectra.h"
#include "gammatools/text_cipher.h"
#include "util/codepage.h"

namespace ostra::testing {

// The typical mix of the sample survey: its regional soil in Bq/kg (K, U,
// Th) and one unit of the cosmic and instrument background.
inline const std::vector<double> kSoil = {380.0, 32.0, 38.0, 1.0};
// The survey's spectrometer: the sample calibration counts about 1400
// window counts a second over kSoil.
constexpr float kSurveyDetector = 1.0f;
// A detector a fifth the size, about 300 window counts a second.
constexpr float kSmallDetector = 0.22f;
// A gain away from the nominal 0.6, as a drifting spectrometer has it.
constexpr float kFieldGain = 0.612f;

// The calibration line of the sample survey's first data file, deciphered.
inline std::unique_ptr<TGammaTools> sampleCalibration() {
  std::ifstream in(std::string(OSTRA_FIXTURES_DIR) + "/../../examples/survey/survey_001.json");
  std::string line;
  while (std::getline(in, line) && line.find("encrypted_dcf_string") == std::string::npos) {
  }
  rapidjson::Document doc;
  doc.Parse(line.c_str());
  if (doc.HasParseError() || !doc.IsArray() || doc.Empty()) return nullptr;
  const std::string enciphered = doc[0]["encrypted_dcf_string"].GetString();
  return TGammaTools::readDcfJson(decryptText(utf8ToWindows1252(enciphered), kStartKey));
}

// The sample calibration with every standard spectrum times `factor`.
inline std::unique_ptr<TGammaTools> scaledCalibration(float factor) {
  std::unique_ptr<TGammaTools> source = sampleCalibration();
  if (!source) return nullptr;
  auto scaled = std::make_unique<TGammaTools>();
  scaled->copyFrom(*source);
  for (int32_t i = 0; i < scaled->getNoOfSS(); ++i) {
    TEnergySpectrum s = scaled->getSS(i);
    for (float& v : s) v *= factor;
    scaled->SetSS(i, s);
  }
  return scaled;
}

// The raw spectrum of `amounts` (one per standard spectrum, in the units of
// the calibration) counted for `liveTime` seconds at `gain`; Poisson draws
// with a seed, expected counts without.
inline TGammaSpectrum fieldSpectrum(const TGammaTools& calibration, const std::vector<double>& amounts,
                                    float liveTime, float gain, unsigned seed) {
  std::vector<double> coefficients(amounts.size());
  for (size_t i = 0; i < amounts.size(); ++i) {
    coefficients[i] = amounts[i] * liveTime / calibration.scalingFactors()[i];
  }
  const TEnergySpectrum energy = mixture(calibration.nuclideSpectra(), coefficients);
  const TStabPar& scale = calibration.stabPar();
  const int32_t channels = calibration.getMCAchannels();
  TGammaSpectrum spectrum(channels);
  spectrum.setSpectrum(rawSpectrum(energy, channels, scale[0], gain, scale[2], seed));
  spectrum.setLiveTime(liveTime);
  spectrum.setA1(scale[1]);
  return spectrum;
}

}  // namespace ostra::testing

#endif  // OSTRA_TESTS_GAMMATOOLS_FIELD_SPECTRA_H_
