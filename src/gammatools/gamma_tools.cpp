#include "gammatools/gamma_tools.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "gammatools/comma_text.h"
#include "gammatools/energy_scale.h"
#include "gammatools/file_stream.h"
#include "gammatools/nuclide_codes.h"
#include "gammatools/text_cipher.h"
#include "util/codepage.h"
#include "util/error.h"
#include "util/json.h"

namespace ostra {
namespace {

constexpr int32_t kSectionVersion = 1004;
constexpr int32_t kJsonVersion = 2019;
constexpr std::string_view kJsonMarker = "JSON STARTS HERE";
constexpr uint8_t kReservedByte = 5;
// The fit engine counts standard spectra in 16 bits.
constexpr size_t kMaxStandardSpectra = std::numeric_limits<uint16_t>::max();

// The gain search: the fixed bounds of a partial update, its half width, and
// the chi-square every candidate must beat.
constexpr float kMinGain = 0.3f;
constexpr float kMaxGain = 3.0f;
constexpr float kPartialHalfWidth = 0.1f;
// A calibration read from a data file may name any interval; a full update
// fits at most this many coarse gains, so that an absurd interval (say up to
// a gain of a million) cannot stall an export. Real intervals need a few hundred.
constexpr float kMaxCoarseSteps = 10000.0f;
constexpr float kNoFit = 1e38f;
// Quality of a fit that found no solution.
constexpr float kNoSolution = std::numeric_limits<float>::infinity();

void requireStandardSpectrumCount(size_t count, const char* operation) {
  if (count > kMaxStandardSpectra) {
    throw OstraError(std::string("Too many standard spectra in TGammaTools.") + operation + ".");
  }
}

[[noreturn]] void indexOutOfBounds(const char* operation) {
  throw OstraError(std::string("Index out of bounds in TGammaTools.") + operation + ".");
}

template <typename T>
const T& element(const std::vector<T>& values, int32_t index, const char* operation) {
  if (index < 0 || static_cast<size_t>(index) >= values.size()) indexOutOfBounds(operation);
  return values[static_cast<size_t>(index)];
}

size_t stabParIndex(int32_t index, const char* operation) {
  if (index < 0 || index > 2) indexOutOfBounds(operation);
  return static_cast<size_t>(index);
}

// `count` values: those of `source` as far as it reaches, then zeros.
template <typename T>
std::vector<T> sizedCopy(const std::vector<T>& source, size_t count) {
  std::vector<T> result(count, T{});
  std::copy_n(source.begin(), std::min(count, source.size()), result.begin());
  return result;
}

// --- Binary section -------------------------------------------------------

std::string readAnsiText(TByteStream& stream) {
  const int32_t length = stream.readInt32();
  return length > 0 ? stream.readBytes(length) : std::string();
}

void writeAnsiText(TByteStream& stream, std::string_view text) {
  stream.writeInt32(static_cast<int32_t>(text.size()));
  stream.writeBytes(text);
}

std::vector<std::string> readLines(TByteStream& stream) {
  return fromCommaText(windows1252ToUtf8(readAnsiText(stream)));
}

void writeLines(TByteStream& stream, const std::vector<std::string>& lines) {
  writeAnsiText(stream, utf8ToWindows1252(toCommaText(lines)));
}

template <size_t N>
void readReserved(TByteStream& stream, std::array<uint8_t, N>& bytes) {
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
  return member == nullptr ? nullptr : &requireArray(*member, key, minimumSize);
}

void readFloatsInto(const json::Value& object, const char* key, float* values, size_t count) {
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
    requireStandardSpectrumCount(array->Size(), "readDcfJson");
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
    if (counts->Size() > kEnergyBins) {
      throw JsonConversionError("JSON member \"Counts\" holds more than 300 values.");
    }
    requireStandardSpectrumCount(k + size_t{1}, "readDcfJson");
    spectra.resize(k + size_t{1}, TEnergySpectrum{});
    for (rapidjson::SizeType i = 0; i < counts->Size(); ++i) spectra[k][i] = json::toFloat((*counts)[i]);
  }
  return spectra;
}

// JSON has no infinities or NaN; such a value is written as null.
json::Value jsonNumber(float value) {
  return std::isfinite(value) ? json::Value(static_cast<double>(value)) : json::Value();
}

class JsonBuilder {
 public:
  explicit JsonBuilder(json::Document& doc) : doc_(doc) {}

  json::Value text(const std::string& utf8) {
    return json::Value(utf8.data(), static_cast<rapidjson::SizeType>(utf8.size()), doc_.GetAllocator());
  }
  json::Value texts(const std::vector<std::string>& lines) {
    json::Value array(rapidjson::kArrayType);
    for (const std::string& line : lines) array.PushBack(text(line), doc_.GetAllocator());
    return array;
  }
  json::Value numbers(const float* values, size_t count) {
    json::Value array(rapidjson::kArrayType);
    array.Reserve(static_cast<rapidjson::SizeType>(count), doc_.GetAllocator());
    for (size_t i = 0; i < count; ++i) array.PushBack(jsonNumber(values[i]), doc_.GetAllocator());
    return array;
  }
  json::Value numbers(const TSingleArray& values) { return numbers(values.data(), values.size()); }
  json::Value integers(const int32_t* values, size_t count) {
    json::Value array(rapidjson::kArrayType);
    for (size_t i = 0; i < count; ++i) array.PushBack(values[i], doc_.GetAllocator());
    return array;
  }
  json::Value spectra(const std::vector<TEnergySpectrum>& spectra) {
    json::Value array(rapidjson::kArrayType);
    for (const TEnergySpectrum& spectrum : spectra) {
      json::Value object(rapidjson::kObjectType);
      object.AddMember("Counts", numbers(spectrum.data(), spectrum.size()), doc_.GetAllocator());
      array.PushBack(object, doc_.GetAllocator());
    }
    return array;
  }
  void add(const char* key, json::Value value) { doc_.AddMember(rapidjson::StringRef(key), value, doc_.GetAllocator()); }

 private:
  json::Document& doc_;
};

}  // namespace

TGammaTools::TGammaTools() = default;
TGammaTools::~TGammaTools() = default;

// --- Loading --------------------------------------------------------------

void TGammaTools::LoadFromFile(const std::string& filename) {
  _filename = filename;
  TFileStream stream(filename, TFileStreamMode::fmOpenRead);
  serializeFromStream(stream);
}

void TGammaTools::LoadFromString(const std::string& dcfString) {
  FObjversion = kJsonVersion;
  const std::unique_ptr<TGammaTools> parsed = parseDcfText(dcfString);
  if (!parsed) {
    FValidState = false;
    return;
  }
  takeFrom(*parsed);
}

void TGammaTools::SetDCFdata(const std::string& DetectorID, const std::vector<std::string>& CalibrationData,
                             int32_t MCAChannels, const TStabPar& StabPar, const TAnalysisWindow& AnalysisWindow,
                             const std::vector<std::string>& NuclideNames, const TIntArray& NuclideCodes,
                             const TSingleArray& NuclideCts, const std::vector<TEnergySpectrum>& NuclideSpectra,
                             const TSingleArray& ScalingFactors, const TStabPar& Resolution, int32_t DetectorType,
                             float TypicalCountRate, int32_t ToolDiameter, const TSTabInterval& StabInterval) {
  const size_t count = NuclideCodes.size();
  requireStandardSpectrumCount(count, "SetDCFdata");
  FDetectorID = DetectorID;
  FCalibrationData = CalibrationData;
  FMCAChannels = MCAChannels;
  FStabPar = StabPar;
  FAnalysisWindow = AnalysisWindow;
  FNuclideNames = NuclideNames;
  FNuclideCodes = NuclideCodes;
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
  _FitEngine.reset();
  _searchResults.reset();
  const size_t count = FNuclideSpectra.size();
  requireStandardSpectrumCount(count, "initializeRuntime");
  if (count == 0) return;
  const auto nuclides = static_cast<uint16_t>(count);
  _FitEngine = std::make_unique<TFitEngine>(nuclides, static_cast<uint16_t>(kEnergyBins));
  _FitEngine->setAnalysisWindow(static_cast<uint16_t>(FAnalysisWindow.LLD), static_cast<uint16_t>(FAnalysisWindow.ULD));
  for (uint16_t i = 0; i < nuclides; ++i) _FitEngine->setStandardSpectrum(i, FNuclideSpectra[i]);
  _searchResults = std::make_unique<TFitresults>(nuclides);
}

// --- Binary section -------------------------------------------------------

void TGammaTools::serializeToStream(TByteStream& stream) const {
  stream.writeInt32(kSectionVersion);
  writeAnsiText(stream, FDetectorID);
  writeLines(stream, FCalibrationData);
  stream.writeInt32(FMCAChannels);
  stream.writeFloats(FStabPar.data(), FStabPar.size());
  stream.writeInt32(FAnalysisWindow.LLD);
  stream.writeInt32(FAnalysisWindow.ULD);
  writeReserved(stream, _reserved64);
  stream.writeUInt8(kReservedByte);
  writeLines(stream, FNuclideNames);
  const size_t count = FNuclideSpectra.size();
  stream.writeInt32(static_cast<int32_t>(count));
  for (size_t i = 0; i < count; ++i) stream.writeInt32(FNuclideCodes[i]);
  stream.writeFloats(FNuclideCts.data(), count);
  for (const TEnergySpectrum& spectrum : FNuclideSpectra) stream.writeFloats(spectrum.data(), spectrum.size());
  stream.writeFloats(FScalingFactors.data(), count);
  stream.writeFloats(FResolution.data(), FResolution.size());
  stream.writeInt32(FDetectorType);
  stream.writeFloat(FTypicalCountRate);
  stream.writeFloat(FStabInterval.Min);
  stream.writeFloat(FStabInterval.Max);
  writeReserved(stream, _reserved32);
  stream.writeBytes(kJsonMarker);
  stream.writeBytes(getDcfText(true));
}

void TGammaTools::serializeFromStream(TByteStream& stream) {
  const int64_t start = stream.position();
  const int64_t jsonStart = find_JSON_STARTS_HERE(stream);
  if (jsonStart >= 0) {
    readJsonBlock(stream, jsonStart);
  } else {
    stream.seek(start);
    readBinarySection(stream);
  }
}

int64_t TGammaTools::find_JSON_STARTS_HERE(TByteStream& stream) {
  constexpr size_t kChunk = 64 * 1024;
  constexpr size_t kOverlap = kJsonMarker.size() - 1;
  // A marker must start below size - 16: one that ends at the very end does not count.
  const int64_t lastStart = stream.size() - static_cast<int64_t>(kJsonMarker.size()) - 1;
  int64_t windowStart = stream.position();
  std::string window;
  std::string chunk(kChunk, '\0');
  while (windowStart <= lastStart) {
    const size_t got = stream.read(chunk.data(), chunk.size());
    if (got == 0) break;
    window.append(chunk, 0, got);
    const size_t found = window.find(kJsonMarker);
    if (found != std::string::npos) {
      const int64_t position = windowStart + static_cast<int64_t>(found);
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

void TGammaTools::readJsonBlock(TByteStream& stream, int64_t jsonStart) {
  JsonStartsHere = true;
  FObjversion = kJsonVersion;
  stream.seek(jsonStart);
  const std::string block = stream.readBytes(stream.remaining());
  const std::unique_ptr<TGammaTools> parsed = parseDcfText(windows1252ToUtf8(block));
  if (!parsed) {
    FValidState = false;
    return;
  }
  takeFrom(*parsed);
}

// Layouts by object version: before 1005 a byte follows the reserved 64 bits
// and the tool diameter comes from the detector identifier; 1002 has no
// scaling factors, resolution, detector type, count rate or interval; from
// 1004 on 32 reserved bits follow the interval. Older versions read as 1002.
void TGammaTools::readBinarySection(TByteStream& stream) {
  int32_t version = 0;
  if (!stream.tryReadInt32(version)) throw OstraError("cannot read DCF objectversion in " + _filename);
  const bool withFitParameters = version > 1002;

  TGammaTools loaded;
  loaded.FDetectorID = readAnsiText(stream);
  loaded.FCalibrationData = readLines(stream);
  loaded.FMCAChannels = stream.readInt32();
  stream.readFloats(loaded.FStabPar.data(), loaded.FStabPar.size());
  loaded.FAnalysisWindow.LLD = stream.readInt32();
  loaded.FAnalysisWindow.ULD = stream.readInt32();
  readReserved(stream, loaded._reserved64);
  if (version < 1005) stream.skip(1);
  loaded.FNuclideNames = readLines(stream);

  const int32_t count = stream.readInt32();
  const int64_t bytesPerSpectrum = 4 + 4 + 4 * kEnergyBins + (withFitParameters ? 4 : 0);
  stream.requireItems(count, bytesPerSpectrum);
  requireStandardSpectrumCount(static_cast<size_t>(count), "serializeFromStream");
  const auto n = static_cast<size_t>(count);
  loaded.FNuclideCodes.resize(n);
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
    loaded.FScalingFactors.assign(n, 1.0f);
    loaded.FResolution = {-1.0f, -1.0f, -1.0f};
    loaded.FDetectorType = -1;
    loaded.FTypicalCountRate = -1.0f;
    loaded.FStabInterval = {-1.0f, -1.0f};
  }
  if (version >= 1004) readReserved(stream, loaded._reserved32);
  loaded.FToolDiameter = version < 1005 ? toolDiameterFromDetectorID(loaded.FDetectorID) : stream.readInt32();
  loaded.FDcfGUID = FDcfGUID;  // the binary layouts carry no GUID

  takeFrom(loaded);
  FObjversion = version;
}

// --- DCF text -------------------------------------------------------------

std::unique_ptr<TGammaTools> TGammaTools::parseDcfText(const std::string& dcfText) {
  std::string text = dcfText;
  json::Document doc;
  for (int round = 0; round < 2; ++round) {
    if (!json::parse(text, doc)) text = windows1252ToUtf8(decryptText(utf8ToWindows1252(text), kStartKey));
  }
  if (!json::parse(text, doc)) return nullptr;
  // The calibration object wrapped in a one-element array: its brackets are
  // the first and last characters (JSON's blanks and brackets are ASCII).
  if (doc.IsArray()) text = text.substr(1, text.size() - 2);
  return readDcfJson(utf8ToWindows1252(text));
}

std::unique_ptr<TGammaTools> TGammaTools::readDcfJson(const std::string& jsonText) {
  json::Document doc;
  if (!json::parse(windows1252ToUtf8(jsonText), doc) || !doc.IsObject()) {
    throw JsonConversionError("The DCF text is not a JSON object.");
  }
  TStabPar stabPar{};
  TAnalysisWindow window;
  TStabPar resolution{};
  TSTabInterval interval;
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
    if (const json::Value* guid = json::find(doc, key)) {
      tools->FDcfGUID = utf8ToWindows1252(json::toText(*guid));
      break;
    }
  }
  return tools;
}

std::string TGammaTools::writeDcfJson() const {
  json::Document doc(rapidjson::kObjectType);
  JsonBuilder b(doc);
  b.add("FDetectorID", b.text(windows1252ToUtf8(FDetectorID)));
  b.add("FDcfGUID", b.text(windows1252ToUtf8(FDcfGUID)));
  b.add("FCalibrationData", b.texts(FCalibrationData));
  b.add("FMCAChannels", json::Value(FMCAChannels));
  b.add("FStabPar", b.numbers(FStabPar.data(), FStabPar.size()));
  const int32_t window[2] = {FAnalysisWindow.LLD, FAnalysisWindow.ULD};
  b.add("FAnalysisWindow", b.integers(window, 2));
  b.add("FNuclideNames", b.texts(FNuclideNames));
  b.add("FNuclideCodes", b.integers(FNuclideCodes.data(), FNuclideCodes.size()));
  b.add("FNuclideCts", b.numbers(FNuclideCts));
  b.add("FNuclideSpectra", b.spectra(FNuclideSpectra));
  b.add("FLengthES", json::Value(kEnergyBins));
  b.add("FScalingFactors", b.numbers(FScalingFactors));
  b.add("FResolution", b.numbers(FResolution.data(), FResolution.size()));
  b.add("FDetectorType", json::Value(FDetectorType));
  const float interval[2] = {FStabInterval.Min, FStabInterval.Max};
  b.add("FStabInterval", b.numbers(interval, 2));
  b.add("FToolDiameter", json::Value(FToolDiameter));
  return json::writeCompact(doc);
}

std::string TGammaTools::getDcfText(bool encrypted) const {
  std::string text = writeDcfJson();
  return encrypted ? encryptText(text, kStartKey) : text;
}

// --- Accessors ------------------------------------------------------------

TEnergySpectrum TGammaTools::getSS(int32_t index) const { return element(FNuclideSpectra, index, "getSS"); }

void TGammaTools::SetSS(int32_t index, const TEnergySpectrum& spectrum) {
  element(FNuclideSpectra, index, "SetSS");
  FNuclideSpectra[static_cast<size_t>(index)] = spectrum;
}

int32_t TGammaTools::getNuclideCode(int32_t index) const { return element(FNuclideCodes, index, "getNuclideCode"); }

std::string TGammaTools::getNuclideName(int32_t index) const {
  return element(FNuclideNames, index, "getNuclideName");
}

float TGammaTools::getScalingFactor(int32_t index) const {
  return element(FScalingFactors, index, "getScalingFactor");
}

float TGammaTools::getStabPar(int32_t index) const { return FStabPar[stabParIndex(index, "getStabPar")]; }

void TGammaTools::setStabPar(int32_t index, float value) { FStabPar[stabParIndex(index, "setStabPar")] = value; }

void TGammaTools::setAnalysisWindow(const TAnalysisWindow& window) {
  FAnalysisWindow = window;
  if (_FitEngine) {
    _FitEngine->setAnalysisWindow(static_cast<uint16_t>(window.LLD), static_cast<uint16_t>(window.ULD));
  }
}

// --- Stabilisation and fitting --------------------------------------------

TEnergySpectrum TGammaTools::Stabilize(const TGammaSpectrum& Spectrum, float chiScaler) {
  TEnergySpectrum bins;
  stabilizeInto(Spectrum, chiScaler, bins);
  return bins;
}

void TGammaTools::stabilizeInto(const TGammaSpectrum& Spectrum, float chiScaler, TEnergySpectrum& bins) {
  const TMCASpectrum& channels = Spectrum.MCASpectrum();
  mapToEnergyScale(channels.data(), channels.size(), FMCAChannels, FStabPar[0], Spectrum.a1(), FStabPar[2], bins);
  bins[0] = Spectrum.liveTime();
  bins[1] = chiScaler * 300.0f / static_cast<float>(FMCAChannels);
}

void TGammaTools::fit(const TEnergySpectrum& EnergySpectrum, float liveTime, TFitMode fitMode,
                      TFitresults& FitResults) {
  if (!_FitEngine) throw OstraError("No standard spectra in TGammaTools.fit.");
  const size_t count = FNuclideSpectra.size();
  if (FitResults.Conc.size() != count || FitResults.sConc.size() != count) {
    throw OstraError("Fit results do not match the standard spectra in TGammaTools.fit.");
  }
  const bool solved = _FitEngine->solve(EnergySpectrum, fitMode);
  FitResults.Energyspectrum = EnergySpectrum;
  FitResults.A1 = getA1();
  FitResults.Livetime = liveTime;
  if (!solved) {
    // Standard spectra singular over the analysis window: no fit, and a
    // quality that no limit accepts.
    FitResults.Chi2 = FitResults.Delta = FitResults.rmsq = kNoSolution;
    std::fill(FitResults.Conc.begin(), FitResults.Conc.end(), 0.0f);
    std::fill(FitResults.sConc.begin(), FitResults.sConc.end(), 0.0f);
    return;
  }
  FitResults.Chi2 = _FitEngine->Getchi2();
  FitResults.Delta = _FitEngine->Getdelta();
  FitResults.rmsq = _FitEngine->Getrmsq() * EnergySpectrum[1];
  for (size_t i = 0; i < count; ++i) {
    const auto index = static_cast<uint16_t>(i);
    FitResults.Conc[i] = _FitEngine->getConcentration(index) * FScalingFactors[i] / liveTime;
    FitResults.sConc[i] = _FitEngine->getSConcentration(index) * FScalingFactors[i] / liveTime;
  }
}

// Without a handler to show them, the search needs only the chi-square of
// its fits; the last fit at the gain found is always complete.
void TGammaTools::fitAt(TGammaSpectrum& Spectrum, float A1, bool complete) {
  Spectrum.setA1(A1);
  stabilizeInto(Spectrum, 1.0f, _searchSpectrum);
  _searchSpectrum[0] = Spectrum.liveTime();
  if (complete || _NotifyStabUpdate) {
    fit(_searchSpectrum, Spectrum.liveTime(), TFitMode::fmChiSquared, *_searchResults);
    if (_NotifyStabUpdate) _NotifyStabUpdate(_searchSpectrum, A1, *_searchResults);
  } else {
    const bool solved = _FitEngine->solve(_searchSpectrum, TFitMode::fmChiSquared);
    _searchResults->Chi2 = solved ? _FitEngine->Getchi2() : kNoSolution;
  }
}

void TGammaTools::searchPass(TGammaSpectrum& Spectrum, float from, float to, float step, float& best,
                             float& bestA1) {
  for (float A1 = from; A1 <= to;) {
    fitAt(Spectrum, A1, false);
    if (_searchResults->Chi2 < best) {
      best = _searchResults->Chi2;
      bestA1 = A1;
    }
    const float next = A1 + step;
    if (!(next > A1)) break;  // a step that no longer moves the gain would never end
    A1 = next;
  }
}

float TGammaTools::UpdateStabilization(TGammaSpectrum& Spectrum, bool fullUpdate, float searchStep) {
  if (FStabInterval.Min <= 0 || FStabInterval.Max <= 0) FStabInterval = {kMinGain, kMaxGain};
  if (!_FitEngine) return kNoSolution;  // nothing to fit with
  float lo = FStabInterval.Min;
  float hi = std::min(FStabInterval.Max, FStabInterval.Min + kMaxCoarseSteps * searchStep);
  if (!fullUpdate) {
    lo = std::max(Spectrum.a1() - kPartialHalfWidth, kMinGain);
    hi = std::min(Spectrum.a1() + kPartialHalfWidth, kMaxGain);
  }

  const float startA1 = Spectrum.a1();
  float best = kNoFit;
  float bestA1 = startA1;
  searchPass(Spectrum, lo, hi, searchStep, best, bestA1);
  if (best < kNoFit) {
    best = kNoFit;
    const float coarseA1 = bestA1;
    searchPass(Spectrum, coarseA1 - searchStep, coarseA1 + searchStep, searchStep / 10.0f, best, bestA1);
  }
  fitAt(Spectrum, bestA1, true);
  return _searchResults->rmsq;
}

std::vector<std::string> TGammaTools::getFitresultHeaders() const {
  std::vector<std::string> headers;
  for (int32_t code : FNuclideCodes) headers.push_back(nuclideCodeToName(code));
  for (int32_t code : FNuclideCodes) headers.push_back("S " + nuclideCodeToName(code));
  for (const char* heading : {"Countrate", "S Cts", "Chi2", "Stab"}) headers.emplace_back(heading);
  return headers;
}

}  // namespace ostra
