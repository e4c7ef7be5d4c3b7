/*
 * Checks how TGammaTools stores and reads a detector calibration: the compact DCF JSON text,
 * enciphered and array-wrapped texts, copying, loading from strings and files, and the binary
 * section, which is followed by a marker and the enciphered JSON. A sample calibration with a
 * value of its own in every field is written, read back and compared field by field with
 * expectSameCalibration. editedJson derives altered or broken JSON from the sample's text.
 * binaryLayout lays out the binary section byte by byte for each layout version, so the reader and
 * writer can be checked against exact bytes.
 */
#include "gammatools/gamma_tools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "gammatools/file_stream.h"
#include "gammatools/memory_stream.h"
#include "gammatools/section_bytes.h"
#include "gammatools/synthetic_spectra.h"
#include "gammatools/text_cipher.h"
#include "util/error.h"
#include "util/json.h"

namespace ostra {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::Bytes;

// Separates the binary section from the enciphered JSON; its 16 characters explain the + 16 in the
// offsets expected from the marker search.
constexpr std::string_view kMarker = "JSON STARTS HERE";

std::vector<TEnergySpectrum> threeStandards() {
  std::vector<TEnergySpectrum> spectra = testing::fourStandardSpectra();
  spectra.resize(3);
  // 0.1f widens to a double with many digits, which the JSON substring test looks for.
  spectra[1][7] = 0.1f;  // a value without a short decimal form
  return spectra;
}

// A calibration in which every field has a value of its own.
std::unique_ptr<TGammaTools> sample() {
  // The calibration lines include an empty entry and embedded quotes, which the binary layout must
  // quote and double. The detector type is 1, the typical count rate 123.5, the tool diameter 42
  // and the stabilization interval 0.25..0.4.
  auto tools = std::make_unique<TGammaTools>();
  tools->SetDCFdata("BH89-NaI76x152-01", {"calibrated 2019-04-01", "pads: A, B", "", "say \"x\""}, 1024,
                    {-0.25f, 0.31f, 1.5e-5f}, {25, 270}, {"Potassium", "Uranium series", "Thorium series"},
                    {19040, 92238, 90232}, {1.5f, 2.5f, 3.5f}, threeStandards(), {0.1f, 0.2f, 0.3f},
                    {0.5f, 0.06f, 0.001f}, 1, 123.5f, 42, {0.25f, 0.4f});
  tools->setDcfGUID("{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
  return tools;
}

// Every calibration field; the GUID, tool diameter and count rate are
// compared by the callers where they matter.
void expectSameCalibration(const TGammaTools& actual, const TGammaTools& expected) {
  EXPECT_EQ(actual.detectorID(), expected.detectorID());
  EXPECT_EQ(actual.calibrationData(), expected.calibrationData());
  EXPECT_EQ(actual.getMCAchannels(), expected.getMCAchannels());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(actual.getStabPar(i), expected.getStabPar(i)) << i;
  EXPECT_EQ(actual.analysisWindow().LLD, expected.analysisWindow().LLD);
  EXPECT_EQ(actual.analysisWindow().ULD, expected.analysisWindow().ULD);
  EXPECT_EQ(actual.nuclideNames(), expected.nuclideNames());
  EXPECT_EQ(actual.nuclideCodes(), expected.nuclideCodes());
  EXPECT_EQ(actual.nuclideCts(), expected.nuclideCts());
  ASSERT_EQ(actual.getNoOfSS(), expected.getNoOfSS());
  for (int i = 0; i < expected.getNoOfSS(); ++i) EXPECT_EQ(actual.getSS(i), expected.getSS(i)) << i;
  EXPECT_EQ(actual.scalingFactors(), expected.scalingFactors());
  EXPECT_EQ(actual.resolution(), expected.resolution());
  EXPECT_EQ(actual.detectorType(), expected.detectorType());
  EXPECT_EQ(actual.stabInterval().Min, expected.stabInterval().Min);
  EXPECT_EQ(actual.stabInterval().Max, expected.stabInterval().Max);
}

// The DCF JSON of the sample with one change made to its parsed form.
template <typename Edit>
std::string editedJson(Edit edit) {
  // A parse failure is flagged, but the edit still runs on whatever was parsed.
  json::Document doc;
  EXPECT_TRUE(json::parse(sample()->writeDcfJson(), doc));
  edit(doc);
  return json::writeCompact(doc);
}

// Looks for whitespace only outside strings, so "pads: A, B" does not count. A backslash skips the
// next character, so an escaped quote does not end the string.
bool hasBlankBetweenTokens(std::string_view text) {
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') ++i;
      if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      return true;
    }
  }
  return false;
}

// --- DCF JSON ------------------------------------------------------------------

TEST(GammaToolsDcfJsonTest, WritesOneCompactObjectWithTheKeysInOrder) {
  const std::string text = sample()->writeDcfJson();
  json::Document doc;
  ASSERT_TRUE(json::parse(text, doc));
  // Compact writing: no whitespace between any two tokens.
  EXPECT_FALSE(hasBlankBetweenTokens(text));
  std::vector<std::string> keys;
  for (const auto& member : doc.GetObject()) keys.emplace_back(member.name.GetString());
  EXPECT_THAT(keys, ElementsAre("FDetectorID", "FDcfGUID", "FCalibrationData", "FMCAChannels", "FStabPar",
                                "FAnalysisWindow", "FNuclideNames", "FNuclideCodes", "FNuclideCts", "FNuclideSpectra",
                                "FLengthES", "FScalingFactors", "FResolution", "FDetectorType", "FStabInterval",
                                "FToolDiameter"));
  // Each standard spectrum is written with 300 counts, matching FLengthES.
  EXPECT_EQ(json::toInt32(doc["FLengthES"]), 300);
  EXPECT_EQ(doc["FNuclideSpectra"][1]["Counts"].Size(), 300u);
  // Floats are widened: 0.1f is written with the digits of the double it becomes.
  EXPECT_THAT(text, HasSubstr(",0.10000000149011612,"));
}

TEST(GammaToolsDcfJsonTest, ReadingWhatWasWrittenKeepsEveryFieldAndTheGuid) {
  const auto original = sample();
  const auto read = TGammaTools::readDcfJson(original->writeDcfJson());
  expectSameCalibration(*read, *original);
  EXPECT_EQ(read->dcfGUID(), original->dcfGUID());
  EXPECT_EQ(read->toolDiameter(), 42);
  // The typical count rate is not in the JSON, so a JSON read leaves it 0.
  EXPECT_EQ(read->typicalCountRate(), 0.0f);  // not part of the JSON text
}

TEST(GammaToolsDcfJsonTest, EightBitDetectorIdentifierSurvivesTheJsonText) {
  auto tools = sample();
  // Most fields are emptied; the identifier holds a byte above 127, and the calibration data holds
  // a two-byte UTF-8 sequence.
  tools->SetDCFdata("Detektor \xE9", {"caf\xC3\xA9"}, 512, {}, {}, {}, {}, {}, {}, {}, {}, 0, 0, 0, {});
  const std::string text = tools->writeDcfJson();
  // Every byte of the written text is ASCII, yet both strings read back byte for byte.
  for (char c : text) EXPECT_LT(static_cast<unsigned char>(c), 128u);
  const auto read = TGammaTools::readDcfJson(text);
  EXPECT_EQ(read->detectorID(), "Detektor \xE9");
  EXPECT_THAT(read->calibrationData(), ElementsAre("caf\xC3\xA9"));
}

TEST(GammaToolsDcfJsonTest, GuidIsReadFromEitherSpellingOfItsKey) {
  struct Case {
    const char* lowerKeyGuid;  // "FdcfGUID", nullptr for none
    bool keepWriterKey;
    const char* expected;
  };
  // Writer key only keeps the sample's GUID; the lowercase key alone, or both keys, give "lower";
  // with neither the GUID is empty.
  for (const Case& c : {Case{nullptr, true, "{6F9619FF-8B86-D011-B42D-00C04FC964FF}"}, Case{"lower", false, "lower"},
                        Case{"lower", true, "lower"}, Case{nullptr, false, ""}}) {
    const std::string text = editedJson([&](json::Document& doc) {
      if (!c.keepWriterKey) doc.RemoveMember("FDcfGUID");
      if (c.lowerKeyGuid != nullptr) doc.AddMember("FdcfGUID", json::Value(c.lowerKeyGuid, doc.GetAllocator()), doc.GetAllocator());
    });
    EXPECT_EQ(TGammaTools::readDcfJson(text)->dcfGUID(), c.expected);
  }
}

TEST(GammaToolsDcfJsonTest, RequiredKeysAreNamedWhenMissing) {
  // Removing any of these keys must raise JsonNotFoundError whose message names the key.
  for (const char* key : {"FDetectorID", "FMCAChannels", "FDetectorType", "FToolDiameter"}) {
    const std::string text = editedJson([&](json::Document& doc) { doc.RemoveMember(key); });
    try {
      TGammaTools::readDcfJson(text);
      ADD_FAILURE() << key;
    } catch (const JsonNotFoundError& e) {
      EXPECT_THAT(e.what(), HasSubstr(key));
    }
  }
}

TEST(GammaToolsDcfJsonTest, OptionalKeysMayBeMissingAndLeaveZeros) {
  const std::string text = editedJson([](json::Document& doc) {
    // The read fills these in as zero or empty; getA1 reads 0.
    for (const char* key : {"FStabPar", "FAnalysisWindow", "FResolution", "FStabInterval", "FCalibrationData"}) {
      doc.RemoveMember(key);
    }
  });
  const auto read = TGammaTools::readDcfJson(text);
  EXPECT_EQ(read->getA1(), 0.0f);
  EXPECT_EQ(read->analysisWindow().ULD, 0);
  EXPECT_EQ(read->stabInterval().Max, 0.0f);
  EXPECT_TRUE(read->calibrationData().empty());
  EXPECT_EQ(read->getNoOfSS(), 3);
}

TEST(GammaToolsDcfJsonTest, MalformedValuesRaiseConversionErrors) {
  using Edit = void (*)(json::Document&);
  // A short FStabPar or FAnalysisWindow, a number for the interval, a string code, 301 counts, a
  // spectrum that is not an object and a fractional channel count.
  const Edit edits[] = {
      [](json::Document& doc) { doc["FStabPar"].PopBack(); },
      [](json::Document& doc) { doc["FAnalysisWindow"].PopBack(); },
      [](json::Document& doc) { doc["FStabInterval"].SetInt(3); },
      [](json::Document& doc) { doc["FNuclideCodes"][0].SetString("K"); },
      [](json::Document& doc) { doc["FNuclideSpectra"][0]["Counts"].PushBack(1, doc.GetAllocator()); },
      [](json::Document& doc) { doc["FNuclideSpectra"][0].SetInt(1); },
      [](json::Document& doc) { doc["FMCAChannels"].SetDouble(1.5); },
  };
  for (Edit edit : edits) EXPECT_THROW(TGammaTools::readDcfJson(editedJson(edit)), JsonConversionError);
  EXPECT_THROW(TGammaTools::readDcfJson("not json"), JsonConversionError);
  // Text that is no JSON and a top-level array without an object also raise.
  EXPECT_THROW(TGammaTools::readDcfJson("[1]"), JsonConversionError);
}

TEST(GammaToolsDcfJsonTest, StandardSpectraWithoutCountsLeaveGapsSizedByTheCodes) {
  const std::string text = editedJson([](json::Document& doc) {
    auto& a = doc.GetAllocator();
    json::Value spectra(rapidjson::kArrayType);
    json::Value first(rapidjson::kObjectType);
    json::Value counts(rapidjson::kArrayType);
    counts.PushBack(1.5, a).PushBack(2, a);
    first.AddMember("Counts", counts, a);
    spectra.PushBack(first, a).PushBack(json::Value(rapidjson::kObjectType), a);
    // Two spectra, the first with two counts and the second with none, while a fourth code makes
    // the codes outnumber the spectra.
    doc["FNuclideSpectra"] = spectra;
    doc["FNuclideCodes"].PushBack(99001, a);
  });
  const auto read = TGammaTools::readDcfJson(text);
  // The number of standards follows the codes: short or missing spectra are zero-filled, and
  // counts and scaling factors grow to four as well.
  ASSERT_EQ(read->getNoOfSS(), 4);
  EXPECT_EQ(read->getSS(0)[0], 1.5f);
  EXPECT_EQ(read->getSS(0)[1], 2.0f);
  EXPECT_EQ(read->getSS(0)[2], 0.0f);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(read->getSS(i), TEnergySpectrum{}) << i;
  EXPECT_EQ(read->nuclideCts().size(), 4u);
  EXPECT_EQ(read->scalingFactors().size(), 4u);
}

// --- DCF text ----------------------------------------------------------------------

TEST(GammaToolsDcfTextTest, AcceptsPlainOnceOrTwiceEncipheredAndArrayWrappedObjects) {
  const std::string plain = sample()->writeDcfJson();
  const std::string once = encryptText(plain, kStartKey);
  // Plain text, one and two encipherings, an array holding the object, and that array enciphered.
  const std::string texts[] = {plain, once, encryptText(once, kStartKey), "[" + plain + "]",
                               encryptText("[" + plain + "]", kStartKey)};
  for (const std::string& text : texts) {
    const auto read = TGammaTools::parseDcfText(text);
    ASSERT_NE(read, nullptr) << text.substr(0, 20);
    EXPECT_EQ(read->detectorID(), "BH89-NaI76x152-01");
    EXPECT_EQ(read->getSS(2), sample()->getSS(2));
  }
}

TEST(GammaToolsDcfTextTest, TextThatIsNoJsonAfterTwoDecipheringsGivesNone) {
  const std::string plain = sample()->writeDcfJson();
  const std::string thrice = encryptText(encryptText(encryptText(plain, kStartKey), kStartKey), kStartKey);
  // Text still not JSON after two decipherings yields nullptr rather than an exception.
  for (const std::string& text : {std::string(), std::string("calibration"), thrice}) {
    EXPECT_EQ(TGammaTools::parseDcfText(text), nullptr) << text.substr(0, 20);
  }
}

TEST(GammaToolsLoadFromStringTest, TakesEveryFieldOrOnlyTurnsInvalid) {
  TGammaTools tools;
  tools.LoadFromString(encryptText(sample()->writeDcfJson(), kStartKey));
  expectSameCalibration(tools, *sample());
  EXPECT_EQ(tools.dcfGUID(), sample()->dcfGUID());
  EXPECT_EQ(tools.toolDiameter(), 42);
  // Any calibration read from JSON reports object version 2019.
  EXPECT_EQ(tools.objversion(), 2019);
  EXPECT_TRUE(tools.isValid());

  // Broken input leaves every field as it was and only clears isValid.
  tools.LoadFromString("{\"broken\":");
  EXPECT_FALSE(tools.isValid());
  expectSameCalibration(tools, *sample());
}

// copyFrom takes every calibration field, including the typical count rate, but keeps the target's
// own GUID and tool diameter.
TEST(GammaToolsCopyFromTest, CopiesTheCalibrationButKeepsGuidAndToolDiameter) {
  TGammaTools target;
  target.setDcfGUID("mine");
  target.setToolDiameter(60);
  target.copyFrom(*sample());
  expectSameCalibration(target, *sample());
  EXPECT_EQ(target.typicalCountRate(), 123.5f);
  EXPECT_EQ(target.dcfGUID(), "mine");
  EXPECT_EQ(target.toolDiameter(), 60);
}

TEST(GammaToolsAccessorTest, IndicesOutsideTheListsRaise) {
  auto tools = sample();
  EXPECT_THROW(tools->getSS(3), OstraError);
  EXPECT_THROW(tools->SetSS(-1, {}), OstraError);
  EXPECT_THROW(tools->getNuclideCode(3), OstraError);
  EXPECT_THROW(tools->getNuclideName(3), OstraError);
  EXPECT_THROW(tools->getScalingFactor(-1), OstraError);
  EXPECT_THROW(tools->getStabPar(3), OstraError);
  EXPECT_THROW(tools->setStabPar(-1, 0), OstraError);
  // In-range indices keep working after the out-of-range calls.
  EXPECT_EQ(tools->getNuclideName(2), "Thorium series");
}

// --- Binary section -------------------------------------------------------------------

// Bytes of a binary section without marker, laid out by hand from the sample.
struct LayoutOptions {
  // reservedFill is written into both runs of reserved bytes.
  int32_t version = 1004;
  uint8_t reservedFill = 0;
  int32_t toolDiameter = 0;  // written by version 1005 only
};

Bytes binaryLayout(const LayoutOptions& o) {
  const auto s = sample();
  TMemoryStream out;
  // Text fields are an int32 length followed by that many bytes.
  auto text = [&](const std::string& t) {
    out.writeInt32(static_cast<int32_t>(t.size()));
    out.writeBytes(t);
  };
  out.writeInt32(o.version);
  text(s->detectorID());
  // Comma-joined list: entries with blanks are wrapped in quotes, inner quotes doubled, and the
  // empty entry left bare.
  text("\"calibrated 2019-04-01\",\"pads: A, B\",,\"say \"\"x\"\"\"");
  out.writeInt32(1024);
  for (float v : {-0.25f, 0.31f, 1.5e-5f}) out.writeFloat(v);
  out.writeInt32(25);
  out.writeInt32(270);
  // Eight reserved bytes; layouts before 1005 add one more byte, 5.
  for (int i = 0; i < 8; ++i) out.writeUInt8(o.reservedFill);
  if (o.version < 1005) out.writeUInt8(5);
  text("Potassium,\"Uranium series\",\"Thorium series\"");
  out.writeInt32(3);
  for (int32_t code : {19040, 92238, 90232}) out.writeInt32(code);
  for (float v : {1.5f, 2.5f, 3.5f}) out.writeFloat(v);
  // Each standard is 300 floats, the length of an energy spectrum.
  for (int i = 0; i < 3; ++i) out.writeFloats(s->getSS(i).data(), 300);
  // Layouts after 1002 add scaling factors, resolution, detector type, typical count rate and the
  // stabilization interval.
  if (o.version > 1002) {
    for (float v : {0.1f, 0.2f, 0.3f, 0.5f, 0.06f, 0.001f}) out.writeFloat(v);
    out.writeInt32(1);
    out.writeFloat(123.5f);
    out.writeFloat(0.25f);
    out.writeFloat(0.4f);
  }
  // Layouts from 1004 end with four more reserved bytes, and 1005 appends the tool diameter.
  if (o.version >= 1004) {
    for (int i = 0; i < 4; ++i) out.writeUInt8(o.reservedFill);
  }
  if (o.version >= 1005) out.writeInt32(o.toolDiameter);
  return out.bytes();
}

TEST(GammaToolsSectionTest, WritesTheBinaryLayoutThenTheMarkerThenOnlyTheEncipheredJson) {
  const auto tools = sample();
  const Bytes bytes = testing::written([&](TByteStream& s) { tools->serializeToStream(s); });
  // The default options give layout 1004, the layout the writer uses.
  const Bytes binary = binaryLayout({});
  ASSERT_GT(bytes.size(), binary.size() + kMarker.size());
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + binary.size()), binary);
  EXPECT_EQ(std::string(bytes.begin() + binary.size(), bytes.begin() + binary.size() + kMarker.size()), kMarker);
  EXPECT_EQ(std::string(bytes.begin() + binary.size() + kMarker.size(), bytes.end()),
            encryptText(tools->writeDcfJson(), kStartKey));
}

// The 1004 layout carries no GUID or tool diameter, so both come from the JSON block after the
// marker.
TEST(GammaToolsSectionTest, ReadsBackFromTheJsonBlockWithGuidAndToolDiameter) {
  TMemoryStream stream;
  sample()->serializeToStream(stream);
  stream.seek(0);
  TGammaTools read;
  read.serializeFromStream(stream);
  expectSameCalibration(read, *sample());
  EXPECT_EQ(read.dcfGUID(), sample()->dcfGUID());
  EXPECT_EQ(read.toolDiameter(), 42);
  EXPECT_TRUE(read.jsonStartsHere());
  EXPECT_EQ(read.objversion(), 2019);
  // The read consumes the whole section, JSON included.
  EXPECT_EQ(stream.position(), stream.size());
}

TEST(GammaToolsSectionTest, SectionIsReadWhereTheStreamStandsAfterOtherSections) {
  for (bool withMarker : {true, false}) {
    // An earlier section that happens to hold the marker text must not be taken for it.
    const Bytes before = testing::concat({Bytes(37, 0xAB), Bytes(kMarker.begin(), kMarker.end()), Bytes(5, 0)});
    const Bytes section = withMarker ? testing::written([](TByteStream& s) { sample()->serializeToStream(s); })
                                     : binaryLayout({});
    TMemoryStream stream(testing::concat({before, section}));
    stream.seek(static_cast<int64_t>(before.size()));
    TGammaTools read;
    read.serializeFromStream(stream);
    expectSameCalibration(read, *sample());
    // Without a marker only the binary layout is read, and its own version is reported.
    EXPECT_EQ(read.objversion(), withMarker ? 2019 : 1004);
    EXPECT_EQ(stream.position(), stream.size());
  }
}

TEST(GammaToolsSectionTest, OlderBinaryLayoutsReadWithTheirDefaults) {
  struct Case {
    LayoutOptions layout;
    float scaling;
    float resolution;
    int32_t toolDiameter;
  };
  // Layout 1002 falls back to scaling 1, resolution -1 and tool diameter 89; 1003 and 1004 also
  // default the diameter to 89, and 1005 stores 73.
  for (const Case& c : {Case{{1002}, 1.0f, -1.0f, 89}, Case{{1003}, 0.1f, 0.5f, 89}, Case{{1004}, 0.1f, 0.5f, 89},
                        Case{{1005, 0, 73}, 0.1f, 0.5f, 73}}) {
    TMemoryStream stream(binaryLayout(c.layout));
    TGammaTools read;
    read.serializeFromStream(stream);
    EXPECT_EQ(read.objversion(), c.layout.version);
    EXPECT_THAT(read.scalingFactors(), ::testing::Each(::testing::Ne(0.0f)));
    EXPECT_EQ(read.getScalingFactor(0), c.scaling);
    EXPECT_EQ(read.resolution()[0], c.resolution);
    EXPECT_EQ(read.toolDiameter(), c.toolDiameter);
    EXPECT_EQ(read.getNoOfSS(), 3);
    EXPECT_EQ(read.getSS(1), sample()->getSS(1));
    EXPECT_THAT(read.nuclideNames(), ElementsAre("Potassium", "Uranium series", "Thorium series"));
    if (c.layout.version == 1002) {
      EXPECT_EQ(read.detectorType(), -1);
      EXPECT_EQ(read.typicalCountRate(), -1.0f);
      // Layout 1002 has no detector type, count rate or interval, so all read as -1.
      EXPECT_EQ(read.stabInterval().Min, -1.0f);
      EXPECT_EQ(read.stabInterval().Max, -1.0f);
    } else {
      expectSameCalibration(read, *sample());
    }
    EXPECT_FALSE(read.jsonStartsHere());
    EXPECT_EQ(stream.position(), stream.size());
  }
}

TEST(GammaToolsSectionTest, ReservedValuesAreWrittenBackAsRead) {
  // Reserved bytes filled with 0x5A instead of zero.
  const Bytes original = binaryLayout({1004, 0x5A});
  TMemoryStream stream(original);
  TGammaTools read;
  read.serializeFromStream(stream);
  const Bytes rewritten = testing::written([&](TByteStream& s) { read.serializeToStream(s); });
  // Only the binary part is compared; the writer appends the marker and JSON after it.
  EXPECT_EQ(Bytes(rewritten.begin(), rewritten.begin() + original.size()), original);
}

TEST(GammaToolsSectionTest, JsonBlockThatYieldsNoCalibrationOnlyTurnsInvalid) {
  auto tools = sample();
  // The binary part holds the sample, and the marker is followed by '#' bytes that parse as no
  // calibration.
  TMemoryStream stream(testing::concat({binaryLayout({}), Bytes(kMarker.begin(), kMarker.end()), Bytes(40, '#')}));
  tools->serializeFromStream(stream);
  EXPECT_FALSE(tools->isValid());
  EXPECT_TRUE(tools->jsonStartsHere());
  EXPECT_EQ(tools->objversion(), 2019);
  // The binary fields still take the sample's values; only validity changes.
  expectSameCalibration(*tools, *sample());
}

TEST(GammaToolsSectionTest, CutSectionRaisesAndLeavesTheCalibrationAlone) {
  const Bytes whole = binaryLayout({});
  // Every truncation of the section must raise and change nothing.
  for (size_t length = 0; length < whole.size(); ++length) {
    TMemoryStream stream(Bytes(whole.begin(), whole.begin() + length));
    TGammaTools tools;
    tools.setDcfGUID("kept");
    try {
      tools.serializeFromStream(stream);
      ADD_FAILURE() << length;
    } catch (const StreamReadError&) {
      // Fewer than four bytes cannot hold the version and raise OstraError with an empty name,
      // since a stream has no path; longer cuts raise StreamReadError.
      EXPECT_GE(length, 4u);
    } catch (const OstraError& e) {
      EXPECT_LT(length, 4u);
      EXPECT_STREQ(e.what(), "cannot read DCF objectversion in ");
    }
    EXPECT_EQ(tools.getNoOfSS(), 0) << length;
    EXPECT_EQ(tools.detectorID(), "") << length;
    EXPECT_EQ(tools.dcfGUID(), "kept");
  }
}

TEST(GammaToolsSectionTest, HostileCountsAndLengthsRaiseBeforeAllocating) {
  const Bytes header = testing::hex("EC 03 00 00");  // version 1004
  const Bytes emptyText = testing::hex("00 00 00 00");
  // Header, empty identifier, empty calibration data, 33 bytes of fixed fields and empty names, up
  // to the count of standard spectra.
  const Bytes upToNames = testing::concat({header, emptyText, emptyText, Bytes(4 + 12 + 8 + 8 + 1, 0), emptyText});
  // Each case declares more bytes than follow: a huge identifier, a huge or negative spectrum
  // count, and three standards one byte short.
  const Bytes sections[] = {
      testing::concat({header, testing::hex("FF FF FF 7F")}),             // detector identifier of 2 GB
      testing::concat({upToNames, testing::hex("FF FF FF 7F")}),          // 2^31 - 1 standard spectra
      testing::concat({upToNames, testing::hex("00 00 00 80"), Bytes(2000, 0)}),  // negative count
      testing::concat({upToNames, testing::hex("03 00 00 00"), Bytes(3 * 1212 - 1, 0)}),
  };
  for (const Bytes& section : sections) {
    TMemoryStream stream(section);
    TGammaTools tools;
    EXPECT_THROW(tools.serializeFromStream(stream), StreamReadError);
  }
}

TEST(GammaToolsSectionTest, MarkerIsFoundOnlyWithSomethingAfterIt) {
  struct Case {
    std::string bytes;
    int64_t expected;
  };
  const std::string m(kMarker);
  const std::string far(70000, 'x');  // beyond the search's first chunk
  // The offset is just past the marker, 16 bytes after its start, and only counts with at least
  // one byte after it; the first marker wins.
  const Case cases[] = {
      {"abc" + m + "{", 19},
      {"abc" + m, -1},
      {m + "1" + m + "2", 16},
      {far + m + "z", static_cast<int64_t>(far.size()) + 16},
      {std::string(65530, 'x') + m + "z", 65530 + 16},
      {"JSON STARTS HER", -1},
  };
  for (const Case& c : cases) {
    TMemoryStream stream(Bytes(c.bytes.begin(), c.bytes.end()));
    EXPECT_EQ(TGammaTools::find_JSON_STARTS_HERE(stream), c.expected) << c.bytes.size();
  }
}

TEST(GammaToolsLoadFromFileTest, ReadsACalibrationFileAndNamesItInErrors) {
  const std::string path = std::string(OSTRA_BINARY_DIR) + "/gamma_tools_test_calibration.dcf";
  {
    // The scope closes the file before it is read.
    TFileStream file(path, TFileStreamMode::fmCreate);
    sample()->serializeToStream(file);
    file.flush();
  }
  TGammaTools tools;
  tools.LoadFromFile(path);
  expectSameCalibration(tools, *sample());

  { TFileStream empty(path, TFileStreamMode::fmCreate); }
  try {
    tools.LoadFromFile(path);
    ADD_FAILURE();
  } catch (const OstraError& e) {
    // The error for an empty file names the path it came from.
    EXPECT_EQ(std::string(e.what()), "cannot read DCF objectversion in " + path);
  }
  std::remove(path.c_str());
  // Once the file is removed, loading raises as well.
  EXPECT_THROW(tools.LoadFromFile(path), OstraError);
}

}  // namespace
}  // namespace ostra
