/*
 * Checks the DVP project export by writing real files through runExport and reading them back. Two
 * fixtures build the projects. Survey builds one by hand with a spectrum and a latitude quantity,
 * and ImportedSurvey loads JSON fixture files. Each exporter() call makes a new exporter that
 * requires the spectrum and exports every quantity. The tests compare the whole text with the
 * export date masked, parse it with the project's JSON reader and with Python's json module, and
 * check escaping, progress reports and write failures. They also show that a successful export
 * leaves each record's id equal to its position, while a failed one leaves the measurement ids
 * untouched.
 */
#include "export/exporter_dvp.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>

#include "export/export_test_support.h"
#include "export/external_reader.h"
#include "export/progress_probe.h"
#include "import/importer_json.h"
#include "util/json.h"

namespace ostra {
namespace {

using testing_support::everyProgressReport;
using testing_support::ExportResult;
using testing_support::hasProgram;
using testing_support::readFile;
using testing_support::runExport;
using testing_support::runProgram;
using testing_support::shellQuoted;
using testing_support::TempDir;
using testing_support::TestProject;

// Matches the header's date line only together with the CRLF on both sides, and captures its
// digits; the expected texts below use CRLF between all top-level keys.
const std::regex kDateLine("\r\n\"date\":([0-9]+),\r\n");

// The file's text with the date of the export replaced by "D".
std::string withoutDate(const std::string& text) {
  // format_first_only stops after the first match, so only the header's date is masked and nothing
  // later in the file is touched.
  return std::regex_replace(text, kDateLine, "\r\n\"date\":D,\r\n",
                            std::regex_constants::format_first_only);
}

// Writes into a fresh temporary folder and returns the file text. front() in the failure message
// is reached only when the list is non-empty, because gtest evaluates the streamed message only
// after the check has failed.
std::string exportText(TExporterDVP& exporter) {
  TempDir dir;
  const std::string path = dir.file("out.dvp");
  const ExportResult run = runExport(exporter, path);
  EXPECT_TRUE(run.errors.empty()) << run.errors.front();
  EXPECT_TRUE(run.terminated);
  return readFile(path);
}

// A survey of spectra and latitudes; the spectrum is required, as the export
// dispatch requires the synchronising spectrometer's spectra.
struct Survey : TestProject {
  Survey() {
    // The expected texts show these five strings written, in this order, as Hostname, DorvakID,
    // objectVersion, CarrierVersion and PSUVersion of the "system" object.
    project.setSystem(std::make_unique<TRecordSystem>("ostra-17", "DV-42", "2", "3.1", "1.4"));
    spectrum = addQuantity(spectrometer, "Spectrum", "cnts", 1.0f);
    // The accuracy 1e-6f comes back as 9.99999997475243E-7 in the expected text, because the float
    // nearest to 1e-6 is not exactly 1e-6 once widened to double.
    lat = addQuantity(gps, "Lat", "deg", 1e-6f);
  }
  // Creates a new exporter on every call and replaces the previous one, so a reference from an
  // earlier call must not be used after a later call. Only measurements holding the spectrum pass,
  // and every project quantity is exported in project order.
  TExporterDVP& exporter() {
    dvp = std::make_unique<TExporterDVP>(project);
    dvp->requiredQuantities() = {spectrum};
    for (const auto& quantity : project.quantities()) {
      dvp->exportedQuantities().push_back(quantity.get());
    }
    return *dvp;
  }

  TRecordQuantity* spectrum;
  TRecordQuantity* lat;
  std::unique_ptr<TExporterDVP> dvp;
};

// With no records, every list is written as an opening bracket, an empty line and a closing
// bracket; compress() is off right after construction.
TEST(ExporterDVP, EmptyProjectLineByLine) {
  TVeltanProject project;
  project.setSystem(std::make_unique<TRecordSystem>("ostra-17", "DV-42", "2", "3.1", "1.4"));
  TExporterDVP exporter(project);
  EXPECT_FALSE(exporter.compress());
  EXPECT_EQ(withoutDate(exportText(exporter)),
            "{\r\n"
            "\"file_content\":\"VeltanProject\",\r\n"
            "\"file_version\":\"1.0\",\r\n"
            "\"date\":D,\r\n"
            "\"system\":{\"Hostname\":\"ostra-17\",\"DorvakID\":\"DV-42\",\"objectVersion\":\"2\","
            "\"CarrierVersion\":\"3.1\",\"PSUVersion\":\"1.4\"},\r\n"
            "\"sets\":[\r\n\r\n],\r\n"
            "\"sensors\":[\r\n\r\n],\r\n"
            "\"units\":[\r\n\r\n],\r\n"
            "\"quantities\":[\r\n\r\n],\r\n"
            "\"dcf_files\":[\r\n\r\n],\r\n"
            "\"measurements\":[\r\n\r\n]\r\n"
            "}");
}

// The two measurements holding only a latitude are dropped, while the two with a spectrum keep
// their project positions, 2 and 3, as ids. vT counts milliseconds since 1970: 43831.5 days less
// the 25569 days before 1970 is 18262.5 days, or 1577880000000 ms. In the same way 43831.75 gives
// 1577901600000.
TEST(ExporterDVP, RenumberedProjectWithFilteredMeasurements) {
  Survey s;
  s.project.addDCFString("abc", true);
  s.project.addDCFString("def", true);
  Survey::addValue(s.addMeasurement(43831.5), s.lat, 52.0, s.raw);  // no spectrum
  Survey::addValue(s.addMeasurement(43831.6), s.lat, 52.0, s.raw);  // no spectrum
  TRecordMeasurement& first = s.addMeasurement(43831.5);
  Survey::addArray(first, s.spectrum, {1.0f, 2.5f}, s.raw);
  Survey::addValue(first, s.lat, 52.1, s.synced);
  Survey::addArray(s.addMeasurement(43831.75), s.spectrum, {3.0f}, s.raw);
  // Every stored id is set to 17, so the expected ids 0 and 1 show that sets, sensors, units and
  // quantities are numbered by their position, not by their stored id.
  for (auto& set : s.project.sets()) set->setId(17);
  for (auto& sensor : s.project.sensors()) sensor->setId(17);
  for (auto& quantity : s.project.quantities()) quantity->setId(17);
  for (auto& unit : s.project.units()) unit->setId(17);

  // In "data", s and q are the positions of the set and quantity. Channel values appear as whole
  // numbers, so 2.5 is written as 3, and the latitude is written with six decimals.
  EXPECT_EQ(
      withoutDate(exportText(s.exporter())),
      "{\r\n"
      "\"file_content\":\"VeltanProject\",\r\n"
      "\"file_version\":\"1.0\",\r\n"
      "\"date\":D,\r\n"
      "\"system\":{\"Hostname\":\"ostra-17\",\"DorvakID\":\"DV-42\",\"objectVersion\":\"2\","
      "\"CarrierVersion\":\"3.1\",\"PSUVersion\":\"1.4\"},\r\n"
      "\"sets\":[\r\n"
      "  {\"id\":0,\"label\":\"Imported data.\",\"description\":\"\",\"raw\":true,"
      "\"synchronized\":false,\"processed\":false,\"script\":\"\"},\r\n"
      "  {\"id\":1,\"label\":\"Synchronized data\",\"description\":\"\",\"raw\":true,"
      "\"synchronized\":false,\"processed\":false,\"script\":\"\"}\r\n"
      "],\r\n"
      "\"sensors\":[\r\n"
      "  {\"id\":0,\"classID\":\"GPS\",\"eID\":\"gps0\",\"objectVersion\":\"1.0\",\"sensorConfig\":null},\r\n"
      "  {\"id\":1,\"classID\":\"Spectrometer\",\"eID\":\"spec0\",\"objectVersion\":\"1.0\","
      "\"sensorConfig\":null}\r\n"
      "],\r\n"
      "\"units\":[\r\n"
      "  {\"id\":0,\"label\":\"cnts\",\"label_ex\":\"cnts (long)\"},\r\n"
      "  {\"id\":1,\"label\":\"deg\",\"label_ex\":\"deg (long)\"}\r\n"
      "],\r\n"
      "\"quantities\":[\r\n"
      "  {\"id\":0,\"measureLabel\":\"Spectrum\",\"measureDescriptor\":\"\",\"sensor_id\":1,"
      "\"unit_id\":0,\"measureType\":\"\",\"measureLow\":0,\"measureHigh\":0,\"measureResolution\":0,"
      "\"measureAccuracy\":1,\"synchronisation_method\":0},\r\n"
      "  {\"id\":1,\"measureLabel\":\"Lat\",\"measureDescriptor\":\"\",\"sensor_id\":0,"
      "\"unit_id\":1,\"measureType\":\"\",\"measureLow\":0,\"measureHigh\":0,\"measureResolution\":0,"
      "\"measureAccuracy\":9.99999997475243E-7,\"synchronisation_method\":0}\r\n"
      "],\r\n"
      "\"dcf_files\":[\r\n"
      "  \"abc\",\r\n"
      "  \"def\"\r\n"
      "],\r\n"
      "\"measurements\":[\r\n"
      "  {\"id\":2,\"vT\":1577880000000,\"data\":[{\"s\":0,\"q\":0,\"v\":[1,3]},"
      "{\"s\":1,\"q\":1,\"v\":52.100000}]},\r\n"
      "  {\"id\":3,\"vT\":1577901600000,\"data\":[{\"s\":0,\"q\":0,\"v\":[3]}]}\r\n"
      "]\r\n"
      "}");
}

// Milliseconds since 1970-01-01 of the clock, shifted by `offsetHours`.
int64_t unixMilliseconds(int offsetHours) {
  // Adds the shift, in whole hours, to the system clock's milliseconds since the epoch. The
  // int64_t keeps the product in 64 bits.
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::milliseconds>(now).count() +
         int64_t{offsetHours} * 3600 * 1000;
}

// The POSIX zone "<+05>-5" lies five hours ahead of UTC. The written date must fall between two
// clock readings that were taken around the export and shifted by five hours. So the date is the
// local wall-clock time, counted as if it were UTC. tzset makes the C library reread TZ.
TEST(ExporterDVP, DateIsTheLocalWallClockTime) {
  // A zone five hours east of Greenwich, without summer time.
  ASSERT_EQ(setenv("TZ", "<+05>-5", 1), 0);
  tzset();
  TVeltanProject project;
  TExporterDVP exporter(project);
  const int64_t before = unixMilliseconds(5);
  const std::string text = exportText(exporter);
  const int64_t after = unixMilliseconds(5);
  // TZ is restored before any ASSERT below can return early, so later tests run in the usual zone.
  unsetenv("TZ");
  tzset();

  std::smatch date;
  ASSERT_TRUE(std::regex_search(text, date, kDateLine)) << text;
  EXPECT_GE(std::stoll(date[1]), before);
  EXPECT_LE(std::stoll(date[1]), after);
}

// Returns true when every byte of `text` is 7-bit.
bool isSevenBit(const std::string& text) {
  // The cast matters where char is signed: there, bytes from 0x80 up would be negative and would
  // pass the comparison.
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

TEST(ExporterDVP, TextsThatWouldBreakOrLoseCharactersAreEscaped) {
  Survey s;
  // A plain calibration text, not enciphered, holds quotes; text of any kind
  // may hold backslashes, line breaks and characters above 127.
  const std::string dcf = "[Calibration]\r\nName=\"Probe \\ 2\" Gr\xC3\xBC\xC3\x9F" "e";
  // The literal above is split after \x9F because a following e would be read as one more hex
  // digit of that escape.
  s.project.addDCFString(dcf, true);
  s.lat->setQLabel("Breite \xC3\xBC \xF0\x9F\x98\x80");  // u umlaut and an emoji
  s.gps->setEId("gps\xE2\x82\xAC");                     // euro sign
  Survey::addValue(s.addMeasurement(43831.5), s.spectrum, 1.0, s.raw);

  const std::string text = exportText(s.exporter());
  EXPECT_TRUE(isSevenBit(text));
  EXPECT_NE(text.find("  \"[Calibration]\\u000D\\u000AName=\\\"Probe \\\\ 2\\\" Gr\\u00FC\\u00DFe\""),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\"measureLabel\":\"Breite \\u00FC \\uD83D\\uDE00\""), std::string::npos);
  EXPECT_NE(text.find("\"eID\":\"gps\\u20AC\""), std::string::npos);

  // Parsing the file back must give exactly the original UTF-8 texts, so the escapes lose nothing.
  // Quantity 1 is the latitude and sensor 0 is the GPS.
  json::Document doc;
  ASSERT_TRUE(json::parse(text, doc)) << text;
  EXPECT_EQ(json::toText(doc["dcf_files"][0]), dcf);
  EXPECT_EQ(json::toText(doc["quantities"][1]["measureLabel"]), s.lat->qLabel());
  EXPECT_EQ(json::toText(doc["sensors"][0]["eID"]), s.gps->eId());
}

TEST(ExporterDVP, InvalidUtf8InATextBecomesTheReplacementCharacter) {
  Survey s;
  s.lat->setQLabel("bad \xFF end");
  const std::string text = exportText(s.exporter());
  EXPECT_NE(text.find("\"measureLabel\":\"bad \\uFFFD end\""), std::string::npos) << text;
  json::Document doc;
  EXPECT_TRUE(json::parse(text, doc));
}

// A project imported from data files, with a calibration text and labels
// that need escapes, exported as the dispatch exports it.
struct ImportedSurvey {
  // The first set is added by hand before importing. Both fixture files are then imported one
  // after the other, waiting for each import to finish before the next one starts on the same
  // project. The unit's long label gets an ä as two UTF-8 bytes, so the export has to escape it.
  ImportedSurvey() {
    project.sets().push_back(
        std::make_unique<TRecordSet>("Imported data.", "", nullptr, true, false, false));
    for (const char* name : {"a.json", "b.json"}) {
      TImporterJSON importer(project);
      importer.start(std::string(OSTRA_FIXTURES_DIR) + "/cli/" + name);
      importer.waitFor();
    }
    project.addDCFString("[Probe]\r\nName=\"SPECTRO 2878\"\r\nGain=1.5", true);
    project.units().front()->setULabelEx("Z\xC3\xA4hlungen");
  }
  TExporterDVP& exporter() {
    dvp = std::make_unique<TExporterDVP>(project);
    dvp->requiredQuantities() = project.getSpectrumQuantities();
    for (const auto& quantity : project.quantities()) {
      dvp->exportedQuantities().push_back(quantity.get());
    }
    return *dvp;
  }

  TVeltanProject project;
  std::unique_ptr<TExporterDVP> dvp;
};

// The compact text of a JSON value, so that values parsed from different
// texts compare equal when they hold the same.
std::string canonical(const json::Value& value) { return json::writeCompact(value); }

// Parses the record's own JSON, so the comparison is against what the record itself writes, its id
// included.
std::string canonical(const TRecordGeneric& record) {
  json::Document doc;
  EXPECT_TRUE(json::parse(record.asJSONString(), doc));
  return json::writeCompact(doc);
}

// Checks that the array `key` holds the records of `list`, in order.
template <class List>
void expectRecords(const json::Document& doc, const char* key, const List& list) {
  // Each record's id must equal its position, and its content must match the record's own JSON;
  // together these hold only if the project's records carry their positions as ids after the
  // export. SCOPED_TRACE adds the key to every failure message.
  SCOPED_TRACE(key);
  const json::Value& array = json::require(doc, key);
  ASSERT_TRUE(array.IsArray());
  ASSERT_EQ(array.Size(), list.size());
  for (rapidjson::SizeType i = 0; i < array.Size(); ++i) {
    EXPECT_EQ(json::toInt32(json::require(array[i], "id")), static_cast<int32_t>(i));
    EXPECT_EQ(canonical(array[i]), canonical(*list[i]));
  }
}

TEST(ExporterDVP, ImportedSurveyParsesStrictlyWithEveryRecordInPlace) {
  ImportedSurvey survey;
  // Guards that the fixtures loaded at least five measurements, so the filtering below works on
  // more than a trivial list.
  ASSERT_GT(survey.project.measurements().size(), 4u);
  TempDir dir;
  const std::string path = dir.file("survey.dvp");
  const ExportResult result = runExport(survey.exporter(), path);
  ASSERT_TRUE(result.errors.empty()) << result.errors.front();
  const std::string text = readFile(path);
  EXPECT_TRUE(isSevenBit(text));

  json::Document doc;
  ASSERT_TRUE(json::parse(text, doc)) << text;
  EXPECT_EQ(canonical(json::require(doc, "system")), canonical(survey.project.system()));
  expectRecords(doc, "sets", survey.project.sets());
  expectRecords(doc, "sensors", survey.project.sensors());
  expectRecords(doc, "units", survey.project.units());
  expectRecords(doc, "quantities", survey.project.quantities());
  const json::Value& dcf = json::require(doc, "dcf_files");
  ASSERT_EQ(dcf.Size(), 1u);
  EXPECT_EQ(json::toText(dcf[0]), survey.project.DCFStrings()[0]);

  // Only the spectrum measurements, each with its position in the project.
  std::vector<const TRecordMeasurement*> spectra;
  const auto& measurements = survey.project.measurements();
  // After the export, every measurement's id equals its position, whether or not it was written.
  // Only those holding a raw spectrum appear in the file, in project order.
  for (size_t i = 0; i < measurements.size(); ++i) {
    EXPECT_EQ(measurements[i]->id(), static_cast<int32_t>(i));
    if (measurements[i]->hasRawSpectrumQuantity()) spectra.push_back(measurements[i].get());
  }
  const json::Value& written = json::require(doc, "measurements");
  ASSERT_EQ(written.Size(), spectra.size());
  for (rapidjson::SizeType i = 0; i < written.Size(); ++i) {
    EXPECT_EQ(canonical(written[i]), canonical(*spectra[i]));
  }
}

// The script opens the file as ASCII and refuses NaN and Infinity through parse_constant. It
// checks that the ids of the four record lists run from 0, then prints the counts and the
// measurement ids in the layout that the final EXPECT_EQ rebuilds.
TEST(ExporterDVP, PythonJsonModuleReadsTheProjectFile) {
  if (!hasProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  ImportedSurvey survey;
  TempDir dir;
  const std::string path = dir.file("survey.dvp");
  const ExportResult result = runExport(survey.exporter(), path);
  ASSERT_TRUE(result.errors.empty()) << result.errors.front();

  // Strict: NaN and Infinity, which the module takes by default, are refused.
  const std::string script =
      "import json, sys\n"
      "def refuse(name): raise ValueError(name)\n"
      "with open(sys.argv[1], encoding='ascii') as f: d = json.load(f, parse_constant=refuse)\n"
      "for key in ('sets', 'sensors', 'units', 'quantities'):\n"
      "    assert [r['id'] for r in d[key]] == list(range(len(d[key]))), key\n"
      "print(len(d['sets']), len(d['sensors']), len(d['units']), len(d['quantities']),\n"
      "      len(d['measurements']), [m['id'] for m in d['measurements']])\n"
      "print(d['units'][0]['label_ex'] == '\\u00e4'.join(['Z', 'hlungen']))\n"
      "print(d['dcf_files'][0] == '[Probe]\\r\\nName=\"SPECTRO 2878\"\\r\\nGain=1.5')\n";
  const std::string scriptPath = dir.file("read.py");
  std::ofstream(scriptPath) << script;
  // 2>&1 puts Python's error output into read.output, which is shown when the status is non-zero.
  const auto read = runProgram("python3 " + shellQuoted(scriptPath) + " " + shellQuoted(path) +
                               " 2>&1");
  ASSERT_EQ(read.status, 0) << read.output;

  // Rebuilds the id list the way Python prints it, with comma and space between items; the number
  // of commas plus one is then the number of spectrum measurements.
  std::string ids;
  for (const auto& measurement : survey.project.measurements()) {
    if (!measurement->hasRawSpectrumQuantity()) continue;
    ids += (ids.empty() ? "" : ", ") + std::to_string(measurement->id());
  }
  const auto& p = survey.project;
  EXPECT_EQ(read.output, std::to_string(p.sets().size()) + " " + std::to_string(p.sensors().size()) +
                             " " + std::to_string(p.units().size()) + " " +
                             std::to_string(p.quantities().size()) + " " +
                             std::to_string(std::count(ids.begin(), ids.end(), ',') + 1) + " [" +
                             ids + "]\nTrue\nTrue\n");
}

TEST(ExporterDVP, ProgressOnItsOwnScaleWithoutAFinalOne) {
  Survey s;
  for (int k = 0; k < 2500; ++k) s.addMeasurement(43831.5 + k);
  TempDir dir;
  TExporterDVP& exporter = s.exporter();
  exporter.requiredQuantities().clear();
  EXPECT_EQ(everyProgressReport(exporter, dir.file("out.dvp")),
            (std::vector<float>{0.01f, static_cast<float>(1 * 0.99 / 2500 + 0.01),
                                static_cast<float>(1001 * 0.99 / 2500 + 0.01),
                                static_cast<float>(2001 * 0.99 / 2500 + 0.01)}));
}

TEST(ExporterDVP, FailuresToWriteAreReported) {
  Survey s;
  Survey::addArray(s.addMeasurement(43831.5), s.spectrum, {1.0f}, s.raw);
  TempDir dir;
  // A file inside a folder that does not exist cannot be opened, and the message names only the
  // file, not the folder.
  const std::string missingFolder = dir.file("missing/out.dvp");
  ExportResult result = runExport(s.exporter(), missingFolder);
  EXPECT_EQ(result.errors, (std::vector<std::string>{"Writing to file out.dvp failed."}));
  EXPECT_TRUE(result.progress.empty());
  EXPECT_TRUE(result.terminated);
  // Nothing written, nothing renumbered.
  EXPECT_FALSE(std::filesystem::exists(missingFolder));
  // The id is still -1, so the project's measurements were not renumbered.
  EXPECT_EQ(s.project.measurements().front()->id(), -1);

  // On /dev/full the open succeeds but writing fails for lack of space, which covers a failure
  // after opening; the message again carries only the last part of the path, full.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  result = runExport(s.exporter(), "/dev/full");
  EXPECT_EQ(result.errors, (std::vector<std::string>{"Writing to file full failed."}));
  EXPECT_TRUE(result.terminated);
}

}  // namespace
}  // namespace ostra
