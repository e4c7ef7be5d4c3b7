#include "import/legacy_fixer.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gammatools/text_cipher.h"
#include "model/veltan_project.h"
#include "util/error.h"
#include "util/json.h"
#include "util/raised_kind.h"

namespace ostra {
namespace {

using Lines = std::vector<std::string>;

// The descriptions as the acquisition software would have written them.
const char kStabSpectroDescription[] =
    R"j([{"objectVersion":"1.0","eID":"STABSPECTRO","classID":"Veltan","sensorConfig":{)j"
    R"j("MCAconfig":{"Serial":2878,"Firmware":"18.02","Hardware":"14.00","Highvoltage":0,)j"
    R"j("Channels":512,"Polarity":"poNegative","Gain":"34.5000","Shapingtime":"1.0",)j"
    R"j("Flattoptime":"1.2"},)j"
    R"j("VeltanConfig":{"Showhints":false,"IncludeOriginalSpectrum":false,)j"
    R"j("DCFfolder":"/config/DCF/","DCFfile":"Unknown.dcf","Fitmode":1,"Processingmode":1,)j"
    R"j("Smartfit":3,"Repeatedfit":3,"Conditionalfit":[0,0,0,0],"Windows":{)j"
    R"j("K40":{"LLD":1370,"ULD":1570},"U238":{"LLD":1660,"ULD":1860},)j"
    R"j("Th232":{"LLD":2410,"ULD":2810},"Cs137":{"LLD":560,"ULD":760}}},)j"
    R"j("SpectrumParserconfig":{"Serial":2878,"Firmware":"18.02","Hardware":"14.00",)j"
    R"j("Highvoltage":0,"Channels":512,"Polarity":"poNegative","Gain":"34.5000",)j"
    R"j("Shapingtime":"1.0","Flattoptime":"1.2"}},"sensorMeasures":[)j"
    R"j({"measureLabel":"Depth","measureDescriptor":"Depthofmeasurement","measureType":"number",)j"
    R"j("measureUnit":"s","measureUnitEx":"meter(m)","measureLow":0,"measureHigh":4294967295,)j"
    R"j("measureResolution":0.01,"measureAccuracy":0.01},)j"
    R"j({"measureLabel":"Livetime","measureDescriptor":"Timethesensoractuallymeasured",)j"
    R"j("measureType":"number","measureUnit":"s","measureUnitEx":"second(s)","measureLow":0,)j"
    R"j("measureHigh":4294967295,"measureResolution":0.001,"measureAccuracy":0.001},)j"
    R"j({"measureLabel":"Realtime","measureDescriptor":"Timethemeasurementtook",)j"
    R"j("measureType":"number","measureUnit":"s","measureUnitEx":"second(s)","measureLow":0,)j"
    R"j("measureHigh":4294967295,"measureResolution":0.001,"measureAccuracy":0.001},)j"
    R"j({"measureLabel":"Total","measureDescriptor":"Totalcountsinsidethespectrum",)j"
    R"j("measureType":"number","measureUnit":"cnts","measureUnitEx":"count(s)","measureLow":0,)j"
    R"j("measureHigh":4294967295,"measureResolution":1,"measureAccuracy":1},)j"
    R"j({"measureLabel":"Cosmics","measureDescriptor":"Detectedcountsabovethelastchannel",)j"
    R"j("measureType":"number","measureUnit":"cnts","measureUnitEx":"count(s)","measureLow":0,)j"
    R"j("measureHigh":4294967295,"measureResolution":1,"measureAccuracy":1},)j"
    R"j({"measureLabel":"K40","measureDescriptor":"Activityconcentrationsforpotassium-40",)j"
    R"j("measureType":"array","measureUnit":"Bq/kg","measureUnitEx":"Bequerelperkilogram",)j"
    R"j("measureResolution":0.001,"measureAccuracy":0.001,"synchronisation_method":0},)j"
    R"j({"measureLabel":"sK40",)j"
    R"j("measureDescriptor":"Uncertaintyofactivityconcentrationsforpotassium-40",)j"
    R"j("measureType":"array","measureUnit":"Bq/kg","measureUnitEx":"Bequerelperkilogram",)j"
    R"j("measureResolution":0.001,"measureAccuracy":0.001,"synchronisation_method":0},)j"
    R"j({"measureLabel":"U238","measureDescriptor":"Activityconcentrationsforuranium-238",)j"
    R"j("measureType":"array","measureUnit":"Bq/kg","measureUnitEx":"Bequerelperkilogram",)j"
    R"j("measureResolution":0.001,"measureAccuracy":0.001,"synchronisation_method":0},)j"
    R"j({"measureLabel":"sU238",)j"
    R"j("measureDescriptor":"Uncertaintyofactivityconcentrationsforuranium-238",)j"
    R"j("measureType":"array","measureUnit":"Bq/kg","measureUnitEx":"Bequerelperkilogram",)j"
    R"j("measureResolution":0.001,"measureAccuracy":0.001,"synchronisation_method":0},)j"
    R"j({"measureLabel":"Th232","measureDescriptor":"Activityconcentrationsforthorium-232",)j"
    R"j("measureType":"array","measureUnit":"Bq/kg","measureUnitEx":"Bequerelperkilogram",)j"
    R"j("measureResolution":0.001,"measureAccuracy":0.001,"synchronisation_method":0},)j"
    R"j({"measureLabel":"sTh232",)j"
    R"j("measureDescriptor":"Uncertaintyofactivityconcentrationsforthorium-232",)j"
    R"j("measureType":"array","measureUnit":"Bq/kg","measureUnitEx":"Bequerelperkilogram",)j"
    R"j("measureResolution":0.001,"measureAccuracy":0.001,"synchronisation_method":0},)j"
    R"j({"measureLabel":"Cs137","measureDescriptor":"Activityconcentrationsforcesium-137",)j"
    R"j("measureType":"array","measureUnit":"Bq/kg","measureUnitEx":"Bequerelperkilogram",)j"
    R"j("measureResolution":0.001,"measureAccuracy":0.001,"synchronisation_method":0},)j"
    R"j({"measureLabel":"sCs137",)j"
    R"j("measureDescriptor":"Uncertaintyofactivityconcentrationsforcesium-137",)j"
    R"j("measureType":"array","measureUnit":"Bq/kg","measureUnitEx":"Bequerelperkilogram",)j"
    R"j("measureResolution":0.001,"measureAccuracy":0.001,"synchronisation_method":0},)j"
    R"j({"measureLabel":"A1","measureDescriptor":"A1stabilizationparameter",)j"
    R"j("measureType":"number","measureUnit":"","measureUnitEx":"",)j"
    R"j("measureResolution":0.01,"measureAccuracy":0.01},)j"
    R"j({"measureLabel":"Q","measureDescriptor":"Qualityoffitindication",)j"
    R"j("measureType":"number","measureUnit":"","measureUnitEx":"","measureLow":0,)j"
    R"j("measureResolution":0.001,"measureAccuracy":0.001},)j"
    R"j({"measureLabel":"StabSpectrum","measureDescriptor":"Astabilizedgamma-rayspectrum",)j"
    R"j("measureType":"array","measureUnit":"cnts","measureUnitEx":"count(s)","measureLow":0,)j"
    R"j("measureHigh":4294967295,"measureResolution":0.001,"measureAccuracy":0.001}]}])j";

// The GPS description the fixer is expected to hand over while the attached project has no
// GPS_external sensor with a Lat quantity; the last GPS test checks that it lists seven measures.
const char kGpsDescription[] =
    R"j([{"classID":"GPS","eID":"GPS_external","objectVersion":1,"sensorConfig":{)j"
    R"j("Enabled":true,"ID":"GPS","eID":"GPS_external","interval":200,)j"
    R"j("port":"External-serial","type":"External-Serial"},"sensorMeasures":[)j"
    R"j({"measureDescriptor":"Date from the GPS","measureLabel":"Date","measureType":"number",)j"
    R"j("measureUnit":"UTM","measureUnitEx":"Milliseconds since 1970"},)j"
    R"j({"measureAccuracy":1e-7,"measureDescriptor":"Latitude = Geographic coordinate that )j"
    R"j(specifies the north-south position seen from the equator","measureLabel":"Lat",)j"
    R"j("measureResolution":1e-7,"measureType":"number","measureUnit":"degree",)j"
    R"j("measureUnitEx":"degree as seen from the equator"},)j"
    R"j({"measureAccuracy":1e-7,"measureDescriptor":"Longitude = Geographic coordinate that )j"
    R"j(specifies the east-west position seen from the Royal Observatory, Greenwich, England",)j"
    R"j("measureLabel":"Lon","measureResolution":1e-7,"measureType":"number",)j"
    R"j("measureUnit":"degree","measureUnitEx":"degree as seen from Greenwich"},)j"
    R"j({"measureAccuracy":0.001,"measureDescriptor":"Altitude above the ground",)j"
    R"j("measureLabel":"Height","measureResolution":0.001,"measureType":"number",)j"
    R"j("measureUnit":"meter","measureUnitEx":"Meter above the ground"},)j"
    R"j({"measureAccuracy":0.001,"measureDescriptor":"Height above mean sea level",)j"
    R"j("measureLabel":"HeightMSL","measureResolution":0.001,"measureType":"number",)j"
    R"j("measureUnit":"meter","measureUnitEx":"Meter above mean sea level"},)j"
    R"j({"measureAccuracy":1,"measureDescriptor":"Number of sats used in fix",)j"
    R"j("measureLabel":"noSat","measureResolution":1,"measureType":"number","measureUnit":""},)j"
    R"j({"measureAccuracy":0.01,"measureDescriptor":"horizontal dillution of precision",)j"
    R"j("measureLabel":"hDOP","measureResolution":0.01,"measureType":"number",)j"
    R"j("measureUnit":""}]}])j";

// Builds the text expected for a JSON_external sensor description: one number measure per label,
// in the order given, so that a test can compare it character for character with the fixer's
// output. Labels are pasted in unescaped, so only plain labels give valid JSON here, and the
// escaping test parses the fixer's output instead.
std::string externalDescription(const Lines& labels) {
  std::string text =
      R"j([{"classID":"External","eID":"JSON_external","objectVersion":1,)j"
      R"j("sensorConfig":{"Generator":"Ostra parser"},"sensorMeasures":[)j";
  for (size_t i = 0; i < labels.size(); ++i) {
    // A comma goes only between entries, so for {"a","d"} the array holds two objects with no
    // trailing comma.
    if (i > 0) text += ',';
    text += R"j({"measureDescriptor":"External","measureLabel":")j" + labels[i] +
            R"j(","measureType":"number","measureUnit":"unknown","measureUnitEx":"unknown",)j"
            R"j("measureAccuracy":1e-07})j";
  }
  // Closes the measure array, the sensor object and the outer array, in that order.
  return text + "]}]";
}

// An MSGUID value that makes the fixer hand over kStabSpectroDescription, whether it appears in a
// header line or in a measurement.
const char kOldSoftwareGuid[] = "A3B10F94-9390-420C-8273-0500E07F1E2C";

// Fixture shared by all tests; gtest builds a fresh one per test, so handed_ and parsed_ start
// empty each time.
class LegacyFixerTest : public ::testing::Test {
 protected:
  // Runs `line` through the fixer, checks that the parsed document is the
  // parse of the line as it now stands, and gives the line back.
  std::string fix(std::string line, uint32_t lineNr = 1) {
    // parseLine may rewrite line in place, and its result says whether the line ended up parsed as
    // JSON into parsed_.
    const bool parsedAsJson = fixer_.parseLine(line, lineNr, parsed_);
    json::Document expected;
    // The fixer's verdict must equal a plain parse of the text it leaves behind, so a repair
    // cannot change the document without also changing the line.
    EXPECT_EQ(parsedAsJson, json::parse(line, expected)) << line;
    if (parsedAsJson) {
      // Compact writes compare structure, key order and values; this is done only when there is a
      // document to compare.
      EXPECT_EQ(json::writeCompact(parsed_), json::writeCompact(expected));
    }
    return line;
  }

  Lines handed_;
  // Each description the fixer emits is appended in order, so tests can check both whether and how
  // often one was sent. handed_ is declared before fixer_ and is therefore constructed first.
  TLegacyFixer fixer_{[this](const std::string& line) { handed_.push_back(line); }};
  // Reused across every call in a test; the last test relies on this to check memory growth.
  json::Document parsed_;
};

TEST_F(LegacyFixerTest, LeavesCurrentLinesAlone) {
  // Current-format lines, JSON whose shape does not match a repair (object instead of array, array
  // of arrays, numeric eID, empty or scalar arrays, a bare string), and text that is not JSON at
  // all.
  for (const std::string line : {
           R"j([{"eID":"SPECTRO","vT":1600000000000,"v":{"Total":12,"Spectrum":[1,2,3]}}])j",
           R"j([{"classID":"GPS","eID":"GPS_external","sensorConfig":{}}])j",
           R"j([{"eID":"BoreHoleMeasurement2","v":{}}])j", R"j([{"eID":7}])j",
           R"j({"eID":"BoreHoleMeasurement"})j", R"j([["eID","JSON_external"]])j", "[]", "[5]",
           R"j("text")j", "not json"}) {
    for (uint32_t lineNr : {0u, 3u}) EXPECT_EQ(fix(line, lineNr), line);
  }
  EXPECT_EQ(handed_, Lines{});
}

TEST_F(LegacyFixerTest, RepairsAnEncipheredCalibrationBlockOnTheFirstLine) {
  // The same block is enciphered with each key in kCipherKeys, and every one must be recognised.
  for (uint16_t key : kCipherKeys) {
    const std::string cipherText =
        encryptText(R"j([{"FToolDiameter":0.06,"FName":"probe 7"}])j", key);
    json::Document check;
    // Precondition: the cipher text must not already parse, or the repair path would never run.
    ASSERT_FALSE(json::parse(cipherText, check));

    EXPECT_EQ(fix(cipherText, 0),
              R"j([{"dcf_name":"Unknown","encrypted_dcf_string":")j" + cipherText + R"j("}])j");
    // The stored string must round-trip to exactly the cipher text.
    EXPECT_EQ(json::toText(json::require(parsed_[0], "encrypted_dcf_string")), cipherText);
    // Further down a file, the importer refuses the file as enciphered.
    EXPECT_EQ(fix(cipherText, 1), cipherText);
  }
  EXPECT_EQ(handed_, Lines{});
}

TEST_F(LegacyFixerTest, LeavesEncipheredTextThatIsNoCalibrationBlock) {
  // Each of these decodes to something other than a one-element array whose object has
  // FToolDiameter: an object, an array of two elements, a different key, or a bare number. So none
  // counts as a calibration block.
  for (const std::string plain : {R"j({"FToolDiameter":0.06})j", R"j([{"FToolDiameter":0.06},{}])j",
                                  R"j([{"FDiameter":0.06}])j", R"j([0.06])j"}) {
    const std::string cipherText = encryptText(plain, kCipherKeys[0]);
    EXPECT_EQ(fix(cipherText, 0), cipherText) << plain;
  }
  // The same kind of block enciphered with key 12345 is expected to be left as it is.
  const std::string otherKey = encryptText(R"j([{"FToolDiameter":0.06}])j", 12345);
  EXPECT_EQ(fix(otherKey, 0), otherKey);
}

TEST_F(LegacyFixerTest, TurnsBoreholeLinesIntoStabSpectroMeasurements) {
  struct Case {
    const char* in;
    const char* out;
  };
  // First case traced: 0.1 narrowed to float prints as 0.10000000149011612. Depth and Q keep their
  // place, the nuclide pairs follow, AConc and SConc disappear, eID moves to the end, and "extra"
  // is dropped. Second case: id stays first, and the fifth AConc value, 9, is ignored.
  const Case cases[] = {
      // Three nuclides; values narrowed to 32-bit floats; further elements of
      // the line's array are dropped.
      {R"j([{"eID":"BoreHoleMeasurement","vT":1600000000000,"v":{"Depth":12.5,)j"
       R"j("AConc":[0.1,20,30.25],"SConc":[1,2,3],"Q":0.5}},"extra"])j",
       R"j([{"vT":1600000000000,"v":{"Depth":12.5,"Q":0.5,"K40":0.10000000149011612,)j"
       R"j("sK40":1.0,"U238":20.0,"sU238":2.0,"Th232":30.25,"sTh232":3.0},"eID":"STABSPECTRO"}])j"},
      // A fourth brings Cs137; more are not read.
      {R"j([{"id":4,"eID":"BoreHoleMeasurement","v":{"AConc":[1,2,3,4.5,9],)j"
       R"j("SConc":[0.5,0.25,0.125,0.0625]}}])j",
       R"j([{"id":4,"v":{"K40":1.0,"sK40":0.5,"U238":2.0,"sU238":0.25,"Th232":3.0,)j"
       R"j("sTh232":0.125,"Cs137":4.5,"sCs137":0.0625},"eID":"STABSPECTRO"}])j"},
  };
  for (const Case& c : cases) EXPECT_EQ(fix(c.in), c.out);
  EXPECT_EQ(handed_, Lines{});
}

// Lines where a repair starts but cannot finish. Borehole lines with a missing or non-object v, a
// missing AConc or SConc, AConc not an array, fewer than three values, unequal lengths (4 against
// 3), a string, null or array among the values, or 1e300, which is beyond the range of a 32-bit
// float. Also JSON_external lines whose v is not an object.
TEST_F(LegacyFixerTest, RaisesForLinesTheRepairsCannotHandle) {
  for (const std::string line : {
           R"j([{"eID":"BoreHoleMeasurement"}])j",
           R"j([{"eID":"BoreHoleMeasurement","v":[1,2,3]}])j",
           R"j([{"eID":"BoreHoleMeasurement","v":{"SConc":[1,2,3]}}])j",
           R"j([{"eID":"BoreHoleMeasurement","v":{"AConc":[1,2,3]}}])j",
           R"j([{"eID":"BoreHoleMeasurement","v":{"AConc":{"0":1},"SConc":[1,2,3]}}])j",
           R"j([{"eID":"BoreHoleMeasurement","v":{"AConc":[1,2],"SConc":[1,2,3]}}])j",
           R"j([{"eID":"BoreHoleMeasurement","v":{"AConc":[1,2,3],"SConc":[1,2]}}])j",
           R"j([{"eID":"BoreHoleMeasurement","v":{"AConc":[1,2,3,4],"SConc":[1,2,3]}}])j",
           R"j([{"eID":"BoreHoleMeasurement","v":{"AConc":[1,"two",3],"SConc":[1,2,3]}}])j",
           R"j([{"eID":"BoreHoleMeasurement","v":{"AConc":[1,2,3],"SConc":[null,2,3]}}])j",
           R"j([{"eID":"BoreHoleMeasurement","v":{"AConc":[1,2,[3]],"SConc":[1,2,3]}}])j",
           R"j([{"eID":"BoreHoleMeasurement","v":{"AConc":[1,2,1e300],"SConc":[1,2,3]}}])j",
           R"j([{"eID":"JSON_external","v":[1,2]}])j",
           R"j([{"eID":"JSON_external","v":5}])j",
       }) {
    // A copy is used so that the line can be compared after the throw.
    std::string fixed = line;
    // What the line holds: bad input, reported as a line error.
    EXPECT_EQ(testing::raisedKind([&] { fixer_.parseLine(fixed, 1, parsed_); }), TErrorKind::ekBadInput) << line;
    // A raise leaves the line text as it was; no partial rewrite remains.
    EXPECT_EQ(fixed, line);
  }
  // Failed repairs hand over no description either.
  EXPECT_EQ(handed_, Lines{});
}

TEST_F(LegacyFixerTest, OldBoreholeSoftwareBringsTheStabSpectroDescription) {
  const std::string guid = kOldSoftwareGuid;
  const std::string header = R"j([{"Hostname":"probe","MSGUID":")j" + guid + R"j("}])j";
  // The header text itself is returned unchanged; its only effect is handing over the description.
  EXPECT_EQ(fix(header, 0), header);
  EXPECT_EQ(handed_, Lines{kStabSpectroDescription});

  // A measurement carrying the GUID brings it too, during its own repair.
  const std::string measurement = R"j([{"MSGUID":")j" + guid +
                                  R"j(","eID":"BoreHoleMeasurement","v":{"AConc":[1,2,3],)j"
                                  R"j("SConc":[1,2,3]}}])j";
  // The measurement is rewritten, and the GUID inside it sends the description again, so repeats
  // across lines are not suppressed.
  EXPECT_NE(fix(measurement), measurement);
  EXPECT_EQ(handed_, (Lines{kStabSpectroDescription, kStabSpectroDescription}));

  json::Document description;
  ASSERT_TRUE(json::parse(kStabSpectroDescription, description));
  // Guards the constant itself: 16 measures, counted in kStabSpectroDescription.
  EXPECT_EQ(json::require(description[0], "sensorMeasures").Size(), 16u);
}

TEST_F(LegacyFixerTest, FlattensExternalDataAndDescribesTheSensorOnce) {
  // The nested data object is merged into v after the other keys, so the order becomes a, d, b, c,
  // and the description lists the labels in that order.
  EXPECT_EQ(fix(R"j([{"eID":"JSON_external","vT":5,"v":{"a":1,"data":{"b":2,"c":"x"},"d":3}}])j"),
            R"j([{"eID":"JSON_external","vT":5,"v":{"a":1,"d":3,"b":2,"c":"x"}}])j");
  // One description, built from the flattened value names.
  EXPECT_EQ(handed_, Lines{externalDescription({"a", "d", "b", "c"})});

  // A "data" that is no object is a value like any other.
  EXPECT_EQ(fix(R"j([{"eID":"JSON_external","vT":6,"v":{"e":1,"data":2}},7])j"),
            R"j([{"eID":"JSON_external","vT":6,"v":{"e":1,"data":2}}])j");
  // Without v there is nothing to flatten or describe.
  const std::string withoutValues = R"j([{"eID":"JSON_external","vT":7}])j";
  EXPECT_EQ(fix(withoutValues), withoutValues);
  // After the first line, neither the second line with new names nor the line without values hands
  // over another description.
  EXPECT_EQ(handed_.size(), 1u);
}

TEST_F(LegacyFixerTest, EscapesExternalValueNamesInTheDescription) {
  // The names hold a quote, a backslash and a tab, each of which must be escaped for the
  // description to be valid JSON.
  fix(R"j([{"eID":"JSON_external","vT":5,"v":{"say \"hi\"":1,"back\\slash":2,"tab\there":3}}])j");
  ASSERT_EQ(handed_.size(), 1u);
  json::Document description;
  // The description must parse; the parse error message shows the offending text.
  ASSERT_TRUE(json::parse(handed_[0], description)) << handed_[0];
  Lines labels;
  for (const json::Value& quantity : json::require(description[0], "sensorMeasures").GetArray()) {
    labels.push_back(json::toText(json::require(quantity, "measureLabel")));
  }
  // Decoded labels equal the raw names, so escaping loses nothing.
  EXPECT_EQ(labels, (Lines{"say \"hi\"", "back\\slash", "tab\there"}));
}

TEST_F(LegacyFixerTest, HandsTheGpsDescriptionWhileTheProjectLacksLatitude) {
  TVeltanProject project;
  // With a project attached, the GPS description depends on what the project already contains.
  fixer_.setVeltanProject(&project);
  const std::string position = R"j([{"eID":"GPS_external","vT":5,"v":{"Lat":52.1,"Lon":5.2}}])j";
  EXPECT_EQ(fix(position), position);
  EXPECT_EQ(fix(position), position);
  // Both position lines hand it over while Lat is missing, so the check runs on every line.
  EXPECT_EQ(handed_, (Lines{kGpsDescription, kGpsDescription}));

  // The sensor alone is not enough.
  TRecordSensor* gps = project.getSensor("GPS_external", true);
  // The sensor now exists, but it has no Lat quantity yet, so the description still comes.
  fix(position);
  EXPECT_EQ(handed_.size(), 3u);

  // The true argument makes getQuantity create Lat on the sensor.
  project.getQuantity(gps, "Lat", true);
  fix(position);
  // Once Lat exists, neither a position line nor a GPS description line triggers the description.
  fix(R"j([{"eID":"GPS_external","classID":"GPS","sensorConfig":{}}])j");
  EXPECT_EQ(handed_.size(), 3u);

  // A cleared project lacks it again.
  project.clear();
  // clear removes the sensor and its Lat, so the next position line hands over the description
  // again.
  fix(position);
  EXPECT_EQ(handed_.size(), 4u);

  json::Document description;
  ASSERT_TRUE(json::parse(kGpsDescription, description));
  // Guards the constant: seven measures in kGpsDescription.
  EXPECT_EQ(json::require(description[0], "sensorMeasures").Size(), 7u);
}

TEST_F(LegacyFixerTest, ReusesTheDocumentWithoutGrowingWithoutBound) {
  std::string line = R"j([{"eID":"SPECTRO","vT":1600000000000,"v":{"Spectrum":[)j";
  // Values 0 through 99 with commas, closed by 100, give a 101-element spectrum.
  for (int i = 0; i < 100; ++i) line += std::to_string(i) + ',';
  line += "100]}}]";
  for (int i = 0; i < 5000; ++i) {
    // parseLine may rewrite its argument, so each pass gets a fresh copy.
    std::string copy = line;
    // The line numbers run from 0, so the first pass also goes through the line-0 path.
    ASSERT_TRUE(fixer_.parseLine(copy, i, parsed_));
  }
  EXPECT_LT(parsed_.GetAllocator().Capacity(), size_t{4} << 20);
}

}  // namespace
}  // namespace ostra
