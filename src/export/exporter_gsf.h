#ifndef OSTRA_EXPORT_EXPORTER_GSF_H_
#define OSTRA_EXPORT_EXPORTER_GSF_H_

// Writes the project as a GSF file: one row per exportable measurement with
// the values of every exported quantity, its spectrum brought to 512
// channels, and the calibration of the project's first DCF text, after every
// spectrum has been re-stabilised against that calibration.
//
// Columns: "Spectrum No" (the row's index), "Timestamp" (days since
// 1899-12-30), the labels of exportedQuantities in order (a cell is the last
// value of that quantity in the measurement, 0 where it has none; the
// spectrum quantity's own column stays 0), and "Stab" (each row's gain).
// The re-stabilisation runs when the first required quantity is a spectrum;
// otherwise (or with no required quantity) the file is written as it is,
// with the calibration's a0 and a1 set to 0 and 1.
//
// Messages through onError: "No DCF data found, unable to export to GSF."
// and "The imported DCF calibration data is invalid. Export to GSF has
// failed." (nothing is written then); for a block of spectra whose
// re-stabilisation fit fails, "Re-stabilisation failed for spectra <first>
// to <last>; they keep the previous gain and are tagged." (or "for spectrum
// <row>; it keeps ... and is tagged.") followed by the cause, after which the
// export goes on; and, for any failure that ends the export (a label that
// collides with a column of the file, a file that cannot be written),
// "Writing to file <name> failed." followed by the cause.
// The spectra, their gains and the re-stabilisation's reports are the run's
// (TRunResults), shared with the GeoJSON file and the report.
// Progress: the run's re-stabilisation, when this export is the first to need
// it, covers 0 to 2/3, the table the rest; the exporter reports no final 1.

#include <cstdint>
#include <memory>
#include <string>

#include "export/exporter_generic.h"
#include "gammatools/gamma_tools.h"
#include "gammatools/gsf.h"
#include "model/record_measurement.h"
#include "results/row_spectra.h"
#include "results/run_results.h"

namespace ostra {

class TExporterGSF : public TExporterGeneric {
 public:
  explicit TExporterGSF(TVeltanProject& veltanProject);
  ~TExporterGSF() override;

 protected:
  void Execute() override;

 private:
  void buildAndSave(const TGammaTools& calibration);
  void addHeaders(TGSF& gsf) const;
  // The table's rows and, when `makeSpectra` is set, each row's spectrum as
  // TRowSpectra makes it; otherwise the run's re-stabilised rows (the same
  // rows in the same order) give the spectra.
  void fillTable(TGSF& gsf, bool makeSpectra);
  static void addRowColumns(TGSF& gsf);
  void save(TGSF& gsf);
};

}  // namespace ostra

#endif  // OSTRA_EXPORT_EXPORTER_GSF_H_
