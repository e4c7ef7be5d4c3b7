/*
 * Holds a detector calibration: detector data, stabilisation and resolution parameters, the
 * analysis window and, per standard spectrum, a nuclide code, name, counts, energy spectrum and
 * scaling factor. It is filled from a file stream, by parsing DCF text, through SetDCFdata or by
 * copying another instance. SetDCFdata, copyFrom and takeFrom all end in initializeRuntime, which
 * checks the standard spectrum count and rebuilds the stabiliser from the new fields. Indexed
 * accessors check their index and raise an internal fault for one outside the arrays.
 */
#include "gammatools/gamma_tools.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "gammatools/file_stream.h"
#include "util/error.h"

namespace ostra {
namespace {

// The object version recorded for a calibration loaded from DCF text; it is set even when parsing
// fails.
constexpr int32_t kJsonVersion = 2019;
// The fit engine counts standard spectra in 16 bits.
constexpr size_t kMaxStandardSpectra = std::numeric_limits<uint16_t>::max();

[[noreturn]] void indexOutOfBounds(const char* operation) {
  throw OstraError(std::string("Index out of bounds in TGammaTools.") + operation + ".",
                   TErrorKind::ekInternalFault);
}

template <typename T>
const T& element(const std::vector<T>& values, int32_t index, const char* operation) {
  // Negative indices are rejected before the cast so that they cannot wrap to a large size_t.
  if (index < 0 || static_cast<size_t>(index) >= values.size()) indexOutOfBounds(operation);
  return values[static_cast<size_t>(index)];
}

size_t stabParIndex(int32_t index, const char* operation) {
  // FStabPar is indexed only at 0, 1 and 2.
  if (index < 0 || index > 2) indexOutOfBounds(operation);
  return static_cast<size_t>(index);
}

// `count` values: those of `source` as far as it reaches, then zeros.
template <typename T>
std::vector<T> sizedCopy(const std::vector<T>& source, size_t count) {
  // With three nuclide codes and two counts, the counts become {c0, c1, 0}; five counts would be
  // cut to three, so the per-nuclide arrays are as long as the code list.
  std::vector<T> result(count, T{});
  std::copy_n(source.begin(), std::min(count, source.size()), result.begin());
  return result;
}

}  // namespace

TGammaTools::TGammaTools() = default;
TGammaTools::~TGammaTools() = default;

// The caller chooses the error kind; the calls shown pass an internal fault.
void TGammaTools::requireStandardSpectrumCount(size_t count, const char* operation, TErrorKind kind) {
  if (count > kMaxStandardSpectra) {
    throw OstraError(std::string("Too many standard spectra in TGammaTools.") + operation + ".", kind);
  }
}

// --- Loading --------------------------------------------------------------

void TGammaTools::LoadFromFile(const std::string& filename) {
  // The name is stored before the stream opens, so it is kept even if opening or reading throws.
  _filename = filename;
  TFileStream stream(filename, TFileStreamMode::fmOpenRead);
  serializeFromStream(stream);
}

void TGammaTools::LoadFromString(const std::string& dcfString) { loadDcfText(dcfString); }

void TGammaTools::loadDcfText(const std::string& dcfText) {
  FObjversion = kJsonVersion;
  // Parsing into a separate instance leaves this one unchanged when the text is rejected; only
  // FValidState is then cleared.
  const std::unique_ptr<TGammaTools> parsed = parseDcfText(dcfText);
  if (!parsed) {
    FValidState = false;
    return;
  }
  takeFrom(*parsed);
}

void TGammaTools::SetDCFdata(const std::string& DetectorID, const std::vector<std::string>& CalibrationData,
                             int32_t MCAChannels, const TStabPar& StabPar,
                             const TAnalysisWindow& AnalysisWindow,
                             const std::vector<std::string>& NuclideNames, const TIntArray& NuclideCodes,
                             const TSingleArray& NuclideCts,
                             const std::vector<TEnergySpectrum>& NuclideSpectra,
                             const TSingleArray& ScalingFactors, const TStabPar& Resolution,
                             int32_t DetectorType, float TypicalCountRate, int32_t ToolDiameter,
                             const TSTabInterval& StabInterval) {
  const size_t count = NuclideCodes.size();
  // The count is checked before any assignment, so a rejected call leaves every field as it was.
  requireStandardSpectrumCount(count, "SetDCFdata", TErrorKind::ekInternalFault);
  FDetectorID = DetectorID;
  FCalibrationData = CalibrationData;
  FMCAChannels = MCAChannels;
  FStabPar = StabPar;
  FAnalysisWindow = AnalysisWindow;
  FNuclideNames = NuclideNames;
  FNuclideCodes = NuclideCodes;
  // The per-nuclide arrays are sized to the code count, padded with zeros or default spectra.
  FNuclideCts = sizedCopy(NuclideCts, count);
  FNuclideSpectra = sizedCopy(NuclideSpectra, count);
  FScalingFactors = sizedCopy(ScalingFactors, count);
  FResolution = Resolution;
  FDetectorType = DetectorType;
  FTypicalCountRate = TypicalCountRate;
  FToolDiameter = ToolDiameter;
  FStabInterval = StabInterval;
  initializeRuntime();
}

void TGammaTools::copyCalibration(const TGammaTools& source) {
  // copyCalibration leaves the DCF GUID, tool diameter and reserved fields alone; takeFrom copies
  // them and copyFrom does not.
  const size_t count = source.FNuclideCodes.size();
  FDetectorID = source.FDetectorID;
  FCalibrationData = source.FCalibrationData;
  FMCAChannels = source.FMCAChannels;
  FStabPar = source.FStabPar;
  FAnalysisWindow = source.FAnalysisWindow;
  FNuclideNames = source.FNuclideNames;
  FResolution = source.FResolution;
  FDetectorType = source.FDetectorType;
  FTypicalCountRate = source.FTypicalCountRate;
  FStabInterval = source.FStabInterval;
  FNuclideCodes = source.FNuclideCodes;
  FNuclideCts = sizedCopy(source.FNuclideCts, count);
  FNuclideSpectra = sizedCopy(source.FNuclideSpectra, count);
  FScalingFactors = sizedCopy(source.FScalingFactors, count);
}

void TGammaTools::copyFrom(const TGammaTools& source) {
  copyCalibration(source);
  initializeRuntime();
}

void TGammaTools::takeFrom(const TGammaTools& loaded) {
  copyCalibration(loaded);
  FDcfGUID = loaded.FDcfGUID;
  FToolDiameter = loaded.FToolDiameter;
  _reserved64 = loaded._reserved64;
  _reserved32 = loaded._reserved32;
  initializeRuntime();
}

void TGammaTools::initializeRuntime() {
  // The same limit is checked here because copyFrom and takeFrom reach this point without another
  // check.
  requireStandardSpectrumCount(FNuclideSpectra.size(), "initializeRuntime", TErrorKind::ekInternalFault);
  _stabilizer.rebuild();
}

// --- Accessors ------------------------------------------------------------

TEnergySpectrum TGammaTools::getSS(int32_t index) const { return element(FNuclideSpectra, index, "getSS"); }

void TGammaTools::SetSS(int32_t index, const TEnergySpectrum& spectrum) {
  // This call is made only for its bounds check; the write below happens only for a valid index.
  element(FNuclideSpectra, index, "SetSS");
  FNuclideSpectra[static_cast<size_t>(index)] = spectrum;
}

int32_t TGammaTools::getNuclideCode(int32_t index) const {
  return element(FNuclideCodes, index, "getNuclideCode");
}

std::string TGammaTools::getNuclideName(int32_t index) const {
  return element(FNuclideNames, index, "getNuclideName");
}

float TGammaTools::getScalingFactor(int32_t index) const {
  return element(FScalingFactors, index, "getScalingFactor");
}

float TGammaTools::getStabPar(int32_t index) const { return FStabPar[stabParIndex(index, "getStabPar")]; }

void TGammaTools::setStabPar(int32_t index, float value) {
  FStabPar[stabParIndex(index, "setStabPar")] = value;
}

void TGammaTools::setAnalysisWindow(const TAnalysisWindow& window) {
  FAnalysisWindow = window;
  _stabilizer.setAnalysisWindow(window);
}

double TGammaTools::fwhmKeV(double energyKeV) const {
  // With coefficients 1, 0.5 and 0.01 at 662 keV, the width is 1 + 0.5*25.73 + 6.62, about 20.5
  // keV.
  const double fwhm = FResolution[0] + FResolution[1] * std::sqrt(energyKeV) + FResolution[2] * energyKeV;
  // A negative energy (NaN square root), an infinity, or a width of zero or less all give NaN
  // instead of a width.
  return std::isfinite(fwhm) && fwhm > 0 ? fwhm : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace ostra
