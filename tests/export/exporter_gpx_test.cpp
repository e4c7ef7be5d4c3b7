/*
 * Checks the GPX track exporter end to end. Each test builds a small survey with a spectrometer
 * and GPS quantities, exports it into a temporary file, and then either compares the text byte for
 * byte or reads it back with gpsbabel. The Track fixture adds measurements that carry a spectrum,
 * optionally with Lat, Lon and Height. Its exporter() builds a fresh exporter that requires the
 * spectrum, so every call starts a new export. The tests cover which measurements become track
 * points, how numbers and times are formatted, progress reports and write failures.
 */
#include "export/exporter_gpx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "export/export_test_support.h"
#include "export/external_reader.h"
#include "export/progress_probe.h"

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

// Every export starts with exactly this header, with CR LF only after the opening track segment;
// an export with no points is this followed directly by kFooter.
const std::string kHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>"
    "<gpx version=\"1.1\" creator=\"Ostra parser\" xmlns=\"http://www.topografix.com/GPX/1/1\">"
    "<trk><trkseg>\r\n";
// Written straight after the last track point's CR LF, with no line break of its own.
const std::string kFooter = "</trkseg></trk></gpx>";

// TDateTime counts days since 1899-12-30, with the time of day as the fraction (the time cases
// below pin this down), so 43831.5 is noon on 2020-01-01.
constexpr TDateTime kNewYear2020Noon = 43831.5;
// One second as a fraction of a day, so adding k * kSecond steps a timestamp by k whole seconds.
constexpr double kSecond = 1.0 / 86400;

// A survey of spectra with GPS values; the spectrum is required, as the
// export dispatch requires it.
struct Track : TestProject {
  // Spectrum comes from the spectrometer sensor and Lat, Lon and Height from the gps sensor; the
  // tests below show that the same labels on another sensor, or in lower case, are ignored.
  Track() {
    spectrum = addQuantity(spectrometer, "Spectrum", "cnts", 1.0f);
    lat = addQuantity(gps, "Lat", "degree");
    lon = addQuantity(gps, "Lon", "degree");
    height = addQuantity(gps, "Height", "m");
  }
  // An exportable measurement: it holds the spectrum.
  TRecordMeasurement& addSpectrum(TDateTime timestamp) {
    // Every measurement built here carries the two-channel spectrum, because only measurements
    // holding the required spectrum are exported.
    TRecordMeasurement& measurement = addMeasurement(timestamp);
    addArray(measurement, spectrum, {1.0f, 2.0f}, raw);
    return measurement;
  }
  TRecordMeasurement& addPosition(TDateTime timestamp, double latitude, double longitude) {
    // Lat and Lon are stored as synced values; tests add raw items on top to check which one is
    // written.
    TRecordMeasurement& measurement = addSpectrum(timestamp);
    addValue(measurement, lat, latitude, synced);
    addValue(measurement, lon, longitude, synced);
    return measurement;
  }
  // Replaces any earlier exporter, so each call hands out one that has not run yet; the required
  // quantity is set the same way the export dispatch sets it.
  TExporterGPX& exporter() {
    gpx = std::make_unique<TExporterGPX>(project);
    gpx->requiredQuantities() = {spectrum};
    return *gpx;
  }

  TRecordQuantity* spectrum;
  TRecordQuantity* lat;
  TRecordQuantity* lon;
  TRecordQuantity* height;
  // Owns the exporter that exporter() returns, keeping it alive as long as the fixture.
  std::unique_ptr<TExporterGPX> gpx;
};

// Runs one export into a fresh temporary directory, expects no errors and a terminated run, and
// returns the file's text before the directory is removed.
std::string exportText(TExporterGPX& exporter) {
  TempDir dir;
  const std::string path = dir.file("out.gpx");
  const ExportResult run = runExport(exporter, path);
  EXPECT_TRUE(run.errors.empty()) << run.errors.front();
  EXPECT_TRUE(run.terminated);
  return readFile(path);
}

// Points fall at 0 to 7 seconds. A trkpt is written only when the measurement has a spectrum plus
// a finite Lat and Lon from the gps sensor, so the expected text skips 3, 4 and 5 seconds.
TEST(ExporterGPX, TrackPointsToTheCharacter) {
  Track t;
  t.addPosition(kNewYear2020Noon, 52.1, 4.25);
  // A Height of 0 is still written, as <ele>0</ele>.
  Track::addValue(t.addPosition(kNewYear2020Noon + kSecond, 52.2, 4.5), t.height, 0.0, t.raw);
  // A Height of -99999 produces no ele element, as the third expected point shows.
  Track::addValue(t.addPosition(kNewYear2020Noon + 2 * kSecond, 52.3, 4.75), t.height, -99999,
                  t.raw);
  // Lat without Lon gives no track point at 3 seconds.
  Track::addValue(t.addSpectrum(kNewYear2020Noon + 3 * kSecond), t.lat, 52.4, t.raw);  // no Lon

  // Not exportable: no spectrum.
  TRecordMeasurement& withoutSpectrum = t.addMeasurement(kNewYear2020Noon + 4 * kSecond);
  Track::addValue(withoutSpectrum, t.lat, 1.0, t.raw);
  Track::addValue(withoutSpectrum, t.lon, 2.0, t.raw);

  // "Lat" and "Lon" of another sensor class, and "lat" in lower case, count for nothing.
  TRecordSensor* depth = t.addSensor("depth0", "Depth");
  TRecordMeasurement& foreign = t.addSpectrum(kNewYear2020Noon + 5 * kSecond);
  // Lat and Lon on the depth sensor leave this measurement without a position, so 5 seconds is
  // absent.
  Track::addValue(foreign, t.addQuantity(depth, "Lat"), 1.0, t.raw);
  Track::addValue(foreign, t.addQuantity(depth, "Lon"), 2.0, t.raw);
  TRecordMeasurement& lowerCase = t.addPosition(kNewYear2020Noon + 6 * kSecond, 52.6, 4.6);
  // The lower-case lat item and the depth sensor's Height leave the synced 52.6, 4.6 in place and
  // add no ele element.
  Track::addValue(lowerCase, t.addQuantity(t.gps, "lat"), 1.0, t.raw);
  Track::addValue(lowerCase, t.addQuantity(depth, "Height"), 7.0, t.raw);

  // A later item wins, whatever its set; the 64-bit values are written with
  // 15 significant digits, not as 32-bit floats.
  TRecordMeasurement& later = t.addPosition(kNewYear2020Noon + 7 * kSecond, 10.0, 20.0);
  // Added after the synced Lat of 10.0, this raw value is the one written, and 15 significant
  // digits cut it to 52.1234567890123.
  Track::addValue(later, t.lat, 52.123456789012345, t.raw);
  // Comes out as -1E-5 in the attribute.
  Track::addValue(later, t.lon, -0.00001, t.synced);
  Track::addValue(later, t.height, 1234.5, t.raw);

  // Each trkpt has lat and lon attributes, an optional ele, and the time in UTC with a Z suffix,
  // and ends with CR LF.
  EXPECT_EQ(exportText(t.exporter()),
            kHeader +
                "<trkpt lat=\"52.1\" lon=\"4.25\"><time>2020-01-01T12:00:00Z</time></trkpt>\r\n"
                "<trkpt lat=\"52.2\" lon=\"4.5\"><ele>0</ele><time>2020-01-01T12:00:01Z</time>"
                "</trkpt>\r\n"
                "<trkpt lat=\"52.3\" lon=\"4.75\"><time>2020-01-01T12:00:02Z</time></trkpt>\r\n"
                "<trkpt lat=\"52.6\" lon=\"4.6\"><time>2020-01-01T12:00:06Z</time></trkpt>\r\n"
                "<trkpt lat=\"52.1234567890123\" lon=\"-1E-5\"><ele>1234.5</ele>"
                "<time>2020-01-01T12:00:07Z</time></trkpt>\r\n" +
                kFooter);
}

// An empty project, and one whose only measurement has a spectrum but no GPS values, both give the
// header followed directly by the footer.
TEST(ExporterGPX, WithoutPositionsTheHeaderIsFollowedByTheFooter) {
  Track empty;
  EXPECT_EQ(exportText(empty.exporter()), kHeader + kFooter);

  Track noGps;
  noGps.addSpectrum(kNewYear2020Noon);
  EXPECT_EQ(exportText(noGps.exporter()), kHeader + kFooter);
}

// All three points share one timestamp. An infinite Lat or a NaN Lon drops the whole point, while
// an infinite Height drops only the ele element of the third point.
TEST(ExporterGPX, CoordinatesThatAreNoNumbersMakeNoTrackPoint) {
  Track t;
  t.addPosition(kNewYear2020Noon, INFINITY, 4.0);
  t.addPosition(kNewYear2020Noon, 52.0, NAN);
  Track::addValue(t.addPosition(kNewYear2020Noon, 52.0, 4.0), t.height, INFINITY, t.raw);
  EXPECT_EQ(exportText(t.exporter()),
            kHeader + "<trkpt lat=\"52\" lon=\"4\"><time>2020-01-01T12:00:00Z</time></trkpt>\r\n" +
                kFooter);
}

TEST(ExporterGPX, TimeIsTheTimeStampAsItStandsToTheSecond) {
  constexpr double kMillisecond = kSecond / 1000;
  const struct {
    TDateTime timestamp;
    const char* time;
  } cases[] = {
      {0.0, "1899-12-30T00:00:00Z"},
      {25569.0, "1970-01-01T00:00:00Z"},
      {25568.75, "1969-12-31T18:00:00Z"},
      {36586.0, "2000-03-01T00:00:00Z"},
      {43890.25, "2020-02-29T06:00:00Z"},
      {kNewYear2020Noon + 999 * kMillisecond, "2020-01-01T12:00:00Z"},  // milliseconds dropped
      {43832 - 0.9 * kMillisecond, "2020-01-01T23:59:59Z"},
      {43832 - 0.4 * kMillisecond, "2020-01-02T00:00:00Z"},  // rounds up to midnight
  };
  Track t;
  std::string expected = kHeader;
  for (const auto& c : cases) {
    // Every point has lat 1 and lon 2, so the expected lines differ only in the time element.
    t.addPosition(c.timestamp, 1.0, 2.0);
    expected += std::string("<trkpt lat=\"1\" lon=\"2\"><time>") + c.time + "</time></trkpt>\r\n";
  }
  EXPECT_EQ(exportText(t.exporter()), expected + kFooter);
}

// The expected "yyyy/mm/dd,hh:nn:ss" of point k: k seconds after 08:00 on
// 2023-06-14 (day 45091).
std::string surveyTime(int k) {
  // The hour is 8 plus the whole hours in k, so k = 3725 gives 09:02:05; the 2500 points end at
  // 08:41:39.
  char text[32];
  std::snprintf(text, sizeof text, "2023/06/14,%02d:%02d:%02d", 8 + k / 3600, k / 60 % 60, k % 60);
  return text;
}

// Runs only when gpsbabel is on the PATH. gpsbabel converts the track to unicsv on standard
// output, and TZ=UTC makes it print the times as they were written.
TEST(ExporterGPX, GpsbabelReadsBackEveryTrackPoint) {
  if (!hasProgram("gpsbabel")) GTEST_SKIP() << "gpsbabel is not installed";
  // Enough points that the text goes through the buffer in several writes.
  constexpr int kPoints = 2500;
  Track t;
  for (int k = 0; k < kPoints; ++k) {
    // Points start at 08:00:00 on day 45091 and are one second apart; latitude rises by 1e-5 and
    // longitude falls by 2e-5 per point.
    TRecordMeasurement& point =
        t.addPosition(45091 + (8 * 3600 + k) * kSecond, 52 + k * 1e-5, 5 - k * 2e-5);
    // Every third point (k = 0, 3, 6, ...) has no Height, which gpsbabel shows as an empty
    // Altitude field.
    if (k % 3 != 0) Track::addValue(point, t.height, k * 0.5, t.synced);
  }
  TempDir dir;
  const std::string path = dir.file("out.gpx");
  const ExportResult result = runExport(t.exporter(), path);
  ASSERT_TRUE(result.errors.empty()) << result.errors.front();

  // 2>&1 folds gpsbabel's messages into the output, so a failing status is shown together with
  // them.
  const auto read = runProgram("TZ=UTC gpsbabel -t -i gpx -f " + shellQuoted(path) +
                               " -o unicsv -F - 2>&1");
  ASSERT_EQ(read.status, 0) << read.output;
  std::istringstream lines(read.output);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "No,Latitude,Longitude,Altitude,Date,Time\r");
  int k = 0;
  for (; std::getline(lines, line); ++k) {
    SCOPED_TRACE(line);
    // Strips the CR that ends each unicsv line before the fields are split on commas.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream fields(line);
    std::string no, latitude, longitude, altitude, date, time;
    std::getline(fields, no, ',');
    std::getline(fields, latitude, ',');
    std::getline(fields, longitude, ',');
    std::getline(fields, altitude, ',');
    std::getline(fields, date, ',');
    std::getline(fields, time);
    // The tolerances of 1e-6 degrees here and 0.05 m for altitude leave room for rounding in the
    // written text and in gpsbabel's output.
    EXPECT_NEAR(std::stod(latitude), 52 + k * 1e-5, 1e-6);
    EXPECT_NEAR(std::stod(longitude), 5 - k * 2e-5, 1e-6);
    if (k % 3 == 0) {
      EXPECT_EQ(altitude, "");
    } else {
      EXPECT_NEAR(std::stod(altitude), k * 0.5, 0.05);
    }
    EXPECT_EQ(date + "," + time, surveyTime(k));
  }
  // The counter ends at the number of data lines read, so this checks that no point was lost or
  // added.
  EXPECT_EQ(k, kPoints);
}

// With 2500 measurements, progress is reported at 0, after 1000 (0.4) and 2000 (0.8), and finally
// at 1.0; the probe's manual clock keeps the throttle from dropping any of them.
TEST(ExporterGPX, ProgressEveryThousandMeasurementsThenOne) {
  Track t;
  for (int k = 0; k < 2500; ++k) t.addPosition(kNewYear2020Noon + k * kSecond, 1.0, 2.0);
  TempDir dir;
  EXPECT_EQ(everyProgressReport(t.exporter(), dir.file("out.gpx")),
            (std::vector<float>{0.0f, 0.4f, 0.8f, 1.0f}));
}

TEST(ExporterGPX, FailuresToWriteAreReported) {
  Track t;
  t.addPosition(kNewYear2020Noon, 52.1, 4.25);
  TempDir dir;
  // The folder is never created, so the file cannot be opened and nothing is written.
  const std::string missingFolder = dir.file("missing/out.gpx");
  ExportResult result = runExport(t.exporter(), missingFolder);
  // Only the file name appears in the message, not the full path.
  EXPECT_EQ(result.errors, (std::vector<std::string>{"Writing to file out.gpx failed."}));
  // No progress is reported when the file cannot be opened.
  EXPECT_TRUE(result.progress.empty());
  EXPECT_TRUE(result.terminated);
  EXPECT_FALSE(std::filesystem::exists(missingFolder));

  // /dev/full opens but fails every write, so the failure only shows when the buffered text is
  // written out.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  result = runExport(t.exporter(), "/dev/full");
  EXPECT_EQ(result.errors, (std::vector<std::string>{"Writing to file full failed."}));
  EXPECT_TRUE(result.terminated);
}

}  // namespace
}  // namespace ostra
