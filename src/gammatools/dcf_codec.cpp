/*
 * Converts a calibration (TGammaTools) between its DCF JSON text and its binary stream section,
 * converting between Windows-1252 and UTF-8 wherever 8-bit text meets JSON. Writing goes from
 * writeJson to text, which enciphers, and writeSection appends that block after the binary layout
 * and the marker. Reading a section goes the other way: findJsonMarker scans ahead, and when it
 * finds a marker blockAfterMarker picks the block that goes to the calibration's loadDcfText.
 * Otherwise the stream is rewound and readBinarySection decodes the layout by object version.
 * parseText handles a bare DCF text, deciphering it before readJson builds the object.
 */
#include "gammatools/dcf_codec.h"

#include <array>
#include <string_view>
#include <vector>

#include "gammatools/comma_text.h"
#include "gammatools/gamma_tools.h"
#include "gammatools/nuclide_codes.h"
#include "gammatools/text_cipher.h"
#include "util/codepage.h"
#include "util/error.h"
#include "util/json.h"

namespace ostra {
namespace {

constexpr int32_t kSectionVersion = 1004;
constexpr std::string_view kJsonMarker = "JSON STARTS HERE";
constexpr uint8_t kReservedByte = 5;

// --- Binary section -------------------------------------------------------

std::string readAnsiText(TByteStream& stream) {
  // A zero or negative stored length gives an empty text and reads nothing more; readBytes checks
  // a positive one against the rest of the stream.
  const int32_t length = stream.readInt32();
  return length > 0 ? stream.readBytes(length) : std::string();
}

void writeAnsiText(TByteStream& stream, std::string_view text) {
  stream.writeInt32(static_cast<int32_t>(text.size()));
  stream.writeBytes(text);
}

std::vector<std::string> readLines(TByteStream& stream) {
  // The stored bytes are Windows-1252 and are converted to UTF-8 before splitting; commas and
  // quotes are the same ASCII bytes in both encodings.
  return fromCommaText(windows1252ToUtf8(readAnsiText(stream)));
}

void writeLines(TByteStream& stream, const std::vector<std::string>& lines) {
  // The lines are joined first and then converted as one text, the reverse of readLines.
  writeAnsiText(stream, utf8ToWindows1252(toCommaText(lines)));
}

template <size_t N>
void readReserved(TByteStream& stream, std::array<uint8_t, N>& bytes) {
  // The bytes are not interpreted; writeSection writes the calibration's arrays back byte for
  // byte.
  stream.readBuffer(bytes.data(), N);
}

template <size_t N>
void writeReserved(TByteStream& stream, const std::array<uint8_t, N>& bytes) {
  stream.write(bytes.data(), N);
}

// --- DCF JSON -------------------------------------------------------------

const json::Value& requireArray(const json::Value& value, const char* key, size_t minimumSize) {
  if (!value.IsArray()) throw JsonConversionError(std::string("JSON member \"") + key + "\" is not an array.");
  if (value.Size() < minimumSize) {
    throw JsonConversionError(std::string("JSON member \"") + key + "\" holds fewer than " +
                              std::to_string(minimumSize) + " values.");
  }
  return value;
}

// The array member `key` when present; nullptr otherwise.
const json::Value* optionalArray(const json::Value& object, const char* key, size_t minimumSize = 0) {
  const json::Value* member = json::find(object, key);
  // A member that is present but is not an array, or is too short, raises instead of reading as
  // absent.
  return member == nullptr ? nullptr : &requireArray(*member, key, minimumSize);
}

void readFloatsInto(const json::Value& object, const char* key, float* values, size_t count) {
  // Without the member the values stay as the caller set them, and elements past count are
  // ignored.
  if (const json::Value* array = optionalArray(object, key, count)) {
    for (size_t i = 0; i < count; ++i) values[i] = json::toFloat((*array)[static_cast<rapidjson::SizeType>(i)]);
  }
}

std::vector<std::string> readTexts(const json::Value& object, const char* key) {
  std::vector<std::string> texts;
  if (const json::Value* array = optionalArray(object, key)) {
    for (const json::Value& value : array->GetArray()) texts.push_back(json::toText(value));
  }
  return texts;
}

TSingleArray readSingles(const json::Value& object, const char* key) {
  TSingleArray values;
  if (const json::Value* array = optionalArray(object, key)) {
    for (const json::Value& value : array->GetArray()) values.push_back(json::toFloat(value));
  }
  return values;
}

TIntArray readIntegers(const json::Value& object, const char* key) {
  TIntArray values;
  if (const json::Value* array = optionalArray(object, key)) {
    // The count is checked before any element is converted, so an oversized array fails before the
    // vector grows.
    TGammaTools::requireStandardSpectrumCount(array->Size(), "readDcfJson", TErrorKind::ekBadInput);
    for (const json::Value& value : array->GetArray()) values.push_back(json::toInt32(value));
  }
  return values;
}

// Element k with "Counts" becomes standard spectrum k; the list grows to k + 1
// entries then, so elements without "Counts" before it leave zeroed spectra.
std::vector<TEnergySpectrum> readStandardSpectra(const json::Value& object) {
  std::vector<TEnergySpectrum> spectra;
  const json::Value* array = optionalArray(object, "FNuclideSpectra");
  if (array == nullptr) return spectra;
  for (rapidjson::SizeType k = 0; k < array->Size(); ++k) {
    const json::Value* counts = json::find((*array)[k], "Counts");
    if (counts == nullptr) continue;
    requireArray(*counts, "Counts", 0);
    // A spectrum has a fixed number of bins, so extra counts cannot be stored; fewer counts leave
    // the last bins zero.
    if (counts->Size() > kEnergyBins) {
      throw JsonConversionError("JSON member \"Counts\" holds more than 300 values.");
    }
    // Checking k + 1 before resize keeps an over-long array from allocating. For [{},
    // {"Counts":[1,2]}] the list becomes two spectra: the first all zero, the second 1, 2 and then
    // zeros. Elements without "Counts" after the last one add nothing.
    TGammaTools::requireStandardSpectrumCount(k + size_t{1}, "readDcfJson", TErrorKind::ekBadInput);
    spectra.resize(k + size_t{1}, TEnergySpectrum{});
    for (rapidjson::SizeType i = 0; i < counts->Size(); ++i) spectra[k][i] = json::toFloat((*counts)[i]);
  }
  return spectra;
}

// {"Counts": [300 numbers]} for each standard spectrum.
json::Value standardSpectra(json::Builder& b, const std::vector<TEnergySpectrum>& spectra) {
  json::Value array(rapidjson::kArrayType);
  // Each spectrum is written at its full length, trailing zeros included.
  for (const TEnergySpectrum& spectrum : spectra) b.push(array, b.object("Counts", b.numbers(spectrum)));
  return array;
}

}  // namespace

// --- DCF text -------------------------------------------------------------

std::unique_ptr<TGammaTools> TDcfCodec::parseText(const std::string& dcfText) {
  std::string text = dcfText;
  json::Document doc;
  // A round deciphers only while the text is not JSON, so plain text passes through unchanged and
  // a twice-enciphered text needs both rounds. The cipher works on 8-bit text, which is why
  // decryptText is wrapped in conversions.
  for (int round = 0; round < 2; ++round) {
    if (!json::parse(text, doc)) text = windows1252ToUtf8(decryptText(utf8ToWindows1252(text), kStartKey));
  }
  // A text that fails the third parse is not a DCF text.
  if (!json::parse(text, doc)) return nullptr;
  // The calibration object wrapped in a one-element array: its brackets are
  // the first and last characters (JSON's blanks and brackets are ASCII).
  if (doc.IsArray()) text = text.substr(1, text.size() - 2);
  // readJson requires an object, so a wrapped array holding anything else raises
  // JsonConversionError.
  return readJson(utf8ToWindows1252(text));
}

std::unique_ptr<TGammaTools> TDcfCodec::readJson(const std::string& jsonText) {
  json::Document doc;
  if (!json::parse(windows1252ToUtf8(jsonText), doc) || !doc.IsObject()) {
    throw JsonConversionError("The DCF text is not a JSON object.");
  }
  const json::WrittenNumbers numbersAsWritten(doc);
  TStabPar stabPar{};
  TAnalysisWindow window;
  TStabPar resolution{};
  TSTabInterval interval;
  // Optional members that are absent keep defaults: stabPar and resolution are value-initialized
  // to zeros, and the interval bounds start at 0.
  readFloatsInto(doc, "FStabPar", stabPar.data(), stabPar.size());
  if (const json::Value* array = optionalArray(doc, "FAnalysisWindow", 2)) {
    window.LLD = json::toInt32((*array)[0]);
    window.ULD = json::toInt32((*array)[1]);
  }
  readFloatsInto(doc, "FResolution", resolution.data(), resolution.size());
  float bounds[2] = {0, 0};
  readFloatsInto(doc, "FStabInterval", bounds, 2);
  interval.Min = bounds[0];
  interval.Max = bounds[1];

  // json::require raises when a member is missing; these run before the calibration is allocated,
  // so a failing text creates nothing.
  const std::string detectorID = utf8ToWindows1252(json::toText(json::require(doc, "FDetectorID")));
  const int32_t channels = json::toInt32(json::require(doc, "FMCAChannels"));
  const int32_t detectorType = json::toInt32(json::require(doc, "FDetectorType"));
  const int32_t toolDiameter = json::toInt32(json::require(doc, "FToolDiameter"));

  auto tools = std::make_unique<TGammaTools>();
  tools->SetDCFdata(detectorID, readTexts(doc, "FCalibrationData"), channels, stabPar, window,
                    readTexts(doc, "FNuclideNames"), readIntegers(doc, "FNuclideCodes"), readSingles(doc, "FNuclideCts"),
                    readStandardSpectra(doc), readSingles(doc, "FScalingFactors"), resolution, detectorType, 0.0f,
                    toolDiameter, interval);
  // Older acquisition software writes "FdcfGUID"; this system writes "FDcfGUID".
  for (const char* key : {"FdcfGUID", "FDcfGUID"}) {
    // The first key found wins, so a text holding both keys takes the older spelling; with
    // neither, the new object's GUID is left as it is.
    if (const json::Value* guid = json::find(doc, key)) {
      tools->setDcfGUID(utf8ToWindows1252(json::toText(*guid)));
      break;
    }
  }
  return tools;
}

std::string TDcfCodec::writeJson(const TGammaTools& calibration) {
  json::Document doc(rapidjson::kObjectType);
  json::Builder b(doc);
  // The detector identifier and GUID are 8-bit in memory and must become UTF-8 for JSON; the lines
  // and names are already UTF-8.
  b.add("FDetectorID", b.text(windows1252ToUtf8(calibration.detectorID())));
  b.add("FDcfGUID", b.text(windows1252ToUtf8(calibration.dcfGUID())));
  b.add("FCalibrationData", b.texts(calibration.calibrationData()));
  b.add("FMCAChannels", json::Value(calibration.getMCAchannels()));
  b.add("FStabPar", b.numbers(calibration.stabPar()));
  // Builder::integers takes a pointer and a count, so the two window bounds are copied into an
  // array.
  const int32_t window[2] = {calibration.analysisWindow().LLD, calibration.analysisWindow().ULD};
  b.add("FAnalysisWindow", b.integers(window, 2));
  b.add("FNuclideNames", b.texts(calibration.nuclideNames()));
  b.add("FNuclideCodes", b.integers(calibration.nuclideCodes()));
  b.add("FNuclideCts", b.numbers(calibration.nuclideCts()));
  b.add("FNuclideSpectra", standardSpectra(b, calibration.nuclideSpectra()));
  // readJson never reads this member back.
  b.add("FLengthES", json::Value(kEnergyBins));
  b.add("FScalingFactors", b.numbers(calibration.scalingFactors()));
  b.add("FResolution", b.numbers(calibration.resolution()));
  b.add("FDetectorType", json::Value(calibration.detectorType()));
  const float interval[2] = {calibration.stabInterval().Min, calibration.stabInterval().Max};
  b.add("FStabInterval", b.numbers(interval, 2));
  b.add("FToolDiameter", json::Value(calibration.toolDiameter()));
  return json::writeCompact(doc);
}

std::string TDcfCodec::text(const TGammaTools& calibration, bool encrypted) {
  std::string json = writeJson(calibration);
  // Both results are accepted by parseText: plain JSON on its first parse, the enciphered form
  // after one round of deciphering.
  return encrypted ? encryptText(json, kStartKey) : json;
}

// --- Binary section -------------------------------------------------------

void TDcfCodec::writeSection(const TGammaTools& calibration, TByteStream& stream) {
  // Version 1004 fixes the layout readBinarySection applies. After the reserved 64 bits comes one
  // extra byte. The fit parameters and the reserved 32 bits are present. No tool diameter is
  // stored; a 1004 reader takes it from the detector identifier.
  stream.writeInt32(kSectionVersion);
  writeAnsiText(stream, calibration.detectorID());
  writeLines(stream, calibration.calibrationData());
  stream.writeInt32(calibration.getMCAchannels());
  const TStabPar& stabPar = calibration.stabPar();
  stream.writeFloats(stabPar.data(), stabPar.size());
  stream.writeInt32(calibration.analysisWindow().LLD);
  stream.writeInt32(calibration.analysisWindow().ULD);
  writeReserved(stream, calibration._reserved64);
  // readBinarySection skips this byte unread for versions below 1005.
  stream.writeUInt8(kReservedByte);
  writeLines(stream, calibration.nuclideNames());
  // The spectrum count decides how many codes, counts and scaling factors are written. Each of
  // those lists must hold at least that many entries, and any extra entries are not written.
  const size_t count = calibration.nuclideSpectra().size();
  stream.writeInt32(static_cast<int32_t>(count));
  for (size_t i = 0; i < count; ++i) stream.writeInt32(calibration.nuclideCodes()[i]);
  stream.writeFloats(calibration.nuclideCts().data(), count);
  for (const TEnergySpectrum& spectrum : calibration.nuclideSpectra()) {
    stream.writeFloats(spectrum.data(), spectrum.size());
  }
  stream.writeFloats(calibration.scalingFactors().data(), count);
  const TStabPar& resolution = calibration.resolution();
  stream.writeFloats(resolution.data(), resolution.size());
  stream.writeInt32(calibration.detectorType());
  // The typical count rate exists only in this binary part, not in the JSON block.
  stream.writeFloat(calibration.typicalCountRate());
  stream.writeFloat(calibration.stabInterval().Min);
  stream.writeFloat(calibration.stabInterval().Max);
  writeReserved(stream, calibration._reserved32);
  stream.writeBytes(kJsonMarker);
  stream.writeBytes(text(calibration, true));
}

std::string TDcfCodec::blockAfterMarker(const std::string& afterFirst) {
  // parseText deciphers as needed, so an enciphered block that reads as a calibration is taken
  // whole.
  if (parseText(windows1252ToUtf8(afterFirst))) return afterFirst;
  const size_t last = afterFirst.rfind(kJsonMarker);
  const size_t blockStart = last == std::string::npos ? 0 : last + kJsonMarker.size();
  // A marker at the very end leaves nothing after it, so the whole text is returned. With a size
  // of 40 and the last marker at 24, blockStart is 40.
  if (blockStart == 0 || blockStart == afterFirst.size()) return afterFirst;
  return afterFirst.substr(blockStart);
}

void TDcfCodec::readSection(TByteStream& stream, TGammaTools& calibration) {
  // findJsonMarker reads ahead, so the start is kept for rewinding when no marker turns up.
  const int64_t start = stream.position();
  const int64_t jsonStart = findJsonMarker(stream);
  if (jsonStart >= 0) {
    calibration.JsonStartsHere = true;
    stream.seek(jsonStart);
    // Everything to the end of the stream is the block, so the stream is left at its end.
    calibration.loadDcfText(windows1252ToUtf8(blockAfterMarker(stream.readBytes(stream.remaining()))));
  } else {
    stream.seek(start);
    readBinarySection(stream, calibration);
  }
}

int64_t TDcfCodec::findJsonMarker(TByteStream& stream) {
  constexpr size_t kChunk = 64 * 1024;
  constexpr size_t kOverlap = kJsonMarker.size() - 1;
  // A marker must start below size - 16: one that ends at the very end does not count.
  const int64_t lastStart = stream.size() - static_cast<int64_t>(kJsonMarker.size()) - 1;
  int64_t windowStart = stream.position();
  std::string window;
  std::string chunk(kChunk, '\0');
  // windowStart is the stream offset of window[0]; once it passes lastStart, no marker can
  // qualify.
  while (windowStart <= lastStart) {
    const size_t got = stream.read(chunk.data(), chunk.size());
    if (got == 0) break;
    window.append(chunk, 0, got);
    const size_t found = window.find(kJsonMarker);
    if (found != std::string::npos) {
      const int64_t position = windowStart + static_cast<int64_t>(found);
      // find returns the earliest match, so every other match starts even later and fails too.
      if (position > lastStart) break;
      stream.seek(position + static_cast<int64_t>(kJsonMarker.size()));
      return position + static_cast<int64_t>(kJsonMarker.size());
    }
    // Keep a tail too short to hold a marker, which may continue in the next chunk.
    const size_t dropped = window.size() > kOverlap ? window.size() - kOverlap : 0;
    window.erase(0, dropped);
    windowStart += static_cast<int64_t>(dropped);
  }
  return -1;
}

// Layouts by object version: before 1005 a byte follows the reserved 64 bits
// and the tool diameter comes from the detector identifier; 1002 has no
// scaling factors, resolution, detector type, count rate or interval; from
// 1004 on 32 reserved bits follow the interval. Older versions read as 1002.
// Everything is read into a fresh object first, so that a short section
// leaves the calibration as it was.
void TDcfCodec::readBinarySection(TByteStream& stream, TGammaTools& calibration) {
  int32_t version = 0;
  // tryReadInt32 reports a stream too short for the version as false, so this message replaces the
  // stream's own read error.
  if (!stream.tryReadInt32(version)) {
    throw OstraError("cannot read DCF objectversion in " + calibration._filename, TErrorKind::ekBadInput);
  }
  // Versions up to 1002 carry no fit parameters.
  const bool withFitParameters = version > 1002;

  TGammaTools loaded;
  loaded.FDetectorID = readAnsiText(stream);
  loaded.FCalibrationData = readLines(stream);
  loaded.FMCAChannels = stream.readInt32();
  stream.readFloats(loaded.FStabPar.data(), loaded.FStabPar.size());
  loaded.FAnalysisWindow.LLD = stream.readInt32();
  loaded.FAnalysisWindow.ULD = stream.readInt32();
  readReserved(stream, loaded._reserved64);
  // This is the byte that writeSection writes as kReservedByte.
  if (version < 1005) stream.skip(1);
  loaded.FNuclideNames = readLines(stream);

  const int32_t count = stream.readInt32();
  // Each spectrum takes 4 bytes of code, 4 of count and 4 × 300 of bins, plus 4 of scaling factor
  // with fit parameters: 1212 bytes, or 1208 without them.
  const int64_t bytesPerSpectrum = 4 + 4 + 4 * kEnergyBins + (withFitParameters ? 4 : 0);
  // A bogus or negative count raises here, before anything is sized by it; a count of 2^30 never
  // reaches resize.
  stream.requireItems(count, bytesPerSpectrum);
  // The cast is defined because requireItems has already rejected negative counts.
  TGammaTools::requireStandardSpectrumCount(static_cast<size_t>(count), "serializeFromStream", TErrorKind::ekBadInput);
  const auto n = static_cast<size_t>(count);
  loaded.FNuclideCodes.resize(n);
  // All codes come first, then all counts, then all spectra, the same order in which writeSection
  // writes them.
  for (int32_t& code : loaded.FNuclideCodes) code = stream.readInt32();
  loaded.FNuclideCts.resize(n);
  stream.readFloats(loaded.FNuclideCts.data(), n);
  loaded.FNuclideSpectra.resize(n);
  for (TEnergySpectrum& spectrum : loaded.FNuclideSpectra) stream.readFloats(spectrum.data(), spectrum.size());

  if (withFitParameters) {
    loaded.FScalingFactors.resize(n);
    stream.readFloats(loaded.FScalingFactors.data(), n);
    stream.readFloats(loaded.FResolution.data(), loaded.FResolution.size());
    loaded.FDetectorType = stream.readInt32();
    loaded.FTypicalCountRate = stream.readFloat();
    loaded.FStabInterval.Min = stream.readFloat();
    loaded.FStabInterval.Max = stream.readFloat();
  } else {
    // Version 1002 defaults: every scaling factor is 1, and the other fit parameters are set to
    // -1.
    loaded.FScalingFactors.assign(n, 1.0f);
    loaded.FResolution = {-1.0f, -1.0f, -1.0f};
    loaded.FDetectorType = -1;
    loaded.FTypicalCountRate = -1.0f;
    loaded.FStabInterval = {-1.0f, -1.0f};
  }
  if (version >= 1004) readReserved(stream, loaded._reserved32);
  // From 1005 on the tool diameter is stored right after the reserved 32 bits.
  loaded.FToolDiameter = version < 1005 ? toolDiameterFromDetectorID(loaded.FDetectorID) : stream.readInt32();
  loaded.FDcfGUID = calibration.FDcfGUID;  // the binary layouts carry no GUID

  // This is reached only after every read has succeeded, so the object version changes together
  // with the data.
  calibration.takeFrom(loaded);
  calibration.FObjversion = version;
}

}  // namespace ostra
