/*
 * Writes the positions of the exportable measurements as a GPX track. Execute opens the file and
 * writes the header, then each track point, then the footer, then closes the file.
 * writeTrackPoints walks the exportable measurements through forEachExportable with shareWalked as
 * its progress scale. Measurements without a position add no point but still count toward
 * progress.
 */
#include "export/exporter_gpx.h"

#include "model/gps_fix.h"
#include "util/date_time.h"
#include "util/number_text.h"

namespace ostra {
namespace {

constexpr char kHeader[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>"
    "<gpx version=\"1.1\" creator=\"Ostra parser\" xmlns=\"http://www.topografix.com/GPX/1/1\">"
    "<trk><trkseg>\r\n";
constexpr char kFooter[] = "</trkseg></trk></gpx>";

}  // namespace

TExporterGPX::TExporterGPX(TVeltanProject& veltanProject) : TExporterGeneric(veltanProject) {}

TExporterGPX::~TExporterGPX() { stopThread(); }

// Nothing here catches errors, so an exception from writing escapes Execute to the worker's own
// report.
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
  // The buffered points are flushed before the final progress of 1, which forEachExportable never
  // sends itself.
  gpxFile.flush();
  notifyProgress(1.0f);
}

void TExporterGPX::writeFooter(TTextFileWriter& gpxFile) {
  gpxFile.append(kFooter);
  gpxFile.flush();
}

void TExporterGPX::appendTrackPoint(std::string& out, const TRecordMeasurement& measurement) {
  const TGpsFix fix(measurement);
  // A measurement without a position is skipped, so it produces no text at all.
  if (!fix.hasPosition()) return;

  out += "<trkpt lat=\"";
  appendGeneral(out, fix.latitude());
  out += "\" lon=\"";
  appendGeneral(out, fix.longitude());
  out += "\">";
  // The elevation comes from the height, not the height above mean sea level used by GeoJSON.
  if (fix.hasHeight()) {
    out += "<ele>";
    appendGeneral(out, fix.height());
    out += "</ele>";
  }
  out += "<time>";
  // false here drops the milliseconds, so the time is written to the whole second.
  appendIsoDateTime(out, measurement.timestamp(), false);
  out += "</time></trkpt>\r\n";
}

}  // namespace ostra
