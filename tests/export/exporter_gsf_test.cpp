/*
 * Checks the GSF exporter. It takes the detector calibration from the project's DCF strings and
 * writes one row per measurement that holds the required spectrum. Each spectrum is rebinned onto
 * the calibration's 512 channels, and the gain is re-stabilised block by block into an added Stab
 * column. The Survey fixture builds spectrometer and GPS quantities and stores the calibration
 * enciphered, as the data files carry it. Its exporter() sets the required and exported quantities
 * as the dispatch does. Exported files are read back through TGSF to check headers, rows, spectra,
 * gains, tags and error messages.
 */
#include "export/exporter_gsf.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "export/export_test_support.h"
#include "export/progress_probe.h"
#include "gammatools/file_stream.h"
#include "gammatools/gsf.h"
#include "gammatools/synthetic_spectra.h"
#include "gammatools/text_cipher.h"

namespace ostra {
namespace {

using testing_support::ExportResult;
using testing_support::runExport;
using testing_support::TempDir;
using testing_support::TestProject;
using ::testing::ElementsAre;
using ::testing::FloatEq;

// The calibration's gain, while the spectra are drawn at kTrueGain. The stabilisation therefore
// has a real shift to find, and the Stab column should land near 0.587 rather than 0.6.
constexpr float kNominalGain = 0.6f;  // of the calibration, on its 512 channels
constexpr float kTrueGain = 0.587f;   // of the spectra, on 512 channels

// Builds a 512-channel calibration with the four standard spectra and serialises it to JSON; only
// the detector ID varies between tests.
std::string calibrationJson(const std::string& detectorID = "DET-7") {
  TGammaTools tools;
  tools.SetDCFdata(detectorID, {"made for a test"}, 512, {0, kNominalGain, 0}, {20, 280},
                   {"K", "U", "Th", "Cosmics"}, {19040, 92238, 90232, 99001}, {1, 1, 1, 1},
                   ostra::testing::fourStandardSpectra(), {1, 1, 1, 1}, {0, 0, 0}, 0, 0.0f, 0, {0.3f, 3.0f});
  return tools.writeDcfJson();
}

// Channels of a spectrum drawn at the true gain (on the 512-channel scale)
// over `channels` channels.
std::vector<float> drawnChannels(int channels, unsigned seed) {
  const TEnergySpectrum energy =
      ostra::testing::mixture(ostra::testing::fourStandardSpectra(), {40.0, 25.0, 30.0, 60.0});
  // The gain is scaled by 512 / channels so that any channel count covers the same energy range;
  // for example, 1024 channels get 0.587 * 512 / 1024 = 0.2935 per channel.
  return ostra::testing::rawSpectrum(energy, channels, 0, kTrueGain * 512 / channels, 0, seed);
}

// A survey whose spectrometer records "Spectrum" and "Livetime", with a GPS
// latitude, and the calibration as the data files carry it (enciphered).
struct Survey : TestProject {
  // By default there is one calibration string, enciphered once with kStartKey as in the data
  // files; tests pass other lists to check how they are rejected.
  explicit Survey(const std::vector<std::string>& dcfStrings = {encryptText(calibrationJson(), kStartKey)}) {
    spectrum = addQuantity(spectrometer, "Spectrum", "cnts", 1.0f);
    livetime = addQuantity(spectrometer, "Livetime", "s", 0.001f);
    lat = addQuantity(gps, "Lat", "deg", 1e-6f);
    for (const std::string& text : dcfStrings) project.addDCFString(text, false);
  }

  // A spectrum measurement of 30 s (none without `liveTime`).
  TRecordMeasurement& addSpectrum(TDateTime timestamp, const std::vector<float>& channels, double latitude,
                                  bool liveTime = true) {
    // Livetime is stored raw and Lat synced; a measurement without live time reads 0 in the
    // Livetime column and in its spectrum.
    TRecordMeasurement& m = addMeasurement(timestamp);
    addArray(m, spectrum, channels, raw);
    if (liveTime) addValue(m, livetime, 30.0, raw);
    addValue(m, lat, latitude, synced);
    return m;
  }

  // The exporter as the export dispatch sets it up.
  TExporterGSF& exporter() {
    // Each call makes a new exporter. Spectrum is required, and the three quantities are exported
    // in this order, which fixes the columns after Spectrum No and Timestamp.
    gsf = std::make_unique<TExporterGSF>(project);
    gsf->requiredQuantities() = {spectrum};
    gsf->exportedQuantities() = {spectrum, livetime, lat};
    return *gsf;
  }

  TRecordQuantity* spectrum;
  TRecordQuantity* livetime;
  TRecordQuantity* lat;
  std::unique_ptr<TExporterGSF> gsf;
};

// Runs the export into `path` and reads the file back.
std::unique_ptr<TGSF> exportAndRead(TExporterGSF& exporter, const std::string& path) {
  // Expects a clean, terminated export, then deserialises the whole file and checks that reading
  // consumed every byte of it.
  const ExportResult run = runExport(exporter, path);
  EXPECT_TRUE(run.errors.empty()) << run.errors.front();
  EXPECT_TRUE(run.terminated);
  auto gsf = std::make_unique<TGSF>();
  TFileStream file(path, TFileStreamMode::fmOpenRead);
  gsf->serializeFromStream(file);
  EXPECT_EQ(file.position(), file.size());
  return gsf;
}

// Only plain JSON, or JSON enciphered exactly once, yields a calibration. Text enciphered twice,
// an array, non-JSON text, JSON without the detector and the empty string all give null.
TEST(ExporterGSF, CalibrationFromPlainOrOnceEncipheredJsonOnly) {
  const std::string json = calibrationJson("DET-1");
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
  };
  const Case cases[] = {
      {"plain", json, true},
      {"enciphered once", encryptText(json, kStartKey), true},
      {"enciphered twice", encryptText(encryptText(json, kStartKey), kStartKey), false},
      {"wrapped in an array", "[" + json + "]", false},
      {"no JSON", "not a calibration", false},
      {"JSON without detector", R"({"FMCAChannels":512,"FDetectorType":0,"FToolDiameter":0})", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    const std::unique_ptr<TGammaTools> tools = TRunResults::calibrationFromText(c.text);
    EXPECT_EQ(tools != nullptr, c.accepted) << c.name;
    if (tools) {
      EXPECT_EQ(tools->detectorID(), "DET-1") << c.name;
    }
  }
}

// With no DCF strings the export fails with one message. An invalid string makes it fail even when
// a valid calibration follows. In both cases no file is created.
TEST(ExporterGSF, WithoutAUsableCalibrationNothingIsWritten) {
  struct Case {
    std::vector<std::string> dcfStrings;
    const char* message;
  };
  const Case cases[] = {
      {{}, "No DCF data found, unable to export to GSF."},
      {{"[" + calibrationJson() + "]", calibrationJson()},
       "The imported DCF calibration data is invalid. Export to GSF has failed."},
  };
  for (const Case& c : cases) {
    Survey s(c.dcfStrings);
    s.addSpectrum(1.0, drawnChannels(512, 1), 52.0);
    TempDir dir;
    const ExportResult run = runExport(s.exporter(), dir.file("out.gsf"));
    EXPECT_THAT(run.errors, ElementsAre(c.message));
    EXPECT_TRUE(run.terminated);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.gsf")));
  }
}

// Spectra of 1024, 256 and 512 channels are exported; the measurement at 45000.3 has no spectrum
// and gets no row.
TEST(ExporterGSF, OneRowPerSpectrumMeasurementWithIndexTimeValuesAndGain) {
  Survey s;
  const std::vector<float> wide = drawnChannels(1024, 1);
  const std::vector<float> narrow = drawnChannels(256, 2);
  s.addSpectrum(45000.25, wide, 52.1);
  TestProject::addValue(s.addMeasurement(45000.3), s.lat, 52.15, s.synced);  // no spectrum: no row
  s.addSpectrum(45000.5, narrow, 52.2);
  s.addSpectrum(45000.75, drawnChannels(512, 3), 52.3, false);
  TempDir dir;
  const std::unique_ptr<TGSF> gsf = exportAndRead(s.exporter(), dir.file("out.gsf"));

  EXPECT_THAT(gsf->getHeaders(), ElementsAre("Spectrum No", "Timestamp", "Spectrum", "Livetime", "Lat", "Stab"));
  ASSERT_EQ(gsf->rows(), 3);
  // Spectrum No counts exported rows only, so the skipped measurement leaves no gap in the
  // numbering.
  EXPECT_THAT(gsf->data()[0], ElementsAre(0.0, 1.0, 2.0));
  EXPECT_THAT(gsf->data()[1], ElementsAre(45000.25, 45000.5, 45000.75));
  EXPECT_THAT(gsf->data()[2], ElementsAre(0.0, 0.0, 0.0));  // the spectrum's own column
  // The third spectrum has no live time and reads 0.
  EXPECT_THAT(gsf->data()[3], ElementsAre(30.0, 30.0, 0.0));
  EXPECT_THAT(gsf->data()[4], ElementsAre(52.1, 52.2, 52.3));
  ASSERT_EQ(gsf->tags().size(), 3u);

  ASSERT_EQ(gsf->getSpectra().count(), 3);
  EXPECT_EQ(gsf->getSpectra().mcaChannels(), 512);
  const TMCASpectrum& pairs = gsf->spectrum(0).MCASpectrum();
  const TMCASpectrum& halves = gsf->spectrum(1).MCASpectrum();
  ASSERT_EQ(pairs.size(), 512u);
  ASSERT_EQ(halves.size(), 512u);
  // Rebinning to 512 channels sums the 1024 channels in pairs and splits each of the 256 channels
  // into two halves. For example, narrow channel 5 gives half its counts to channels 10 and 11.
  for (size_t k = 0; k < 512; ++k) {
    EXPECT_EQ(pairs[k], wide[2 * k] + wide[2 * k + 1]) << k;
    EXPECT_EQ(halves[k], narrow[k / 2] / 2) << k;
  }
  EXPECT_EQ(gsf->spectrum(0).liveTime(), 30.0f);
  EXPECT_EQ(gsf->spectrum(2).liveTime(), 0.0f);
  EXPECT_EQ(gsf->spectrum(1).timeStamp(), 45000.5);

  // Blocks of a minute: rows 0 and 1, then row 2 alone.
  for (int32_t r = 0; r < 3; ++r) {
    EXPECT_TRUE(gsf->spectrum(r).stabValid()) << r;
    EXPECT_NEAR(gsf->value(5, r), kTrueGain, 0.002) << r;
  }
  // Rows 0 and 1 fall in the same block, so they share exactly one fitted gain.
  EXPECT_EQ(gsf->value(5, 0), gsf->value(5, 1));

  // The calibration stored in the file keeps its nominal gain; only the Stab column carries the
  // fitted one.
  EXPECT_EQ(gsf->gammaTools().detectorID(), "DET-7");
  EXPECT_EQ(gsf->gammaTools().getStabPar(1), kNominalGain);
  // The output table gets the headers including fit results, but no rows.
  EXPECT_EQ(gsf->getOutput().getHeaders(), gsf->getheadersIncludingFitResults());
  EXPECT_EQ(gsf->getOutput().rows(), 0);
}

// The only measurement lacks a spectrum, so the file keeps every header, Stab included, but has no
// rows and no spectra.
TEST(ExporterGSF, WithoutExportableMeasurementsTheFileHasHeadersOnly) {
  Survey s;
  TestProject::addValue(s.addMeasurement(1.0), s.lat, 52.0, s.synced);
  TempDir dir;
  const std::unique_ptr<TGSF> gsf = exportAndRead(s.exporter(), dir.file("out.gsf"));
  EXPECT_THAT(gsf->getHeaders(), ElementsAre("Spectrum No", "Timestamp", "Spectrum", "Livetime", "Lat", "Stab"));
  EXPECT_EQ(gsf->rows(), 0);
  EXPECT_EQ(gsf->getSpectra().count(), 0);
}

// When the spectrum is not among the required quantities, every measurement is written and no Stab
// column is added. The measurement without a spectrum gets 512 zero channels, and the file's
// stabilisation parameters read 0 and 1.
TEST(ExporterGSF, WithoutARequiredSpectrumEveryMeasurementIsWrittenUnstabilised) {
  Survey s;
  s.addSpectrum(1.0, drawnChannels(512, 1), 52.0);
  TestProject::addValue(s.addMeasurement(2.0), s.lat, 52.5, s.synced);
  for (const bool spectrumRequired : {false, true}) {
    // exporter() builds a fresh exporter on each pass, so changing its required list affects only
    // that pass.
    TExporterGSF& exporter = s.exporter();
    exporter.requiredQuantities().clear();
    if (spectrumRequired) exporter.requiredQuantities() = {s.lat};  // required, but no spectrum
    TempDir dir;
    const std::unique_ptr<TGSF> gsf = exportAndRead(exporter, dir.file("out.gsf"));
    EXPECT_THAT(gsf->getHeaders(), ElementsAre("Spectrum No", "Timestamp", "Spectrum", "Livetime", "Lat"));
    ASSERT_EQ(gsf->rows(), 2);
    ASSERT_EQ(gsf->getSpectra().count(), 2);
    EXPECT_EQ(gsf->spectrum(1).MCASpectrum(), TMCASpectrum(512, 0.0f));
    EXPECT_EQ(gsf->spectrum(1).timeStamp(), 2.0);
    EXPECT_EQ(gsf->gammaTools().getStabPar(0), 0.0f);
    EXPECT_EQ(gsf->gammaTools().getStabPar(1), 1.0f);
  }
}

// The write fails in two ways: a label that clashes, ignoring case, with Timestamp, Spectrum No or
// Stab, or a folder that does not exist. Either way the message gives the file name and the cause,
// and no file is left behind.
TEST(ExporterGSF, FailuresAfterTheStartAreReportedAsAFailedWrite) {
  struct Case {
    const char* label;
    const char* folder;
    std::string message;
  };
  const Case cases[] = {
      {"timestamp", "", "Writing to file out.gsf failed. A column with name Timestamp already exists"},
      {"SPECTRUM NO", "", "Writing to file out.gsf failed. A column with name Spectrum No already exists"},
      {"stab", "", "Writing to file out.gsf failed. A column with name Stab already exists"},
      {"Lat", "missing/", "Writing to file out.gsf failed. Cannot create file"},
  };
  for (const Case& c : cases) {
    Survey s;
    s.lat->setQLabel(c.label);
    s.addSpectrum(1.0, drawnChannels(512, 1), 52.0);
    TempDir dir;
    const std::string path = dir.file(std::string(c.folder) + "out.gsf");
    const ExportResult run = runExport(s.exporter(), path);
    ASSERT_EQ(run.errors.size(), 1u) << c.label;
    // Only the start of the message is compared, so any text after the cause is free to differ.
    EXPECT_EQ(run.errors[0].substr(0, c.message.size()), c.message);
    EXPECT_TRUE(run.terminated);
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

// Five spectra of 30 s make the blocks 0-1, 2-3 and 4. One absurd spectrum
// (1e20 counts in every channel) makes the fit of its block fail.
TEST(ExporterGSF, ABlockWhoseFitFailsIsReportedTaggedAndWritten) {
  struct Case {
    int32_t absurdRow;
    std::vector<int32_t> failedRows;
    std::string message;
  };
  // The fit's own error text, which is appended after the exporter's message.
  const std::string reason = "Matrix with standard spectra is singular in TFitEngine.updateSolution.";
  const Case cases[] = {
      {2, {2, 3}, "Re-stabilisation failed for spectra 2 to 3; they keep the previous gain and are tagged. " + reason},
      {4, {4}, "Re-stabilisation failed for spectrum 4; it keeps the previous gain and is tagged. " + reason},
  };
  for (const Case& c : cases) {
    Survey s;
    for (int32_t r = 0; r < 5; ++r) {
      // A spectrum of 1e20 in every channel makes its block's fit fail; the other rows get normal
      // draws with distinct seeds.
      const std::vector<float> channels =
          r == c.absurdRow ? std::vector<float>(512, 1e20f) : drawnChannels(512, static_cast<unsigned>(r + 1));
      s.addSpectrum(1.0 + r, channels, 52.0);
    }
    TempDir dir;
    const ExportResult run = runExport(s.exporter(), dir.file("out.gsf"));
    // The failed block is reported as an error, yet all five rows are still written.
    EXPECT_THAT(run.errors, ElementsAre(c.message));
    auto gsf = std::make_unique<TGSF>();
    TFileStream file(dir.file("out.gsf"), TFileStreamMode::fmOpenRead);
    gsf->serializeFromStream(file);
    ASSERT_EQ(gsf->rows(), 5) << c.absurdRow;
    // Stab is the last column.
    const int32_t stab = gsf->cols() - 1;
    for (int32_t r = 0; r < 5; ++r) {
      const bool failed = std::count(c.failedRows.begin(), c.failedRows.end(), r) > 0;
      EXPECT_EQ(gsf->spectrum(r).stabValid(), !failed) << c.absurdRow << " " << r;
      EXPECT_EQ(gsf->tags()[r].reason, failed ? TGSF::kStabilizationFailed : 0) << c.absurdRow << " " << r;
    }
    // The row before the first failed one (row 1 or row 3) lies in a good block, and its gain
    // carries over unchanged to the failed rows.
    const int32_t before = c.failedRows.front() - 1;  // its gain is the one kept
    EXPECT_NEAR(gsf->value(stab, before), kTrueGain, 0.002) << c.absurdRow;
    for (int32_t r : c.failedRows) EXPECT_EQ(gsf->value(stab, r), gsf->value(stab, before)) << c.absurdRow;
  }
}

// The second report is 1/3 + 66/300, about 0.553: the first block's 66 % of stabilisation, scaled
// into the middle third of the progress.
TEST(ExporterGSF, TheRunsStabilisationTakesTwoThirdsOfTheProgressAndTheTableTheRest) {
  Survey s;
  for (int i = 0; i < 3; ++i) s.addSpectrum(1.0 + i, drawnChannels(512, i + 1), 52.0);
  TempDir dir;
  const std::vector<float> reports = testing_support::everyProgressReport(s.exporter(), dir.file("out.gsf"));
  // Reading the rows' spectra covers the first third; blocks of a minute:
  // rows 0 and 1 (66 %), then row 2 (100 %); then the table from 2/3.
  EXPECT_THAT(reports,
              ElementsAre(0.0f, FloatEq(1.0f / 3 + 66.0f / 300), FloatEq(2.0f / 3), FloatEq(2.0f / 3)));
}

}  // namespace
}  // namespace ostra
