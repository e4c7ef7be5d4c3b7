#ifndef OSTRA_GAMMATOOLS_GAMMA_TOOLS_H_
#define OSTRA_GAMMATOOLS_GAMMA_TOOLS_H_

// TGammaTools is a spectrometer's calibration: detector identity, the
// standard spectra a measured spectrum is decomposed into (one per nuclide,
// on the 300-bin energy scale), the energy-scale parameters a0, a1, a2, the
// analysis window, resolution and a few descriptive values. It owns a fit
// engine loaded with its standard spectra and analysis window, and it
// stabilises and fits spectra with it.
//
// Sources: a DCF text (JSON, plain, enciphered once or twice, or wrapped in
// a one-element array), the same fields given one by one, another
// calibration, or its binary section (a calibration file or the last section
// of a GSF file). Every loader that replaces the calibration rebuilds the
// fit engine, so the engine always matches the standard spectra and window.
//
// Binary section (object version 1004): the binary layout, the 16 bytes
// "JSON STARTS HERE", then the enciphered DCF JSON up to the end of the
// stream. Readers prefer the JSON block after the marker and fall back to
// the binary layouts 1002 to 1005.
//
// Texts: the detector identifier and GUID are 8-bit (Windows-1252) text; the
// calibration-data lines and nuclide names are UTF-8.
//
// Invariant: the nuclide codes, count rates, standard spectra and scaling
// factors all have getNoOfSS() entries. Not thread-safe.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gammatools/byte_stream.h"
#include "gammatools/fit_engine.h"
#include "gammatools/fit_results.h"
#include "gammatools/gamma_spectrum.h"
#include "gammatools/gamma_types.h"

namespace ostra {

class TGammaTools {
 public:
  // Empty: no standard spectra, every number 0, valid, no fit engine.
  TGammaTools();
  TGammaTools(const TGammaTools&) = delete;
  TGammaTools& operator=(const TGammaTools&) = delete;
  virtual ~TGammaTools();

  // Reads the binary section from the start of a file. Raises OstraError
  // when the file cannot be opened, and as serializeFromStream does.
  virtual void LoadFromFile(const std::string& filename);
  // Takes every field, GUID and tool diameter included, from a DCF text
  // (parseDcfText); the object version becomes 2019. A text that yields no calibration only clears isValid();
  // errors of readDcfJson pass on.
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
  // Raises OstraError for more standard spectra than the engine can count
  // (65535).
  void initializeRuntime();

  // Writes the section; it runs to the end of the stream, so it is the last
  // thing written.
  void serializeToStream(TByteStream& stream) const;
  // Reads a section starting at the stream's position. With a marker in the
  // rest of the stream, the JSON block after it replaces the calibration (a
  // block that yields none clears isValid()) and the stream ends at its end.
  // Otherwise the binary layout is read in place; a missing object version
  // raises "cannot read DCF objectversion in <file name>", a short section
  // the stream's read error, and the calibration is then unchanged.
  void serializeFromStream(TByteStream& stream);
  // Position just after the first marker between the stream's position and
  // its end (a marker must end before the last byte), or -1.
  static int64_t find_JSON_STARTS_HERE(TByteStream& stream);

  bool isValid() const { return FValidState; }

  // A calibration from a DCF text, deciphered up to twice while it is not
  // JSON; nullptr when it still is not. Errors of readDcfJson pass on.
  static std::unique_ptr<TGammaTools> parseDcfText(const std::string& text);
  // A calibration from a DCF JSON object in 8-bit text. Raises
  // JsonNotFoundError without "FDetectorID", "FMCAChannels", "FDetectorType"
  // or "FToolDiameter", JsonConversionError for values of the wrong kind,
  // short arrays or more than 300 counts in a standard spectrum, and
  // OstraError for more than 65535 nuclide codes. The GUID is read from
  // "FdcfGUID" or, failing that, "FDcfGUID".
  static std::unique_ptr<TGammaTools> readDcfJson(const std::string& json);
  // The compact DCF JSON object of this calibration (7-bit text); JSON has
  // no infinities or NaN, so such a value is written as null.
  std::string writeDcfJson() const;
  // writeDcfJson, enciphered with the start key when `encrypted`.
  std::string getDcfText(bool encrypted) const;

  // Standard spectra. Index errors raise OstraError.
  int32_t getNoOfSS() const { return static_cast<int32_t>(FNuclideSpectra.size()); }
  TEnergySpectrum getSS(int32_t index) const;
  // The fit engine keeps its copy until the next initializeRuntime.
  void SetSS(int32_t index, const TEnergySpectrum& spectrum);
  int32_t getNuclideCode(int32_t index) const;
  std::string getNuclideName(int32_t index) const;
  float getScalingFactor(int32_t index) const;
  const TIntArray& nuclideCodes() const { return FNuclideCodes; }
  const TSingleArray& nuclideCts() const { return FNuclideCts; }
  const TSingleArray& scalingFactors() const { return FScalingFactors; }
  const std::vector<std::string>& nuclideNames() const { return FNuclideNames; }
  void SetNuclideNames(const std::vector<std::string>& names) { FNuclideNames = names; }

  // Energy scale: a0, a1 (the nominal gain), a2. Index 0 to 2.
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
  int32_t detectorType() const { return FDetectorType; }
  float typicalCountRate() const { return FTypicalCountRate; }
  int32_t toolDiameter() const { return FToolDiameter; }
  void setToolDiameter(int32_t value) { FToolDiameter = value; }
  int32_t objversion() const { return FObjversion; }
  bool jsonStartsHere() const { return JsonStartsHere; }

  void setNotifyStabUpdate(TStabUpdateEvent handler) { _NotifyStabUpdate = std::move(handler); }

  // The energy spectrum of `Spectrum` at its own gain a1() with this
  // calibration's a0 and a2 over getMCAchannels() channels (missing channels
  // count 0). Bin 0 holds the live time, bin 1 chiScaler * 300 / channels.
  TEnergySpectrum Stabilize(const TGammaSpectrum& Spectrum, float chiScaler);
  // Fits an energy spectrum in fitMode and fills FitResults, which must have
  // been made for getNoOfSS() standard spectra (OstraError otherwise, and
  // without standard spectra). Concentrations are coefficient * scaling
  // factor / liveTime. When the standard spectra are singular over the
  // analysis window, Chi2, Delta and rmsq are +infinity and the
  // concentrations 0. Errors of the fit engine pass on.
  void fit(const TEnergySpectrum& EnergySpectrum, float liveTime, TFitMode fitMode, TFitresults& FitResults);
  // Searches the gain at which the standard spectra fit Spectrum best: a
  // coarse pass by searchStep over the stabilisation interval (fullUpdate)
  // or over a1 +- 0.1 within [0.3, 3.0], then a fine pass by searchStep / 10
  // around the best coarse gain; all in 32-bit floats with strict
  // comparisons. Leaves the best gain in Spectrum and returns the rmsq of a
  // last fit at it. A stabilisation interval with a bound <= 0 becomes
  // [0.3, 3.0] for good. When the coarse pass finds no finite chi-square
  // (an empty search range, for one) the gain stays as it was; without
  // standard spectra it stays too and the result is +infinity. Calls the
  // stab-update handler after every fit. Allocates nothing once the engine
  // is built.
  float UpdateStabilization(TGammaSpectrum& Spectrum, bool fullUpdate, float searchStep);
  // Column headings of fit results: the name of each standard spectrum's
  // nuclide code, the same names after "S ", then "Countrate", "S Cts",
  // "Chi2", "Stab".
  std::vector<std::string> getFitresultHeaders() const;

 private:
  void readBinarySection(TByteStream& stream);
  void readJsonBlock(TByteStream& stream, int64_t jsonStart);
  // copyFrom without rebuilding the engine.
  void copyCalibration(const TGammaTools& source);
  // Every calibration field of a freshly read object, then initializeRuntime.
  void takeFrom(const TGammaTools& loaded);
  void stabilizeInto(const TGammaSpectrum& Spectrum, float chiScaler, TEnergySpectrum& bins);
  // One pass of the gain search: fits at A1 = from, from + step, ... while
  // A1 <= to; the best gain by strictly smaller chi-square.
  void searchPass(TGammaSpectrum& Spectrum, float from, float to, float step, float& best, float& bestA1);
  // Stabilises Spectrum at gain A1 and fits it; `complete` fills every
  // result, not only the chi-square.
  void fitAt(TGammaSpectrum& Spectrum, float A1, bool complete);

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

  std::unique_ptr<TFitEngine> _FitEngine;
  TStabUpdateEvent _NotifyStabUpdate;
  // Buffers of the gain search, made with the engine so the search does not
  // allocate.
  std::unique_ptr<TFitresults> _searchResults;
  TEnergySpectrum _searchSpectrum{};
};

}  // namespace ostra

#endif  // OSTRA_GAMMATOOLS_GAMMA_TOOLS_H_
