#ifndef OSTRA_GAMMATOOLS_GAMMA_TOOLS_H_
#define OSTRA_GAMMATOOLS_GAMMA_TOOLS_H_

// TGammaTools is a spectrometer's calibration: detector identity, the
// standard spectra a measured spectrum is decomposed into (one per nuclide,
// on the 300-bin energy scale), the energy-scale parameters a0, a1, a2, the
// analysis window, resolution and a few descriptive values. Its stabiliser
// (TStabilizer) owns the fit engine loaded with the standard spectra and
// analysis window and stabilises and fits spectra with it; its stored forms,
// the DCF text and the binary section, are read and written by TDcfCodec.
//
// Sources: a DCF text, the same fields given one by one, another
// calibration, or its binary section (a calibration file or the last section
// of a GSF file). Every loader that replaces the calibration rebuilds the
// fit engine, so the engine always matches the standard spectra and window.
//
// Invariant: the nuclide codes, count rates, standard spectra and scaling
// factors all have getNoOfSS() entries. Not thread-safe.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gammatools/byte_stream.h"
#include "gammatools/dcf_codec.h"
#include "gammatools/fit_engine.h"
#include "gammatools/fit_results.h"
#include "gammatools/gamma_spectrum.h"
#include "gammatools/gamma_types.h"
#include "gammatools/stabilizer.h"
#include "util/error.h"

namespace ostra {

class TGammaTools {
 public:
  // Empty: no standard spectra, every number 0, valid, no fit engine.
  TGammaTools();
  TGammaTools(const TGammaTools&) = delete;
  TGammaTools& operator=(const TGammaTools&) = delete;
  virtual ~TGammaTools();

  // Raises OstraError "Too many standard spectra in TGammaTools.<operation>."
  // of `kind` for more standard spectra than the fit engine can count
  // (65535): bad input where a calibration is read, an internal fault where
  // a caller hands the spectra over.
  static void requireStandardSpectrumCount(size_t count, const char* operation, TErrorKind kind);

  // Reads the binary section from the start of a file. Raises OstraError
  // when the file cannot be opened, and as serializeFromStream does.
  virtual void LoadFromFile(const std::string& filename);
  // Takes every field, GUID and tool diameter included, from a DCF text
  // (parseDcfText); the object version becomes 2019. A text that yields no
  // calibration only clears isValid(); errors of readDcfJson pass on.
  virtual void LoadFromString(const std::string& dcfString);

  // Sets every field. The four per-spectrum arrays get NuclideCodes' length;
  // shorter count-rate, spectrum or scaling arrays leave zeros.
  void SetDCFdata(const std::string& DetectorID, const std::vector<std::string>& CalibrationData,
                  int32_t MCAChannels, const TStabPar& StabPar, const TAnalysisWindow& AnalysisWindow,
                  const std::vector<std::string>& NuclideNames, const TIntArray& NuclideCodes,
                  const TSingleArray& NuclideCts, const std::vector<TEnergySpectrum>& NuclideSpectra,
                  const TSingleArray& ScalingFactors, const TStabPar& Resolution, int32_t DetectorType,
                  float TypicalCountRate, int32_t ToolDiameter, const TSTabInterval& StabInterval);
  // Copies the calibration but keeps this object's GUID, tool diameter,
  // object version and validity.
  void copyFrom(const TGammaTools& source);
  // Rebuilds the fit engine from the standard spectra and analysis window.
  // Raises OstraError for more standard spectra than the engine can count.
  void initializeRuntime();

  // The binary section: TDcfCodec::writeSection and readSection.
  void serializeToStream(TByteStream& stream) const { TDcfCodec::writeSection(*this, stream); }
  void serializeFromStream(TByteStream& stream) { TDcfCodec::readSection(stream, *this); }
  static int64_t find_JSON_STARTS_HERE(TByteStream& stream) { return TDcfCodec::findJsonMarker(stream); }

  bool isValid() const { return FValidState; }

  // The DCF text and JSON: TDcfCodec::parseText, readJson and writeJson.
  static std::unique_ptr<TGammaTools> parseDcfText(const std::string& text) {
    return TDcfCodec::parseText(text);
  }
  static std::unique_ptr<TGammaTools> readDcfJson(const std::string& json) {
    return TDcfCodec::readJson(json);
  }
  std::string writeDcfJson() const { return TDcfCodec::writeJson(*this); }

  // Standard spectra. Index errors raise OstraError, an internal fault.
  int32_t getNoOfSS() const { return static_cast<int32_t>(FNuclideSpectra.size()); }
  TEnergySpectrum getSS(int32_t index) const;
  // The fit engine keeps its copy until the next initializeRuntime.
  void SetSS(int32_t index, const TEnergySpectrum& spectrum);
  const std::vector<TEnergySpectrum>& nuclideSpectra() const { return FNuclideSpectra; }
  int32_t getNuclideCode(int32_t index) const;
  std::string getNuclideName(int32_t index) const;
  float getScalingFactor(int32_t index) const;
  const TIntArray& nuclideCodes() const { return FNuclideCodes; }
  const TSingleArray& nuclideCts() const { return FNuclideCts; }
  const TSingleArray& scalingFactors() const { return FScalingFactors; }
  const std::vector<std::string>& nuclideNames() const { return FNuclideNames; }
  void SetNuclideNames(const std::vector<std::string>& names) { FNuclideNames = names; }

  // Energy scale: a0, a1 (the nominal gain), a2. Index 0 to 2.
  const TStabPar& stabPar() const { return FStabPar; }
  float getStabPar(int32_t index) const;
  void setStabPar(int32_t index, float value);
  float getA1() const { return FStabPar[1]; }
  void setA1(float value) { FStabPar[1] = value; }

  int32_t getMCAchannels() const { return FMCAChannels; }
  void setMCAchannels(int32_t value) { FMCAChannels = value; }
  const TAnalysisWindow& analysisWindow() const { return FAnalysisWindow; }
  // Also hands the window to the fit engine, when there is one.
  void setAnalysisWindow(const TAnalysisWindow& window);
  const TSTabInterval& stabInterval() const { return FStabInterval; }
  void setStabInterval(const TSTabInterval& interval) { FStabInterval = interval; }

  const std::string& detectorID() const { return FDetectorID; }
  const std::string& dcfGUID() const { return FDcfGUID; }
  void setDcfGUID(const std::string& guid) { FDcfGUID = guid; }
  const std::vector<std::string>& calibrationData() const { return FCalibrationData; }
  void setCalibrationData(const std::vector<std::string>& lines) { FCalibrationData = lines; }
  const TStabPar& resolution() const { return FResolution; }
  // The detector's resolution at `energyKeV` as the calibration states it,
  // FWHM = c0 + c1*sqrt(E) + c2*E keV from resolution(); NaN when that is not
  // a positive width (older calibrations carry -1 for "unknown").
  double fwhmKeV(double energyKeV) const;
  int32_t detectorType() const { return FDetectorType; }
  float typicalCountRate() const { return FTypicalCountRate; }
  int32_t toolDiameter() const { return FToolDiameter; }
  void setToolDiameter(int32_t value) { FToolDiameter = value; }
  int32_t objversion() const { return FObjversion; }
  bool jsonStartsHere() const { return JsonStartsHere; }

  // Stabilisation and fitting with this calibration: see TStabilizer.
  void setNotifyStabUpdate(TStabUpdateEvent handler) { _stabilizer.setNotifyStabUpdate(std::move(handler)); }
  TEnergySpectrum Stabilize(const TGammaSpectrum& Spectrum, float chiScaler) const {
    return _stabilizer.Stabilize(Spectrum, chiScaler);
  }
  void fit(const TEnergySpectrum& EnergySpectrum, float liveTime, TFitMode fitMode, TFitresults& FitResults) {
    _stabilizer.fit(EnergySpectrum, liveTime, fitMode, FitResults);
  }
  float UpdateStabilization(TGammaSpectrum& Spectrum, bool fullUpdate, float searchStep) {
    return _stabilizer.UpdateStabilization(Spectrum, fullUpdate, searchStep);
  }
  std::vector<std::string> getFitresultHeaders() const { return _stabilizer.getFitresultHeaders(); }

 private:
  // The codec restores what only a stored form sets: the object version,
  // the JSON origin, validity and the reserved values.
  friend class TDcfCodec;

  // LoadFromString without the virtual call, for the JSON block of a section.
  void loadDcfText(const std::string& dcfText);
  // copyFrom without rebuilding the engine.
  void copyCalibration(const TGammaTools& source);
  // Every calibration field of a freshly read object, then initializeRuntime.
  void takeFrom(const TGammaTools& loaded);

  std::string _filename;
  std::string FDetectorID;
  std::string FDcfGUID;
  std::vector<std::string> FCalibrationData;
  int32_t FMCAChannels = 0;
  TStabPar FStabPar{};
  TAnalysisWindow FAnalysisWindow;
  std::vector<std::string> FNuclideNames;
  TIntArray FNuclideCodes;
  TSingleArray FNuclideCts;
  std::vector<TEnergySpectrum> FNuclideSpectra;
  TSingleArray FScalingFactors;
  TStabPar FResolution{};
  int32_t FDetectorType = 0;
  float FTypicalCountRate = 0;
  TSTabInterval FStabInterval;
  int32_t FObjversion = 0;
  bool JsonStartsHere = false;
  int32_t FToolDiameter = 0;
  bool FValidState = true;
  // Reserved values of the binary section, written back as they were read.
  std::array<uint8_t, 8> _reserved64{};
  std::array<uint8_t, 4> _reserved32{};

  TStabilizer _stabilizer{*this};
};

}  // namespace ostra

#endif  // OSTRA_GAMMATOOLS_GAMMA_TOOLS_H_
