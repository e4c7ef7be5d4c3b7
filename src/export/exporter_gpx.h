#ifndef OSTRA_EXPORT_EXPORTER_GPX_H_
#define OSTRA_EXPORT_EXPORTER_GPX_H_

// Writes the positions of the exportable measurements as one GPX 1.1 track of
// one segment, in ASCII. A measurement becomes a track point when it holds
// data of a quantity labelled "Lat" and one labelled "Lon" of a sensor of class
// "GPS" (the last such item wins; "Height" gives the elevation, left out when
// missing). Each point is one line ending in CR LF:
//
//   <trkpt lat="52.1" lon="4.25"><ele>3</ele><time>2020-01-01T12:00:00Z</time></trkpt>
//
// Numbers are the general number text of the 64-bit values; the time is the
// time stamp as it stands (no zone conversion) to the whole second, after
// rounding to the millisecond. The header line precedes the points, the
// footer "</trkseg></trk></gpx>" ends the file without a line break.
// exportedQuantities and exportedSets play no part.

#include <string>

#include "export/exporter_generic.h"
#include "export/text_file_writer.h"
#include "model/record_measurement.h"

namespace ostra {

class TExporterGPX : public TExporterGeneric {
 public:
  explicit TExporterGPX(TVeltanProject& veltanProject);
  ~TExporterGPX() override;

 protected:
  void Execute() override;

 private:
  static void openFile(TTextFileWriter& gpxFile);
  void writeTrackPoints(TTextFileWriter& gpxFile);
  static void writeFooter(TTextFileWriter& gpxFile);
  static void appendTrackPoint(std::string& out, const TRecordMeasurement& measurement);
};

}  // namespace ostra

#endif  // OSTRA_EXPORT_EXPORTER_GPX_H_
