/*
 * Checks the CSV exporter byte for byte on small projects built in code: each test adds quantities
 * and measurements to a TestProject, sets the exporter's quantities, sets and options, runs it
 * synchronously into a scratch file and compares the text. The cases cover which measurements get
 * a line, number texts derived from each quantity's accuracy, quoting and code page of headings,
 * spectra rebinned to another channel count and rounded, the choice of item among data sets,
 * output larger than the write buffer with its progress events, and files that cannot be written.
 */
#include "export/exporter_csv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>

#include "export/export_test_support.h"
#include "util/number_text.h"

namespace ostra {
namespace {

using testing_support::ExportResult;
using testing_support::readFile;
using testing_support::runExport;
using testing_support::TempDir;
using testing_support::TestProject;

// Options as the export dispatch sets them for a ".csv" file.
void setDispatchOptions(TExporterCSV& exporter) {
  exporter.setValuesDelimiter(";");
  exporter.setSpectrumDelimiter(",");
  // A length of -1 keeps each spectrum's own channel count.
  exporter.setSpectrumlength(-1);
  exporter.setRoundSpectrumChannels(true);
}

// Runs the exporter into a scratch file and returns the file's bytes.
std::string exportText(TExporterCSV& exporter, ExportResult* result = nullptr) {
  // The folder is removed when this function returns, so the file is read in the return
  // expression, before that happens.
  TempDir dir;
  const std::string path = dir.file("out.csv");
  const ExportResult run = runExport(exporter, path);
  // The message is built only when the expectation fails, so front() is read only from a non-empty
  // vector.
  EXPECT_TRUE(run.errors.empty()) << run.errors.front();
  EXPECT_TRUE(run.terminated);
  if (result != nullptr) *result = run;
  return readFile(path);
}

// A survey of spectra with GPS values: the spectrum is required, latitude
// and dose rate are exported after it.
struct Survey : TestProject {
  Survey() {
    // Accuracy sets the decimals: 1 gives no decimals, 1e-6 six, 0.01 two, as the expected rows
    // below show.
    spectrum = addQuantity(spectrometer, "Spectrum", "cnts", 1.0f);
    lat = addQuantity(gps, "Lat", "deg", 1e-6f);
    dose = addQuantity(spectrometer, "Dose", "", 0.01f);
  }
  TExporterCSV& exporter() {
    csv = std::make_unique<TExporterCSV>(project);
    // A measurement lacking the required spectrum gets no line.
    csv->requiredQuantities() = {spectrum};
    csv->exportedQuantities() = {spectrum, lat, dose};
    return *csv;
  }

  TRecordQuantity* spectrum;
  TRecordQuantity* lat;
  TRecordQuantity* dose;
  std::unique_ptr<TExporterCSV> csv;
};

TEST(ExporterCSV, WritesHeaderAndOneLinePerExportableMeasurement) {
  Survey s;
  TRecordMeasurement& noon = s.addMeasurement(43831.5);
  Survey::addArray(noon, s.spectrum, {2.5f, 0.49f, 7.0f}, s.raw);
  Survey::addValue(noon, s.lat, 52.1, s.synced);
  Survey::addValue(noon, s.dose, 0.125, s.synced);
  Survey::addValue(s.addMeasurement(43831.6), s.lat, 52.2, s.raw);  // no spectrum
  TRecordMeasurement& early = s.addMeasurement(0.123456789);
  Survey::addArray(early, s.spectrum, {-2.5f, 0.0f, 1e6f}, s.raw);  // no latitude, no dose
  Survey::addValue(early, s.dose, -0.004, s.synced);

  TExporterCSV& exporter = s.exporter();
  setDispatchOptions(exporter);
  // Lines follow the order the measurements were added, not their time; 2.5 rounds to 3 and -2.5
  // to -3, 0.125 to 0.13, -0.004 to 0.00, and the timestamp keeps eight decimals; each line ends
  // with a delimiter.
  EXPECT_EQ(exportText(exporter),
            "Timestamp;Spectrum (cnts);Lat (deg);Dose\r\n"
            "43831.50000000;3,0,7;52.100000;0.13;\r\n"
            "0.12345679;-3,0,1000000;;0.00;\r\n");
}

TEST(ExporterCSV, DefaultsAndOwnDelimitersAndLineEnd) {
  Survey s;
  TRecordMeasurement& m = s.addMeasurement(1.0);
  Survey::addArray(m, s.spectrum, {1.25f, 2.0f}, s.raw);
  Survey::addValue(m, s.lat, 3.0, s.raw);

  TExporterCSV& defaults = s.exporter();
  // Without options both delimiters are commas, and the missing dose leaves an empty field.
  EXPECT_EQ(exportText(defaults),
            "Timestamp,Spectrum (cnts),Lat (deg),Dose\r\n"
            "1.00000000,1,2,3.000000,,\r\n");  // the pattern "0." rounds 1.25 to 1

  TExporterCSV& own = s.exporter();
  own.setValuesDelimiter("\t|");
  own.setSpectrumDelimiter(" ");
  own.setNewLine("\n");
  own.exportedQuantities() = {};
  // With no exported quantities a line holds only the timestamp and the delimiter, and the
  // new-line text replaces the CRLF.
  EXPECT_EQ(exportText(own), "Timestamp\n1.00000000\t|\n");
}

TEST(ExporterCSV, NumberPatternsOfScalarValues) {
  struct Case {
    std::optional<float> accuracy;
    double value;
    const char* text;
  };
  // Accuracy 10 yields no decimals, so 2.5 rounds to 3.
  const Case cases[] = {
      {std::nullopt, 0.1, "0.1"},  // no pattern: general number text
      {std::nullopt, 1.5e-7, "1.5E-7"},
      {0.01f, 3.14159, "3.14"},
      {0.01f, -0.125, "-0.13"},  // halves away from zero
      {0.0f, 2.005, "2.00"},     // accuracy 0 gives "0.00"; 2.005 lies below the half
      {10.0f, 2.5, "3"},
  };
  for (const Case& c : cases) {
    TestProject p;
    TRecordQuantity* q = p.addQuantity(p.gps, "Q", "", c.accuracy);
    TestProject::addValue(p.addMeasurement(2.0), q, c.value, p.raw);
    TExporterCSV exporter(p.project);
    exporter.exportedQuantities() = {q};
    EXPECT_EQ(exportText(exporter), std::string("Timestamp,Q\r\n2.00000000,") + c.text + ",\r\n")
        << c.value;
  }
}

TEST(ExporterCSV, HeadingsAreQuotedWhenReadersWouldSplitThem) {
  struct Case {
    const char* label;
    const char* unit;
    const char* delimiter;
    const char* header;
  };
  // A heading is quoted only when it holds the current value delimiter, a quote, CR or LF, with
  // inner quotes doubled; headings are converted from UTF-8 to Windows-1252 and a character
  // outside it becomes "?"; an empty delimiter joins the headings.
  const Case cases[] = {
      {"a;b", "", ";", "Timestamp;\"a;b\""},
      {"a;b", "", ",", "Timestamp,a;b"},
      {"Dose", "a,b", ",", "Timestamp,\"Dose (a,b)\""},
      {"say \"hi\"", "", ",", "Timestamp,\"say \"\"hi\"\"\""},
      {"two\nlines", "", ",", "Timestamp,\"two\nlines\""},
      {"cr\rhere", "", ";", "Timestamp;\"cr\rhere\""},
      {"Dose rate", "\xC2\xB5Sv/h", ";", "Timestamp;Dose rate (\xB5Sv/h)"},  // Windows-1252
      {"\xE2\x84\xA6", "", ";", "Timestamp;?"},                              // not in the code page
      {"plain", "", "", "Timestampplain"},
  };
  for (const Case& c : cases) {
    TestProject p;
    TRecordQuantity* q = p.addQuantity(p.gps, c.label, c.unit);
    TExporterCSV exporter(p.project);
    exporter.exportedQuantities() = {q};
    exporter.setValuesDelimiter(c.delimiter);
    EXPECT_EQ(exportText(exporter), std::string(c.header) + "\r\n") << c.label;
  }
}

TEST(ExporterCSV, SpectraRebinnedAndRounded) {
  struct Case {
    std::vector<float> channels;
    int32_t length;
    bool round;
    const char* text;
  };
  // Rebinning keeps the total: 3,6,9 onto 2 gives 3 + 3 = 6 and 3 + 9 = 12; 4,8 onto 4 splits each
  // into halves; a length of 0 or -1 keeps the channels, and an empty spectrum onto 2 gives two
  // zeros.
  const Case cases[] = {
      {{3, 6, 9}, 2, false, "6.000 12.000"},  // 3 onto 2: "0.000"
      {{3, 6, 9}, 2, true, "6 12"},
      {{4, 8}, 4, false, "2.000 2.000 4.000 4.000"},
      {{1.5f, 2.25f, 3, 4}, 2, false, "3.8 7.0"},  // whole multiple: the quantity's pattern
      {{1.5f, 2.25f, 3, 4}, 4, false, "1.5 2.3 3.0 4.0"},
      {{1.5f, 2.25f, 3, 4}, 0, false, "1.5 2.3 3.0 4.0"},
      {{1.5f, 2.25f, 3, 4}, -1, true, "2 2 3 4"},
      {{}, -1, true, ""},
      {{}, 2, false, "0.0 0.0"},
  };
  for (const Case& c : cases) {
    TestProject p;
    TRecordQuantity* spectrum = p.addQuantity(p.spectrometer, "Spectrum", "", 0.1f);
    TestProject::addArray(p.addMeasurement(0), spectrum, c.channels, p.raw);
    TExporterCSV exporter(p.project);
    exporter.exportedQuantities() = {spectrum};
    exporter.setValuesDelimiter(";");
    exporter.setSpectrumDelimiter(" ");
    exporter.setSpectrumlength(c.length);
    exporter.setRoundSpectrumChannels(c.round);
    EXPECT_EQ(exportText(exporter),
              std::string("Timestamp;Spectrum\r\n0.00000000;") + c.text + ";\r\n")
        << c.length << " " << c.round;
  }
}

TEST(ExporterCSV, HalvingA1024ChannelSpectrumSumsChannelPairs) {
  TestProject p;
  TRecordQuantity* spectrum = p.addQuantity(p.spectrometer, "Spectrum", "", 0.1f);
  std::vector<float> channels(1024);
  // Values of (i % 37) × 0.5 reach 18; each output channel is the sum of a pair, formatted with
  // the one decimal of accuracy 0.1, so channels 0 and 1 give 0.5.
  for (size_t i = 0; i < channels.size(); ++i) channels[i] = static_cast<float>(i % 37) * 0.5f;
  TestProject::addArray(p.addMeasurement(0), spectrum, channels, p.raw);
  std::string expected = "Timestamp;Spectrum\r\n0.00000000;";
  for (size_t k = 0; k < 512; ++k) {
    if (k > 0) expected += ',';
    expected += formatFixed(channels[2 * k] + channels[2 * k + 1], 1);
  }
  expected += ";\r\n";

  TExporterCSV exporter(p.project);
  exporter.exportedQuantities() = {spectrum};
  exporter.setValuesDelimiter(";");
  exporter.setSpectrumlength(512);
  EXPECT_EQ(exportText(exporter), expected);
}

// 1024 onto 300 channels is no whole ratio; the total 1 + … + 1024 = 524800 must survive within
// 1.0 of float error.
TEST(ExporterCSV, RebinnedChannelsKeepTheTotal) {
  std::vector<float> source(1024);
  std::iota(source.begin(), source.end(), 1.0f);
  std::vector<float> target(300);
  TExporterCSV::rebinChannels(source, target);
  const double total = std::accumulate(target.begin(), target.end(), 0.0);
  EXPECT_NEAR(total, 1024.0 * 1025.0 / 2.0, 1.0);
}

TEST(ExporterCSV, ValuesComeFromTheFirstItemInAnExportedSet) {
  TestProject p;
  TRecordQuantity* lat = p.addQuantity(p.gps, "Lat", "", 0.1f);
  TRecordQuantity* lon = p.addQuantity(p.gps, "Lon", "", 0.1f);
  TRecordMeasurement& both = p.addMeasurement(1);
  TestProject::addValue(both, lat, 1.0, p.raw);
  TestProject::addValue(both, lat, 2.0, p.synced);
  TestProject::addValue(both, lat, 3.0, p.synced);
  TestProject::addValue(both, lon, 4.0, p.raw);
  TestProject::addValue(p.addMeasurement(2), lat, 5.0, p.raw);

  struct Case {
    std::vector<TRecordSet*> sets;
    const char* rows;
  };
  // No sets means any set, taking the raw 1.0; synced alone takes its first item, 2.0, not 3.0,
  // and measurement 2, with no synced value, gets no line.
  const Case cases[] = {
      {{}, "1.00000000;1.0;4.0;1.0;\r\n2.00000000;5.0;;5.0;\r\n"},
      {{p.synced}, "1.00000000;2.0;;2.0;\r\n"},
      {{p.raw, p.synced}, "1.00000000;1.0;4.0;1.0;\r\n2.00000000;5.0;;5.0;\r\n"},
  };
  for (const Case& c : cases) {
    TExporterCSV exporter(p.project);
    exporter.exportedQuantities() = {lat, lon, lat};  // a repeated column repeats its value
    exporter.exportedSets() = c.sets;
    exporter.setValuesDelimiter(";");
    EXPECT_EQ(exportText(exporter), std::string("Timestamp;Lat;Lon;Lat\r\n") + c.rows)
        << c.sets.size();
  }
}

TEST(ExporterCSV, ManyLinesPassThroughTheBufferIntactWithProgress) {
  Survey s;
  const std::vector<float> channels(200, 1234.0f);
  // 2500 lines of 200 channels make the file far larger than the writer's buffer.
  for (int i = 0; i < 2500; ++i) {
    TRecordMeasurement& m = s.addMeasurement(40000 + i);
    Survey::addArray(m, s.spectrum, channels, s.raw);
    Survey::addValue(m, s.dose, i, s.synced);
  }
  std::string expected = "Timestamp;Spectrum (cnts);Lat (deg);Dose\r\n";
  std::string spectrumText;
  for (size_t k = 0; k < channels.size(); ++k) spectrumText += k > 0 ? ",1234" : "1234";
  for (int i = 0; i < 2500; ++i) {
    expected += std::to_string(40000 + i) + ".00000000;" + spectrumText + ";;" + std::to_string(i) +
                ".00;\r\n";
  }
  // More than ten flush limits forces many flushes, so any loss or reordering at a flush boundary
  // changes the text.
  ASSERT_GT(expected.size(), 10 * TTextFileWriter::kDefaultFlushLimit);

  TExporterCSV& exporter = s.exporter();
  setDispatchOptions(exporter);
  ExportResult result;
  EXPECT_EQ(exportText(exporter, &result), expected);
  ASSERT_FALSE(result.progress.empty());
  // The last progress event is 1.0; all earlier ones may only be 0, 0.4 or 0.8.
  EXPECT_EQ(result.progress.back(), 1.0f);
  result.progress.pop_back();
  for (float p : result.progress) EXPECT_TRUE(p == 0.0f || p == 0.4f || p == 0.8f) << p;
}

TEST(ExporterCSV, FileThatCannotBeCreatedIsReported) {
  Survey s;
  Survey::addArray(s.addMeasurement(1), s.spectrum, {1}, s.raw);
  TempDir dir;
  // The parent folder does not exist, so the file cannot be created; the error names only the
  // file, no progress is sent, the terminate event still fires and no file is left behind.
  const std::string path = dir.file("missing/out.csv");
  const ExportResult result = runExport(s.exporter(), path);
  EXPECT_EQ(result.errors, (std::vector<std::string>{"Writing to file out.csv failed."}));
  EXPECT_TRUE(result.progress.empty());
  EXPECT_TRUE(result.terminated);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(ExporterCSV, FullDiskIsReported) {
  // Every write to /dev/full fails for lack of space, so the failure shows up while writing rather
  // than on opening; the message names the file "full".
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  Survey s;
  Survey::addArray(s.addMeasurement(1), s.spectrum, {1}, s.raw);
  const ExportResult result = runExport(s.exporter(), "/dev/full");
  EXPECT_EQ(result.errors, (std::vector<std::string>{"Writing to file full failed."}));
  EXPECT_TRUE(result.terminated);
}

}  // namespace
}  // namespace ostra
