#ifndef OSTRA_EXPORT_EXPORTER_HTML_H_
#define OSTRA_EXPORT_EXPORTER_HTML_H_

// Writes the quick-look report of a run: one self-contained HTML page
// (THtmlReport) with the run's files and their line errors, the spectra
// imported, exported and paused, gaps, GPS coverage, the calibration and its
// re-stabilisation, a map of the track, time series and the sum spectrum.
//
// The rows are those of the CSV export, each with its live and dead time, its
// count rate and the detector's temperature where a sensor gives one. What
// only the import saw (lines, line errors, aborted reading and a cut-off last
// line per file, paused spectra) comes from setImportLog, the template's name from
// setTemplateName. With a calibration (the project's first DCF text) and a
// spectrum as the first required quantity, each row gets its re-stabilised
// gain and the report its K, U, Th and dose-rate series with their errors,
// from the same fit as the GeoJSON export, the resolution and how well the
// fitted models explain each hour's sum.
//
// The gains and layers are the run's (TRunResults), shared with the GSF and
// GeoJSON files. Messages through onError: the run's report of a block whose
// re-stabilisation fails, when the report is the first output to need it
// (the export goes on), and "Writing to file <name> failed." followed by the
// cause.

#include <string>
#include <unordered_map>
#include <vector>

#include "export/exporter_generic.h"
#include "import/import_log.h"
#include "report/report_data.h"
#include "results/model_check.h"
#include "results/resolution_track.h"
#include "results/row_counts.h"
#include "results/row_results.h"
#include "results/row_spectra.h"

namespace ostra {

class TExporterHTML : public TExporterGeneric {
 public:
  explicit TExporterHTML(TVeltanProject& veltanProject);
  ~TExporterHTML() override;

  // Files, lines, line errors, paused spectra and the calibration's name as
  // the import saw them.
  void setImportLog(const TImportLog& log);
  // The parsing template's name; empty for one derived from the data.
  void setTemplateName(std::string name) { _report.templateName = std::move(name); }

 protected:
  void Execute() override;

 private:
  // The rows, with their counts and the sum spectrum from `counts`.
  void readRows(const TRowCounts& counts);
  // A row whose spectrum holds `total` counts.
  void addRow(const TRecordMeasurement& measurement, double total);
  // File times, spectra imported and GPS coverage, in one walk of the project.
  void readProject();
  // Widens the satellite and hDOP ranges by a GPS line; false for another line.
  bool readGpsLine(const TRecordMeasurement& measurement);
  // What an item of `quantity` is to the report: a raw spectrum, a GPS
  // reading (satellites, hDOP or another), a spectrum's real time, a
  // temperature, or none of them.
  enum class ItemRole { kNone, kSpectrum, kGps, kSatellites, kHdop, kRealTime, kTemperature };
  ItemRole roleOf(const TRecordQuantity* quantity);
  void addResults(const TRowResults& results);
  // How well the rows' models add up to each hour's sum.
  void addModelCheck(const TModelCheck& check);
  // The resolution measured hour by hour and in the calibration's standard
  // spectra, and the energy sum spectrum it was measured in.
  void addResolution(const TResolutionTrack& track);

  TReportData _report;
  std::unordered_map<const TRecordQuantity*, ItemRole> _itemRoles;
};

}  // namespace ostra

#endif  // OSTRA_EXPORT_EXPORTER_HTML_H_
