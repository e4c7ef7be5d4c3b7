#include "export/exporter_gpx.h"

#include <cmath>
#include <cstdint>

#include "util/date_time.h"
#include "util/number_text.h"

namespace ostra {
namespace {

// Stands for a coordinate that the measurement does not hold; anything above
// kFound was found.
constexpr double kMissing = -99999;
constexpr double kFound = -99998;

constexpr char kHeader[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>"
    "<gpx version=\"1.1\" creator=\"Ostra parser\" xmlns=\"http://www.topografix.com/GPX/1/1\">"
    "<trk><trkseg>\r\n";
constexpr char kFooter[] = "</trkseg></trk></gpx>";

// A coordinate worth writing: found, and a number a GPX reader can take.
bool isFound(double value) { return value > kFound && std::isfinite(value); }

int64_t floorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

void appendDigits(std::string& out, int64_t value, int width) {
  if (value < 0) {
    out += '-';
    value = -value;
  }
  const std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width) out.append(width - digits.size(), '0');
  out += digits;
}

// "yyyy-mm-ddThh:nn:ssZ" of the time stamp read as it stands. The time stamp
// is taken to the millisecond as in the project file's "vT", so both files
// agree; the milliseconds are then dropped.
void appendTimeText(std::string& out, TDateTime timestamp) {
  const int64_t milliseconds = timestampToUnixMs(timestamp);
  const int64_t days = floorDiv(milliseconds, kMillisecondsPerDay);
  const int64_t secondOfDay = (milliseconds - days * kMillisecondsPerDay) / 1000;
  // Civil date of a count of days since 1970-01-01 (proleptic Gregorian), by
  // eras of 400 years.
  const int64_t shifted = days + 719468;
  const int64_t era = floorDiv(shifted, 146097);
  const int64_t dayOfEra = shifted - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t monthIndex = (5 * dayOfYear + 2) / 153;  // 0 is March
  const int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  const int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

  appendDigits(out, year, 4);
  out += '-';
  appendDigits(out, month, 2);
  out += '-';
  appendDigits(out, day, 2);
  out += 'T';
  appendDigits(out, secondOfDay / 3600, 2);
  out += ':';
  appendDigits(out, secondOfDay / 60 % 60, 2);
  out += ':';
  appendDigits(out, secondOfDay % 60, 2);
  out += 'Z';
}

}  // namespace

TExporterGPX::TExporterGPX(TVeltanProject& veltanProject) : TExporterGeneric(veltanProject) {}

TExporterGPX::~TExporterGPX() { stopThread(); }

void TExporterGPX::Execute() {
  TTextFileWriter gpxFile;
  if (!openOutputFile(gpxFile)) return;
  openFile(gpxFile);
  writeTrackPoints(gpxFile);
  writeFooter(gpxFile);
  gpxFile.close();
}

void TExporterGPX::openFile(TTextFileWriter& gpxFile) {
  gpxFile.append(kHeader);
  gpxFile.flush();
}

void TExporterGPX::writeTrackPoints(TTextFileWriter& gpxFile) {
  forEachExportable(shareWalked, [&](const TRecordMeasurement& measurement) {
    appendTrackPoint(gpxFile.buffer(), measurement);
    gpxFile.flushIfFull();
  });
  gpxFile.flush();
  notifyProgress(1.0f);
}

void TExporterGPX::writeFooter(TTextFileWriter& gpxFile) {
  gpxFile.append(kFooter);
  gpxFile.flush();
}

void TExporterGPX::appendTrackPoint(std::string& out, const TRecordMeasurement& measurement) {
  double latitude = kMissing;
  double longitude = kMissing;
  double elevation = kMissing;
  measurement.forEachItem([&](const TRecordData& item) {
    const TRecordQuantity* quantity = item.quantity();
    if (quantity == nullptr || quantity->sensor() == nullptr || quantity->sensor()->classID() != "GPS") return;
    const std::string& label = quantity->qLabel();
    if (label == "Lat") {
      latitude = item.value();
    } else if (label == "Lon") {
      longitude = item.value();
    } else if (label == "Height") {
      elevation = item.value();
    }
  });
  if (!isFound(latitude) || !isFound(longitude)) return;

  out += "<trkpt lat=\"";
  appendGeneral(out, latitude);
  out += "\" lon=\"";
  appendGeneral(out, longitude);
  out += "\">";
  if (isFound(elevation)) {
    out += "<ele>";
    appendGeneral(out, elevation);
    out += "</ele>";
  }
  out += "<time>";
  appendTimeText(out, measurement.timestamp());
  out += "</time></trkpt>\r\n";
}

}  // namespace ostra
