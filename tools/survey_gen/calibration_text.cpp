/*
 * Builds the spectrometer calibration as compact JSON and wraps it, enciphered, in a data-file
 * line. calibrationJson collects, for each component, the model's standard spectrum scaled by the
 * detector factor, its name, its code and its summed counts. It then writes every member through
 * small append helpers, which place commas themselves and write floats so that they read back as
 * floating point. calibrationLine refuses text above the cipher's length limit and sets the
 * enciphered text beside the escaped DCF name. guidFromSeed derives a GUID text from a seed.
 */
#include "survey_gen/calibration_text.h"

#include <initializer_list>
#include <vector>

#include "gammatools/text_cipher.h"
#include "survey_gen/random_source.h"
#include "survey_gen/sensor_description.h"
#include "util/error.h"
#include "util/json.h"
#include "util/number_text.h"

namespace ostra {
namespace {

// The cipher counts a text's length in 16 bits; longer texts would be left
// partly in clear.
constexpr size_t kMaxCipherText = 65535;

void appendKey(std::string& out, const char* key) {
  // Needs `out` to be non-empty; the first key after the opening brace gets no comma, every later
  // one does.
  if (out.back() != '{') out += ',';
  out += '"';
  out += key;
  out += "\":";
}

// A 32-bit value widened to 64 bits, always with a fraction or exponent so
// that it reads back as a floating-point number.
void appendFloat(std::string& out, float value) {
  const size_t start = out.size();
  appendShortest(out, static_cast<double>(value));
  // Only the part written by this call is searched; if the shortest form comes out as 2, it
  // becomes 2.0, while 0.5 or a form with an exponent stays as it is.
  if (out.find_first_of(".e", start) == std::string::npos) out += ".0";
}

template <typename T, typename Append>
void appendArray(std::string& out, const T& values, Append append) {
  out += '[';
  bool first = true;
  for (const auto& v : values) {
    if (!first) out += ',';
    first = false;
    append(out, v);
  }
  out += ']';
}

void appendQuoted(std::string& out, const std::string& text) {
  out += '"';
  json::appendEscapedText(out, text);
  out += '"';
}

void appendInt(std::string& out, int32_t value) { out += std::to_string(value); }

// Multiplying by 1 is exact, so the default detector keeps the model's values.
SpectrumModel::EnergySpectrum scaledSpectrum(SpectrumModel::EnergySpectrum spectrum, double factor) {
  // The spectrum arrives by value, so only this copy is scaled; each count is rounded back to
  // float after the multiplication in double.
  for (float& count : spectrum) count = static_cast<float>(count * factor);
  return spectrum;
}

std::vector<std::string> calibrationNotes(const CalibrationSettings& settings) {
  std::string detector = "Synthetic calibration of a 3x3 inch NaI(Tl) spectrometer";
  // An exact comparison: only the default factor of 1 keeps the wording of the standard 3x3 inch
  // crystal.
  if (settings.detector != 1.0) {
    detector = "Synthetic calibration of a NaI(Tl) spectrometer of " +
               formatGeneral(settings.detector) + " times the response of a 3x3 inch crystal";
  }
  std::string units =
      "Standard spectra: counts per second of live time per Bq/kg (Cosmics: per unit background";
  // The radon unit is named only when the radon spectrum is written.
  units += settings.radon ? "; Rn222: per Bq/m^3 of air) in 10 keV bins" : ") in 10 keV bins";
  return {detector, units,
          "Energy scale: " + std::to_string(settings.channels) +
              " channels; lower edge of channel k at a0 + a1*k + a2*k^2 bins of 10 keV",
          "Resolution: FWHM(E) = c0 + c1*sqrt(E) + c2*E keV, 7.0 % at 662 keV",
          "Created by ostra_survey_gen"};
}

}  // namespace

std::string calibrationJson(const SpectrumModel& model, const CalibrationSettings& settings) {
  // kRadon is used as a count here: radon comes after the other components, so without radon the
  // loop stops just before it.
  const int n = settings.radon ? SpectrumModel::kComponents : SpectrumModel::kRadon;
  std::vector<SpectrumModel::EnergySpectrum> spectra;
  std::vector<std::string> names;
  std::vector<int32_t> codes;
  std::vector<float> totals;
  for (int c = 0; c < n; ++c) {
    spectra.push_back(scaledSpectrum(model.standardSpectrum(c), settings.detector));
    names.emplace_back(SpectrumModel::componentName(c));
    codes.push_back(SpectrumModel::nuclideCode(c));
    float total = 0.0f;
    // The total is the float sum of the scaled counts, so it matches the spectrum written below.
    for (float count : spectra.back()) total += count;
    totals.push_back(total);
  }
  // Evaluating the resolution at 1 keV gives the coefficient of sqrt(E), written below as the
  // middle of three FWHM coefficients whose constant and linear terms are 0.
  const float fwhmPerRootKeV = static_cast<float>(SpectrumModel::resolutionFwhm(1.0));
  const std::vector<std::string> notes = calibrationNotes(settings);

  std::string out = "{";
  appendKey(out, "FDetectorID");
  appendQuoted(out, settings.detectorId);
  appendKey(out, "FDcfGUID");
  appendQuoted(out, settings.guid);
  appendKey(out, "FCalibrationData");
  appendArray(out, notes, appendQuoted);
  appendKey(out, "FMCAChannels");
  appendInt(out, settings.channels);
  appendKey(out, "FStabPar");
  appendArray(out,
              std::initializer_list<float>{static_cast<float>(settings.scale.a0),
                                           static_cast<float>(settings.scale.a1),
                                           static_cast<float>(settings.scale.a2)},
              appendFloat);
  appendKey(out, "FAnalysisWindow");
  appendArray(out, std::initializer_list<int32_t>{settings.lld, settings.uld}, appendInt);
  appendKey(out, "FNuclideNames");
  appendArray(out, names, appendQuoted);
  appendKey(out, "FNuclideCodes");
  appendArray(out, codes, appendInt);
  appendKey(out, "FNuclideCts");
  appendArray(out, totals, appendFloat);
  appendKey(out, "FNuclideSpectra");
  appendArray(out, spectra, [](std::string& o, const SpectrumModel::EnergySpectrum& s) {
    o += "{\"Counts\":";
    appendArray(o, s, appendFloat);
    o += '}';
  });
  appendKey(out, "FLengthES");
  appendInt(out, SpectrumModel::kEnergyBins);
  appendKey(out, "FScalingFactors");
  // Every factor is 1 because the detector response is already applied to the spectra.
  appendArray(out, std::vector<float>(static_cast<size_t>(n), 1.0f), appendFloat);
  appendKey(out, "FResolution");
  appendArray(out, std::initializer_list<float>{0.0f, fwhmPerRootKeV, 0.0f}, appendFloat);
  appendKey(out, "FDetectorType");
  appendInt(out, 0);  // NaI
  appendKey(out, "FStabInterval");
  appendArray(out, std::initializer_list<float>{settings.stabMin, settings.stabMax}, appendFloat);
  appendKey(out, "FToolDiameter");
  appendInt(out, 0);  // not a logging tool
  return out + '}';
}

std::string calibrationLine(const std::string& dcfName, const std::string& json) {
  // Checked before enciphering so that no text is left partly in clear; the run is refused with
  // ekRefusedRun.
  if (json.size() > kMaxCipherText) {
    throw OstraError("The calibration text is too long to be enciphered (" +
                     std::to_string(json.size()) + " bytes).", TErrorKind::ekRefusedRun);
  }
  std::string out = "[{\"dcf_name\":\"";
  json::appendEscapedText(out, dcfName);
  out += "\",\"encrypted_dcf_string\":\"";
  out += encryptText(json, kStartKey);  // the 6-bit alphabet needs no escaping
  return out + "\"}]";
}

std::string guidFromSeed(uint64_t seed) {
  static const char kHex[] = "0123456789ABCDEF";
  // Two independently mixed words of the seed give the 32 hex digits.
  const uint64_t words[2] = {mix64(seed ^ 0x44434647554944ULL), mix64(seed + 0x5EED)};
  std::string out;
  for (int i = 0; i < 32; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) out += '-';
    // Digits 0 to 15 come from the first word and 16 to 31 from the second, most significant
    // nibble first: digit 0 shifts its word right by 60 and digit 17 by 56.
    out += kHex[(words[i / 16] >> (60 - 4 * (i % 16))) & 0xF];
  }
  return out;
}

}  // namespace ostra
