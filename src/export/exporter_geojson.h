#ifndef OSTRA_EXPORT_EXPORTER_GEOJSON_H_
#define OSTRA_EXPORT_EXPORTER_GEOJSON_H_

// Writes the survey as a GeoJSON FeatureCollection (RFC 7946, UTF-8) for GIS:
// one Point feature per row of the CSV export, in the same order, one feature
// per line, written as the rows are fitted.
//
// Geometry: [longitude, latitude], plus the elevation above mean sea level
// when the GPS gives one ("HeightMSL"), from the items the GPX track reads
// (TGpsFix); "geometry": null for a row without a position.
// Properties, in this order:
//   "time"          the time stamp, ISO 8601 UTC with milliseconds (null for
//                   a time stamp beyond the calendar's years 1 to 9999);
//   "timestamp"     days since 1899-12-30, as in the CSV file;
//   per exported quantity that is not a spectrum, under its CSV heading, the
//                   value of the CSV cell (null where the cell is empty or
//                   holds an array);
//   "total_counts"  the sum of the channels of the row's spectrum
//                   (TRowSelection::spectrumOf; null without one);
// and, when the project's first DCF text holds a calibration and the first
// required quantity is a spectrum:
//   "Stab"          the gain the row is fitted at (TRowResults: the GSF
//                   file's "Stab" from the same blocks, but on each side of
//                   a sudden step inside a block that side's gain);
//   the concentrations of the row's own spectrum at that gain, their errors,
//   count rate, fit quality and dose rate, and with the run's processing
//   profile the field chain's values, under TConcentrationFit's headers.
// With a calibration the collection also carries a member "processing"
// before "features" that states how the values were made (apparent or
// corrected, the neighbours per side, the cosmic term's source and k, the
// profile and the rows it corrected).
// Numbers are the shortest text that reads back as the same double; a value
// that is not finite is null. A property name already taken by an earlier
// property gets " 2", " 3", ... appended, so that no name repeats.
//
// Messages through onError: the run's report of a block whose
// re-stabilisation fails, when this export is the first to need it (the
// export goes on); "The imported DCF calibration
// data is invalid; the GeoJSON file holds no concentrations." (the file is
// written with the quantities alone); "Writing to file <name> failed."
// followed by the cause for a failure that ends the export. The parser
// refuses the export before it starts when the project holds no spectra of
// the synchronising spectrometer: the rows would be no survey.
// Progress: with a calibration, the run's results (when this export is the
// first to need them) cover 0 to 2/3 and the features the rest; without, the
// features cover 0 to 1.

#include <memory>
#include <string>
#include <vector>

#include "export/exporter_generic.h"
#include "export/row_cells.h"
#include "export/text_file_writer.h"
#include "results/row_results.h"
#include "results/row_spectra.h"

namespace ostra {

class TExporterGeoJSON : public TExporterGeneric {
 public:
  explicit TExporterGeoJSON(TVeltanProject& veltanProject);
  ~TExporterGeoJSON() override;

 protected:
  void Execute() override;

 private:
  // Whether the rows get results: they are spectra and the run has a
  // calibration; reports one that cannot be read.
  bool readsCalibration();
  // The collection's "processing" member: how the rows' values were made.
  void appendProcessing(std::string& out);
  // Quoted, escaped property names with their ':', in property order.
  void nameProperties();
  void writeFeatures(TTextFileWriter& file, float progressFrom);
  void appendFeature(std::string& out, const TRecordMeasurement& measurement, size_t row);
  // The sum of a spectrum item's channels, in doubles.
  double totalCounts(const TRecordDataArray& spectrum);
  void appendResults(std::string& out, size_t row, size_t& name);

  // The quantities written as properties, and their cells of the current row.
  std::vector<TRecordQuantity*> _scalarQuantities;
  std::unique_ptr<TRowCells> _cells;
  std::vector<std::string> _names;
  // The run's gains and fit results, with rows and a calibration.
  const TRowResults* _results = nullptr;
  std::vector<float> _channels;
};

}  // namespace ostra

#endif  // OSTRA_EXPORT_EXPORTER_GEOJSON_H_
