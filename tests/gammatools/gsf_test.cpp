/*
 * Tests TGSF, a table whose rows are paired one-to-one with gamma spectra and which also carries
 * an output grid, a calibration in its gamma tools and a project log. Helper functions build
 * containers from synthetic spectra drawn at a gain that differs from the calibration's nominal
 * gain. The tests check that row and column operations keep the spectra, the table and the output
 * in step. They check that RedoStabilization fits the gain block by block and records it in a
 * "Stab" column and in tags. StoredContainer lays out the bytes of each stored version from
 * section writers, so that reading can be checked per version and against truncated or corrupted
 * input.
 */
#include "gammatools/gsf.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "gammatools/memory_stream.h"
#include "gammatools/section_bytes.h"
#include "gammatools/synthetic_spectra.h"
#include "util/error.h"

namespace ostra {
namespace {

using testing::Bytes;
using testing::written;
using ::testing::ElementsAre;

using Headers = std::vector<std::string>;

constexpr int32_t kChannels = 512;
// The calibration claims kNominalGain while spectra are drawn at kTrueGain, so stabilisation has a
// gap of 0.013 to find; passing tests land within 0.002 of kTrueGain.
constexpr float kNominalGain = 0.6f;
constexpr float kTrueGain = 0.587f;
// Mixture weights of the four standard spectra, in the order of the names given in setCalibration
// (K, U, Th, Cosmics).
const std::vector<double> kCoefficients = {40.0, 25.0, 30.0, 60.0};

void setCalibration(TGammaTools& tools, const std::string& detectorID = "TEST-1") {
  // The middle stabilisation parameter is the gain: after a round trip getStabPar(1) equals
  // kNominalGain. The default detector ID "TEST-1" is what the version tests expect to read back.
  tools.SetDCFdata(detectorID, {"line"}, kChannels, {0, kNominalGain, 0}, {20, 280}, {"K", "U", "Th", "Cosmics"},
                   {19040, 92238, 90232, 99001}, {1, 1, 1, 1}, testing::fourStandardSpectra(), {1, 1, 1, 1},
                   {0, 0, 0}, 0, 0.0f, 0, {0.3f, 3.0f});  // no typical count rate: the DCF JSON has none
}

// `count` noisy spectra drawn at `gain`, each of `liveTime` seconds, with
// time stamps 1, 2, 3, ...
TSpectra drawnSpectra(int count, float gain, float liveTime) {
  // One energy mixture serves every spectrum; only the last rawSpectrum argument (100, 101, ...)
  // differs between them.
  const TEnergySpectrum energy = testing::mixture(testing::fourStandardSpectra(), kCoefficients);
  TSpectra spectra;
  for (int i = 0; i < count; ++i) {
    auto spectrum = std::make_unique<TGammaSpectrum>(kChannels);
    spectrum->setSpectrum(testing::rawSpectrum(energy, kChannels, 0, gain, 0, 100 + i));
    spectrum->setLiveTime(liveTime);
    // Time stamps start at 1, so the spectrum of row r has stamp r + 1; the row tests use this to
    // tell which spectrum survived.
    spectrum->setTimeStamp(i + 1);
    spectra.push_back(std::move(spectrum));
  }
  return spectra;
}

// A container of one column "A" (values 0, 1, 2, ...) and `count` drawn
// spectra, calibrated at the nominal gain.
void fillContainer(TGSF& gsf, int count, float liveTime = 30.0f) {
  setCalibration(gsf.gammaTools());
  gsf.Initialize({"A"}, count);
  // Column A holds the row's own index, so after removals its value shows which original row now
  // sits in a given place.
  for (int r = 0; r < count; ++r) gsf.setValue(0, r, r);
  gsf.setSpectra(drawnSpectra(count, kTrueGain, liveTime));
}

Bytes serialized(const TGSF& gsf) {
  return written([&](TByteStream& s) { gsf.serializeToStream(s); });
}

void readInto(TGSF& gsf, const Bytes& bytes) {
  TMemoryStream stream(bytes);
  gsf.serializeFromStream(stream);
}

// Returns the MCA channel counts of one row, for comparing spectra between containers.
std::vector<float> channels(const TGSF& gsf, int32_t row) { return gsf.spectrum(row).MCASpectrum(); }

// --- rows and columns ------------------------------------------------------------

TEST(GSFTest, RowOperationsKeepTheSpectraInStepWithTheRows) {
  TGSF gsf;
  fillContainer(gsf, 5);
  // Rows 5 + 1 + 2 = 8; each added row must also get a spectrum.
  gsf.addRow();
  gsf.addRows(2);
  ASSERT_EQ(gsf.rows(), 8);
  ASSERT_EQ(gsf.getSpectra().count(), 8);
  EXPECT_EQ(gsf.spectrum(7).getLength(), kChannels);  // new spectra get the list's channel count

  // Removing rows 1 and 2 leaves original rows 0,3,4,5,6,7; deleting row 0 then leaves 3..7, five
  // rows, with A = 3 and stamp 4 in front.
  gsf.removeRow(1, 2);
  gsf.DeleteRow(0);
  ASSERT_EQ(gsf.rows(), 5);
  ASSERT_EQ(gsf.getSpectra().count(), 5);
  EXPECT_EQ(gsf.value(0, 0), 3.0);
  EXPECT_EQ(gsf.spectrum(0).timeStamp(), 4.0);  // the spectrum that belonged to row 3
  // Two rows from index 4 would run past the fifth and last row, so this throws and the spectra
  // count stays 5.
  EXPECT_THROW(gsf.removeRow(4, 2), OstraError);
  EXPECT_EQ(gsf.getSpectra().count(), 5);
}

TEST(GSFTest, SetSpectraTakesTheChannelCountOfTheFirstAndRefusesNone) {
  TGSF gsf;
  TSpectra spectra;
  spectra.push_back(std::make_unique<TGammaSpectrum>(256));
  // The list's channel count follows the first spectrum (256 here), and an empty list is refused
  // with OstraError.
  gsf.setSpectra(std::move(spectra));
  EXPECT_EQ(gsf.getSpectra().mcaChannels(), 256);
  EXPECT_THROW(gsf.setSpectra({}), OstraError);
}

TEST(GSFTest, OutputGridHasTheHeadersFollowedByTheFitResultHeadersAndNoRows) {
  TGSF gsf;
  fillContainer(gsf, 2);
  // The table's own headers come first, then twelve fit-result columns: four element values, their
  // "S " counterparts, count rate, its "S Cts", Chi2 and Stab, 13 in all.
  const Headers expected = {"A",     "40-K",      "238-U", "232-Th", "Cosmics", "S 40-K", "S 238-U",
                            "S 232-Th", "S Cosmics", "Countrate", "S Cts", "Chi2",    "Stab"};
  EXPECT_EQ(gsf.getheadersIncludingFitResults(), expected);
  gsf.InitializeOutputGrid();
  EXPECT_EQ(gsf.getOutput().getHeaders(), expected);
  EXPECT_EQ(gsf.getOutput().cols(), static_cast<int32_t>(expected.size()));
  EXPECT_EQ(gsf.getOutput().rows(), 0);
}

TEST(GSFTest, AddColGoesIntoAnInitialisedOutputAfterTheParameterColumns) {
  TGSF gsf;
  fillContainer(gsf, 2);
  // addCol returns the new column's index in the table; before InitializeOutputGrid the output
  // stays at zero columns.
  EXPECT_EQ(gsf.addCol("B"), 1);  // output not initialised: only the table changes
  EXPECT_EQ(gsf.getOutput().cols(), 0);

  gsf.InitializeOutputGrid();
  EXPECT_EQ(gsf.addCol("C"), 2);
  EXPECT_THAT(gsf.getHeaders(), ElementsAre("A", "B", "C"));
  // A new table column is filled with -1 for every existing row.
  EXPECT_THAT(gsf.data()[2], ElementsAre(-1.0, -1.0));
  const Headers& output = gsf.getOutput().getHeaders();
  // The output had A, B and twelve fit columns (14); C makes 15, inserted after the parameter
  // columns and before "40-K".
  ASSERT_EQ(output.size(), 15u);
  EXPECT_EQ(output[1], "B");
  EXPECT_EQ(output[2], "C");
  EXPECT_EQ(output[3], "40-K");
}

TEST(GSFTest, AddColOfAnExistingHeaderChangesNothing) {
  TGSF gsf;
  fillContainer(gsf, 2);
  gsf.InitializeOutputGrid();
  const Headers output = gsf.getOutput().getHeaders();
  // "a" exists in the table; "stab" only among the output's fit results.
  for (const std::string header : {"a", "stab"}) {
    try {
      gsf.addCol(header);
      ADD_FAILURE() << header;
    } catch (const OstraError& e) {
      EXPECT_EQ(std::string(e.what()), "A column with name " + header + " already exists");
    }
    EXPECT_EQ(gsf.cols(), 1);
    EXPECT_EQ(gsf.getHeaders().size(), 1u);
    EXPECT_EQ(gsf.getOutput().getHeaders(), output);
    EXPECT_EQ(gsf.getOutput().cols(), static_cast<int32_t>(output.size()));
  }
}

// --- stabilisation -------------------------------------------------------------

// What a run of RedoStabilization reported: the fits of each block (counted
// between two progress reports) and the percentages.
struct StabilizationTrace {
  std::vector<int> fitsPerBlock;
  std::vector<int32_t> percentages;
  float lastQuality = 0;
};

// Counts fits through the stabilisation update callback and closes a block at each progress
// report, so fitsPerBlock[b] is the number of fits made for block b; lastQuality keeps rmsq of the
// latest fit.
StabilizationTrace redo(TGSF& gsf, int32_t stabCounts, float Chi2, float minElapsedLifetime) {
  StabilizationTrace trace;
  int fits = 0;
  gsf.gammaTools().setNotifyStabUpdate([&](TEnergySpectrum&, float, TFitresults& results) {
    ++fits;
    trace.lastQuality = results.rmsq;
  });
  gsf.setProgress([&](int32_t percentage, const std::string& note) {
    EXPECT_EQ(note, "");
    trace.percentages.push_back(percentage);
    trace.fitsPerBlock.push_back(fits);
    fits = 0;
  });
  // The trailing argument is passed as false throughout; the progress note is expected to be
  // empty.
  gsf.RedoStabilization(stabCounts, 50, Chi2, minElapsedLifetime, false);
  return trace;
}

TEST(GSFTest, RedoStabilizationFindsTheGainBlockByBlockAndStoresItInStab) {
  TGSF gsf;
  fillContainer(gsf, 10);
  // Ten 30 s spectra with a 60 s minimum give five blocks of two, hence progress 20, 40, ..., 100.
  const StabilizationTrace trace = redo(gsf, 1000, 3.0f, 60.0f);  // two spectra of 30 s per block

  EXPECT_THAT(trace.percentages, ElementsAre(20, 40, 60, 80, 100));
  ASSERT_EQ(trace.fitsPerBlock.size(), 5u);
  EXPECT_GT(trace.fitsPerBlock[0], 271);  // the first block searches the whole interval
  // Only the first block must exceed 271 fits; each later block must stay under 50.
  for (size_t b = 1; b < 5; ++b) EXPECT_LT(trace.fitsPerBlock[b], 50) << b;

  // RedoStabilization appends a "Stab" column (index 1) holding each row's found gain, and leaves
  // rows untagged on success.
  EXPECT_THAT(gsf.getHeaders(), ElementsAre("A", "Stab"));
  for (int32_t r = 0; r < 10; ++r) {
    EXPECT_TRUE(gsf.spectrum(r).stabValid()) << r;
    EXPECT_NEAR(gsf.spectrum(r).a1(), kTrueGain, 0.002f) << r;
    EXPECT_EQ(gsf.value(1, r), gsf.spectrum(r).a1()) << r;
    EXPECT_EQ(gsf.tags()[r].tagged, 0) << r;
  }
  // Rows 0 and 1 form one block, so they share exactly the same gain.
  EXPECT_EQ(gsf.spectrum(0).a1(), gsf.spectrum(1).a1());  // one gain per block
}

TEST(GSFTest, CountsDecideTheBlocksWhenTheLiveTimeIsShort) {
  TGSF gsf;
  fillContainer(gsf, 3);
  const float perSpectrum = gsf.spectrum(0).getTC(50, 511);
  // A block closes once its counts reach 1.5 spectra's worth: one spectrum gives 1.0, two give
  // 2.0, so the first block holds two of three rows (66 %, truncated) and the last spectrum forms
  // the final block.
  const StabilizationTrace trace = redo(gsf, static_cast<int32_t>(perSpectrum * 1.5f), 3.0f, 0.0f);
  EXPECT_THAT(trace.percentages, ElementsAre(66, 100));
}

TEST(GSFTest, FailedBlocksAreTaggedKeepTheLastGainAndSearchFully) {
  // A quality limit of 0 fails every block.
  TGSF gsf;
  fillContainer(gsf, 4);
  // Four 30 s spectra with a 60 s minimum give two blocks.
  const StabilizationTrace trace = redo(gsf, 1000, 0.0f, 60.0f);
  ASSERT_EQ(trace.fitsPerBlock.size(), 2u);
  EXPECT_GT(trace.fitsPerBlock[1], 271);  // after a failure the next block searches fully
  for (int32_t r = 0; r < 4; ++r) {
    EXPECT_FALSE(gsf.spectrum(r).stabValid()) << r;
    // Failed blocks keep the nominal gain, write it into Stab and are tagged 255 with reason
    // kStabilizationFailed.
    EXPECT_EQ(gsf.spectrum(r).a1(), kNominalGain) << r;
    EXPECT_EQ(gsf.value(1, r), static_cast<double>(kNominalGain)) << r;
    EXPECT_EQ(gsf.tags()[r].tagged, 255) << r;
    EXPECT_EQ(gsf.tags()[r].reason, TGSF::kStabilizationFailed) << r;
  }
}

TEST(GSFTest, ABlockWhoseQualityEqualsTheLimitFails) {
  TGSF probe;
  fillContainer(probe, 2);
  // The probe measures the quality a fit of this data reaches; the second run uses it as the
  // limit, relying on the identically filled container reaching the same quality.
  const float quality = redo(probe, 1000, 3.0f, 60.0f).lastQuality;
  ASSERT_GT(quality, 0.0f);

  TGSF gsf;
  fillContainer(gsf, 2);
  redo(gsf, 1000, quality, 60.0f);
  // Quality equal to the limit counts as failure, so the comparison is strict.
  EXPECT_FALSE(gsf.spectrum(0).stabValid());
  EXPECT_EQ(gsf.tags()[1].reason, TGSF::kStabilizationFailed);
  EXPECT_EQ(gsf.spectrum(1).a1(), kNominalGain);
}

// One absurd spectrum (1e20 counts in every channel, against standard
// spectra of at most a few hundred counts per bin) in block 2 of four makes
// the weighted fit's normal matrix round to singular.
void makeBlockAbsurd(TGSF& gsf) {
  // With eight 30 s spectra and 60 s blocks, row 4 falls in the block of rows 4 and 5.
  gsf.spectrum(4).setSpectrum(std::vector<float>(kChannels, 1e20f));
}

TEST(GSFTest, ABlockWhoseFitFailsIsTaggedKeepsTheLastGainAndIsReportedOnce) {
  TGSF gsf;
  fillContainer(gsf, 8);
  makeBlockAbsurd(gsf);
  struct Failure {
    int32_t first;
    int32_t last;
    std::string reason;
  };
  std::vector<Failure> failures;
  // The notifier receives the first and last row of a block whose fit failed, and the failure's
  // reason text.
  gsf.setFitFailureNotifier([&failures](int32_t first, int32_t last, const std::string& reason) {
    failures.push_back({first, last, reason});
  });
  const StabilizationTrace trace = redo(gsf, 1000, 3.0f, 60.0f);

  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].first, 4);
  EXPECT_EQ(failures[0].last, 5);
  EXPECT_THAT(failures[0].reason, ::testing::HasSubstr("singular"));
  // The failed block still reports progress, so four reports for four blocks.
  EXPECT_THAT(trace.percentages, ElementsAre(25, 50, 75, 100));
  EXPECT_GT(trace.fitsPerBlock[3], 271);  // after a failure the next block searches fully
  EXPECT_THAT(gsf.getHeaders(), ElementsAre("A", "Stab"));
  for (int32_t r = 0; r < 8; ++r) {
    const bool failed = r == 4 || r == 5;
    EXPECT_EQ(gsf.spectrum(r).stabValid(), !failed) << r;
    EXPECT_EQ(gsf.tags()[r].reason, failed ? TGSF::kStabilizationFailed : 0) << r;
    EXPECT_EQ(gsf.value(1, r), gsf.spectrum(r).a1()) << r;
    if (!failed) {
      EXPECT_NEAR(gsf.spectrum(r).a1(), kTrueGain, 0.002f) << r;
    }
  }
  // Failed rows carry the gain of the row before the block rather than the nominal one.
  EXPECT_EQ(gsf.spectrum(4).a1(), gsf.spectrum(3).a1());  // the gain carried before the block
}

// Other errors raised during the search end the re-stabilisation.
TEST(GSFTest, OnlyAFitFailureIsTakenForARejectedBlock) {
  TGSF gsf;
  fillContainer(gsf, 2);
  // A bad_alloc from inside the search propagates unchanged out of RedoStabilization.
  gsf.gammaTools().setNotifyStabUpdate([](TEnergySpectrum&, float, TFitresults&) { throw std::bad_alloc(); });
  EXPECT_THROW(gsf.RedoStabilization(1000, 50, 3.0f, 60.0f, false), std::bad_alloc);
  gsf.gammaTools().setNotifyStabUpdate([](TEnergySpectrum&, float, TFitresults&) {
    // An OstraError of another kind also propagates, and neither run adds the Stab column.
    throw OstraError("misuse", TErrorKind::ekInternalFault);
  });
  EXPECT_THROW(gsf.RedoStabilization(1000, 50, 3.0f, 60.0f, false), OstraError);
  EXPECT_THAT(gsf.getHeaders(), ElementsAre("A"));
}

TEST(GSFTest, StabilizationRefusesRowsWithoutSpectra) {
  TGSF gsf;
  setCalibration(gsf.gammaTools());
  // Three rows but no spectra: both stabilisation and storing a1 must throw and add no column.
  gsf.Initialize({"A"}, 3);
  EXPECT_THROW(gsf.RedoStabilization(1000, 50, 3.0f, 60.0f, false), OstraError);
  EXPECT_THROW(gsf.StoreA1InMPA(), OstraError);
  EXPECT_EQ(gsf.cols(), 1);
}

TEST(GSFTest, AnEmptyContainerGetsAnEmptyStabColumn) {
  TGSF gsf;
  // With no rows, no spectra and no calibration the call succeeds and still appends the Stab
  // column.
  gsf.RedoStabilization(10000, 50, 3.0f, 60.0f, false);
  EXPECT_THAT(gsf.getHeaders(), ElementsAre("Stab"));
  EXPECT_EQ(gsf.rows(), 0);
}

// --- file format -----------------------------------------------------------------

TEST(GSFTest, WritesTheCurrentLayoutAndReadsItBack) {
  TGSF gsf;
  fillContainer(gsf, 3);
  // Valid flags read back as 255 per row; Tag(2, 4) gives row 2 reason 4.
  gsf.SetAllValid(true);
  gsf.Tag(2, 4);
  gsf.InitializeOutputGrid();
  gsf.log(1, "Made by a test");
  const Bytes bytes = serialized(gsf);

  // Container fields right after the table section: version, two flags and
  // the zeroed backgrounds.
  const size_t tableBytes = written([&](TByteStream& s) { gsf.TMPA::serializeToStream(s); }).size();
  TMemoryStream stream(bytes);
  stream.seek(static_cast<int64_t>(tableBytes));
  // The current layout version; both flags are 0 for a container that was not read with them set.
  EXPECT_EQ(stream.readInt32(), 1242);
  EXPECT_EQ(stream.readInt32(), 0);
  EXPECT_EQ(stream.readInt32(), 0);
  // Three backgrounds of 300 floats each, 900 in all, written as zeros here.
  std::vector<float> backgrounds(900);
  stream.readFloats(backgrounds.data(), backgrounds.size());
  EXPECT_EQ(backgrounds, std::vector<float>(900, 0.0f));

  TGSF back;
  readInto(back, bytes);
  EXPECT_EQ(back.getHeaders(), gsf.getHeaders());
  EXPECT_EQ(back.data(), gsf.data());
  EXPECT_EQ(back.tags()[2].reason, 4);
  EXPECT_EQ(back.tags()[1].valid, 255);
  ASSERT_EQ(back.getSpectra().count(), 3);
  for (int32_t r = 0; r < 3; ++r) {
    EXPECT_EQ(channels(back, r), channels(gsf, r)) << r;
    EXPECT_EQ(back.spectrum(r).liveTime(), 30.0f);
    EXPECT_EQ(back.spectrum(r).timeStamp(), r + 1.0);
  }
  EXPECT_EQ(back.getOutput().getHeaders(), gsf.getOutput().getHeaders());
  EXPECT_EQ(back.gammaTools().detectorID(), "TEST-1");
  EXPECT_EQ(back.gammaTools().getStabPar(1), kNominalGain);
  EXPECT_EQ(back.gammaTools().getNoOfSS(), 4);
  ASSERT_EQ(back.projectLog().eventCount(), 1);
  EXPECT_EQ(back.projectLog().record(0)._eventID, 1);
  EXPECT_TRUE(back.getOutputEXdescriptors().empty());
  EXPECT_FALSE(back.asPPM());
  EXPECT_FALSE(back.asOxides());
  // A read container must serialise to exactly the bytes it was read from.
  EXPECT_EQ(serialized(back), bytes);
}

// The parts of a stored container, each written by its own section writer.
struct StoredContainer {
  explicit StoredContainer(int32_t channels = kChannels) {
    // A column named "Total Cosmics" is in the table so the version files match the cosmics-repair
    // lookups tested below.
    table.Initialize({"Total Cosmics", "X"}, 2);
    table.data() = {{1.5, 2.5}, {3.0, 4.0}};
    table.SetAllValid(true);
    spectra.setMCAchannels(channels);
    spectra.AddSpectra(2);
    // Constant counts (7 and 9) make each spectrum recognisable after reading.
    spectra.Spectrum(0).setSpectrum(TMCASpectrum(channels, 7.0f));
    spectra.Spectrum(1).setSpectrum(TMCASpectrum(channels, 9.0f));
    output.Initialize({"Out"}, 1);
    log.Log(0, "Imported");
    extra.Initialize({"E"}, 1);
    extra.setValue(0, 0, 42.0);
    setCalibration(calibration);
  }

  // A distinct non-zero value per background and bin, e.g. background 1, bin 0 is 1001, so a bin
  // left unread (0) cannot pass for a stored one.
  static float background(int which, size_t bin) { return static_cast<float>(1000 * which + bin + 1); }

  // Bytes as a writer of `version` laid them out. Versions 1235 to 1241
  // carry the calibration after the output table: in its binary part only,
  // so that extra tables may follow, or, with fullEarlyCalibration, the
  // whole section, which runs to the end.
  Bytes bytes(int32_t version) const {
    // Order: table, version, one flag before 1240 and two from 1240, then backgrounds of 75 bins
    // before 1238 and 300 from 1238, one background before 1237 and three from 1237. Version 1237
    // thus writes 3 × 75 floats, then spectra and output, the log from 1239, and the extra tables
    // titled "Fit" from 1236.
    TMemoryStream s;
    table.serializeToStream(s);
    s.writeInt32(version);
    // Flags are written as -1, all bits set, which reads as true.
    s.writeInt32(-1);
    if (version >= 1240) s.writeInt32(-1);
    const size_t bins = version >= 1238 ? 300 : 75;
    for (int which = 0; which < (version >= 1237 ? 3 : 1); ++which) {
      for (size_t j = 0; j < bins; ++j) s.writeFloat(background(which, j));
    }
    spectra.serializeToStream(s);
    output.serializeToStream(s);
    if (version >= 1239) log.serializetoStream(s);
    if (version >= 1235 && version <= 1241) {
      if (fullEarlyCalibration) {
        calibration.serializeToStream(s);
        return s.bytes();
      }
      s.writeBytes(binaryCalibration());
    }
    if (version >= 1236) {
      s.writeTruncatedUtf16("Fit\r\n");
      extra.serializeToStream(s);
    }
    // From 1242 the full calibration comes last, after the extra tables.
    if (version >= 1242) calibration.serializeToStream(s);
    return s.bytes();
  }

  std::string binaryCalibration() const {
    const Bytes full = written([&](TByteStream& s) { calibration.serializeToStream(s); });
    const std::string text(full.begin(), full.end());
    // Cuts the serialised calibration at the marker text; if the marker is absent, find gives npos
    // and the whole text is kept.
    return text.substr(0, text.find("JSON STARTS HERE"));
  }

  TMPA table;
  TGammaSpectra spectra;
  TMPA output;
  TProjectLog log;
  TMPA extra;
  TGammaTools calibration;
  bool fullEarlyCalibration = false;
};

struct VersionCase {
  int32_t version;
  size_t backgroundBins;  // of the background spectrum
  // Bins stored in the cosmic and carrier backgrounds; 0 where the version writes only one
  // background.
  size_t otherBackgroundBins;
  bool oxides;
  int logEvents;
  const char* detectorID;
  size_t extraTables;

  friend void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.version; }
};

class GSFVersionTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(GSFVersionTest, ReadsTheLayoutOfEveryVersion) {
  const VersionCase& c = GetParam();
  TGSF gsf;
  readInto(gsf, StoredContainer().bytes(c.version));

  EXPECT_THAT(gsf.getHeaders(), ElementsAre("Total Cosmics", "X"));
  EXPECT_EQ(gsf.value(0, 1), 2.5);
  // The -1 flag reads as PPM in every version; the oxides flag exists only from 1240.
  EXPECT_TRUE(gsf.asPPM());
  EXPECT_EQ(gsf.asOxides(), c.oxides);
  // The stored cosmic background comes back scaled by the factor passed, here 2.
  const TEnergySpectrum cosmic = gsf.getCosmicBG(2.0f);
  for (size_t j = 0; j < 300; ++j) {
    EXPECT_EQ(gsf.getBGSpectrum()[j], j < c.backgroundBins ? StoredContainer::background(0, j) : 0.0f) << j;
    const bool stored = j < c.otherBackgroundBins;
    EXPECT_EQ(cosmic[j], stored ? 2 * StoredContainer::background(1, j) : 0.0f) << j;
    EXPECT_EQ(gsf.getCarrierBG()[j], stored ? StoredContainer::background(2, j) : 0.0f) << j;
  }
  ASSERT_EQ(gsf.getSpectra().count(), 2);
  EXPECT_EQ(channels(gsf, 1)[0], 9.0f);
  EXPECT_THAT(gsf.getOutput().getHeaders(), ElementsAre("Out"));
  EXPECT_EQ(gsf.projectLog().eventCount(), c.logEvents);
  // Version 1234 stores no calibration, so the detector ID stays empty.
  EXPECT_EQ(gsf.gammaTools().detectorID(), c.detectorID);
  ASSERT_EQ(gsf.getOutputEXdescriptors().size(), c.extraTables);
  if (c.extraTables > 0) {
    EXPECT_EQ(gsf.getOutputEXdescriptors()[0], "Fit");
    EXPECT_EQ(gsf.getOutputEX(0)->value(0, 0), 42.0);
  }
  // Indexes outside the extra tables give nullptr rather than throwing.
  EXPECT_EQ(gsf.getOutputEX(-1), nullptr);
  EXPECT_EQ(gsf.getOutputEX(1), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, GSFVersionTest,
    ::testing::Values(VersionCase{1234, 75, 0, false, 0, "", 0}, VersionCase{1235, 75, 0, false, 0, "TEST-1", 0},
                      VersionCase{1236, 75, 0, false, 0, "TEST-1", 1}, VersionCase{1237, 75, 75, false, 0, "TEST-1", 1},
                      VersionCase{1238, 300, 300, false, 0, "TEST-1", 1},
                      VersionCase{1239, 300, 300, false, 1, "TEST-1", 1},
                      VersionCase{1240, 300, 300, true, 1, "TEST-1", 1},
                      VersionCase{1241, 300, 300, true, 1, "TEST-1", 1},
                      VersionCase{1242, 300, 300, true, 1, "TEST-1", 1}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return std::to_string(info.param.version); });

TEST(GSFTest, AContainerWithExtraTablesIsWrittenAsItWasRead) {
  const Bytes bytes = StoredContainer().bytes(1242);
  TGSF gsf;
  readInto(gsf, bytes);
  EXPECT_EQ(serialized(gsf), bytes);

  // A new column of an initialised output goes to the end of every extra table.
  gsf.InitializeOutputGrid();
  // With an initialised output, the new column is appended to every extra table too.
  gsf.addCol("New");
  EXPECT_THAT(gsf.getOutputEX(0)->getHeaders(), ElementsAre("E", "New"));
}

TEST(GSFTest, AnEarlyCalibrationThatEndsTheStreamEndsReading) {
  StoredContainer stored;
  stored.fullEarlyCalibration = true;
  TGSF gsf;
  // The full calibration in a 1241 file runs to the end of the stream, so reading stops there with
  // no extra tables.
  readInto(gsf, stored.bytes(1241));
  EXPECT_EQ(gsf.gammaTools().detectorID(), "TEST-1");
  EXPECT_TRUE(gsf.getOutputEXdescriptors().empty());
}

TEST(GSFTest, ConcentrationsInPPMAreStoredAsAllBitsSet) {
  Bytes bytes = StoredContainer().bytes(1242);
  TGSF gsf;
  readInto(gsf, bytes);
  const Bytes again = serialized(gsf);
  // Offset of the two flags: table section plus the 4-byte version; both must be written as all
  // bits set.
  const size_t flags = written([&](TByteStream& s) { gsf.TMPA::serializeToStream(s); }).size() + 4;
  EXPECT_EQ(Bytes(again.begin() + flags, again.begin() + flags + 8), Bytes(8, 0xFF));
}

struct CosmicsCase {
  const char* name;
  int32_t version;
  const char* detectorID;
  Headers headers;
  bool repaired;

  friend void PrintTo(const CosmicsCase& c, std::ostream* os) { *os << c.name; }
};

class GSFCosmicsTest : public ::testing::TestWithParam<CosmicsCase> {};

TEST_P(GSFCosmicsTest, OldHalvorskFilesTakeTheirCosmicsFromChannel255) {
  const CosmicsCase& c = GetParam();
  StoredContainer stored;
  setCalibration(stored.calibration, c.detectorID);
  stored.table.Initialize(c.headers, 2);
  // Channel 255 of spectrum 0 is given a distinct 17 so the repaired value can be told from the
  // other channels.
  stored.spectra.Spectrum(0).setSpectrum([] {
    TMCASpectrum channels(kChannels, 1.0f);
    channels[255] = 17.0f;
    return channels;
  }());
  TGSF gsf;
  readInto(gsf, stored.bytes(c.version));
  // The cosmics column is the last header of each case.
  const int32_t column = static_cast<int32_t>(c.headers.size()) - 1;
  if (c.repaired) {
    // The repaired column takes each row's channel 255: 17 from spectrum 0, 9 from the constant
    // spectrum 1.
    EXPECT_EQ(gsf.value(column, 0), 17.0);
    EXPECT_EQ(gsf.value(column, 1), 9.0);
    ASSERT_EQ(gsf.projectLog().eventCount(), 2);
    EXPECT_EQ(gsf.projectLog().record(1)._event, "Just fixed cosmics on a Halvorsk data project file");
    // The repair appends a second log event with ID 0 after the stored "Imported" event.
    EXPECT_EQ(gsf.projectLog().record(1)._eventID, 0);
  } else {
    EXPECT_EQ(gsf.value(column, 0), stored.table.value(column, 0));
    EXPECT_EQ(gsf.projectLog().eventCount(), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GSFCosmicsTest,
    ::testing::Values(CosmicsCase{"repaired", 1240, "KVR508", {"X", "total COSMICS"}, true},
                      CosmicsCase{"newerFile", 1241, "KVR508", {"X", "total COSMICS"}, false},
                      CosmicsCase{"otherDetector", 1240, "KVR5080", {"X", "total COSMICS"}, false},
                      CosmicsCase{"noCosmicsColumn", 1240, "KVR508", {"X", "Total"}, false}),
    [](const ::testing::TestParamInfo<CosmicsCase>& info) { return std::string(info.param.name); });

// --- hostile input -----------------------------------------------------------------

// Reading must end in the stream's or a section's error, never in a crash or
// an allocation the bytes cannot back.
void expectReadFailsCleanlyOrSucceeds(const Bytes& bytes) {
  TGSF gsf;
  try {
    // Only OstraError is swallowed; any other exception or a crash fails the calling test.
    readInto(gsf, bytes);
  } catch (const OstraError&) {
  }
}

TEST(GSFTest, EveryTruncatedFileFailsWithAReadError) {
  // Four channels keep the stored bytes small, so the loops over every byte stay short.
  StoredContainer stored(4);
  const Bytes bytes = stored.bytes(1242);
  const size_t calibrationStart = bytes.size() - written([&](TByteStream& s) {
                                                   stored.calibration.serializeToStream(s);
                                                 }).size();
  // Every prefix that ends before the final calibration section must throw; prefixes ending inside
  // that section are not checked.
  for (size_t size = 0; size < calibrationStart; ++size) {
    TGSF gsf;
    EXPECT_THROW(readInto(gsf, Bytes(bytes.begin(), bytes.begin() + size)), OstraError) << size;
  }
  TGSF gsf;
  Bytes noVersion = stored.bytes(1242);
  // Cutting right after the table leaves no version field, which has its own error message.
  noVersion.resize(written([&](TByteStream& s) { stored.table.serializeToStream(s); }).size());
  try {
    readInto(gsf, noVersion);
    ADD_FAILURE();
  } catch (const OstraError& e) {
    EXPECT_STREQ(e.what(), "cannot read objectversion in Unit_GSF");
  }
}

TEST(GSFTest, CorruptCountsAndLengthsNeverCrash) {
  StoredContainer stored(4);
  // A tiny calibration with empty lists shortens the bytes this test walks through.
  stored.calibration.SetDCFdata("TINY", {}, 4, {0, 1, 0}, {0, 3}, {}, {}, {}, {}, {}, {0, 0, 0}, 0, 0.0f, 0, {});
  const Bytes bytes = stored.bytes(1242);
  // Backgrounds start after the table, the 4-byte version and the two 4-byte flags.
  const size_t backgrounds = written([&](TByteStream& s) { stored.table.serializeToStream(s); }).size() + 12;
  // Every byte but those of the backgrounds, which hold no count, set to
  // values that make counts, lengths and versions huge, negative or odd.
  for (size_t at = 0; at < bytes.size(); at = at + 1 == backgrounds ? backgrounds + 3600 : at + 1) {
    for (uint8_t value : {0x00, 0x7F, 0x80, 0xFF}) {
      Bytes corrupt = bytes;
      corrupt[at] = value;
      expectReadFailsCleanlyOrSucceeds(corrupt);
    }
  }
}

}  // namespace
}  // namespace ostra
