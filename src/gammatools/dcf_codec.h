#ifndef OSTRA_GAMMATOOLS_DCF_CODEC_H_
#define OSTRA_GAMMATOOLS_DCF_CODEC_H_

// TDcfCodec reads and writes the stored forms of a calibration (TGammaTools):
//
// DCF JSON: one compact object with the keys "FDetectorID", "FDcfGUID",
// "FCalibrationData", "FMCAChannels", "FStabPar", "FAnalysisWindow",
// "FNuclideNames", "FNuclideCodes", "FNuclideCts", "FNuclideSpectra" (one
// {"Counts": [300 numbers]} per standard spectrum), "FLengthES" (300),
// "FScalingFactors", "FResolution", "FDetectorType", "FStabInterval" and
// "FToolDiameter", in this order; floats are widened to doubles. The typical
// count rate is not part of it.
//
// DCF text: that JSON, plain, enciphered once or twice with the start key,
// or wrapped in a one-element array.
//
// Binary section (object version 1004): the binary layout, the 16 bytes
// "JSON STARTS HERE", then the enciphered DCF JSON up to the end of the
// stream. Readers prefer the JSON block after the marker and fall back to
// the binary layouts 1002 to 1005.
//
// Texts: the detector identifier and GUID are 8-bit (Windows-1252) text; the
// calibration-data lines and nuclide names are UTF-8.

#include <cstdint>
#include <memory>
#include <string>

#include "gammatools/byte_stream.h"

namespace ostra {

class TGammaTools;

class TDcfCodec {
 public:
  TDcfCodec() = delete;

  // A calibration from a DCF text, deciphered up to twice while it is not
  // JSON; nullptr when it still is not. Errors of readJson pass on.
  static std::unique_ptr<TGammaTools> parseText(const std::string& text);
  // A calibration from a DCF JSON object in 8-bit text. Raises
  // JsonNotFoundError without "FDetectorID", "FMCAChannels", "FDetectorType"
  // or "FToolDiameter", JsonConversionError for values of the wrong kind,
  // short arrays or more than 300 counts in a standard spectrum, and
  // OstraError for more than 65535 nuclide codes. The GUID is read from
  // "FdcfGUID" or, failing that, "FDcfGUID".
  static std::unique_ptr<TGammaTools> readJson(const std::string& json);
  // The compact DCF JSON object of a calibration (7-bit text); JSON has no
  // infinities or NaN, so such a value is written as null.
  static std::string writeJson(const TGammaTools& calibration);
  // writeJson, enciphered with the start key when `encrypted`.
  static std::string text(const TGammaTools& calibration, bool encrypted);

  // Writes the section; it runs to the end of the stream, so it is the last
  // thing written.
  static void writeSection(const TGammaTools& calibration, TByteStream& stream);
  // Reads a section starting at the stream's position into `calibration`.
  // With a marker in the rest of the stream, the JSON block after it is
  // loaded as by TGammaTools::LoadFromString (a block that yields no
  // calibration clears isValid()) and the stream ends at its end.
  // Otherwise the binary layout is read in place; a missing object version
  // raises "cannot read DCF objectversion in <file name>", a short section
  // the stream's read error, and the calibration is then unchanged.
  static void readSection(TByteStream& stream, TGammaTools& calibration);
  // Position just after the first marker between the stream's position and
  // its end (a marker must end before the last byte), or -1.
  static int64_t findJsonMarker(TByteStream& stream);
  // The text the block of a section is read from, given all that follows the
  // first marker: that text when it reads as a calibration, else what follows
  // the last marker. A text or number of the binary part may spell the marker
  // (a nuclide named so); the block the writer puts after the real marker is
  // enciphered, and enciphered text holds no space, so the last marker is the
  // real one then.
  static std::string blockAfterMarker(const std::string& afterFirst);

 private:
  static void readBinarySection(TByteStream& stream, TGammaTools& calibration);
};

}  // namespace ostra

#endif  // OSTRA_GAMMATOOLS_DCF_CODEC_H_
