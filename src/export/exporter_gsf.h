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
// Progress: the table building covers 0 to 1/3, the re-stabilisation 1/3 to
// 2/3; the exporter reports no final 1.

#include <cstdint>
#include <memory>
#include <string>

#include "export/exporter_generic.h"
#include "export/row_spectra.h"
#include "gammatools/gamma_tools.h"
#include "gammatools/gsf.h"
#include "model/record_measurement.h"

namespace ostra {

class TExporterGSF : public TExporterGeneric {
 public:
  explicit TExporterGSF(TVeltanProject& veltanProject);
  ~TExporterGSF() override;

  // The calibration of a DCF text that is JSON, or is JSON once deciphered
  // with the start key; nullptr otherwise, also when the JSON holds no valid
  // calibration object (a text enciphered twice or an object wrapped in an
  // array included).
  static std::unique_ptr<TGammaTools> calibrationFromText(const std::string& text);

 protected:
  void Execute() override;

 private:
  void buildAndSave(const TGammaTools& calibration);
  void addHeaders(TGSF& gsf) const;
  void fillTable(TGSF& gsf);
  static void addRowColumns(TGSF& gsf);

  TRowSpectra _rowSpectra;
};

}  // namespace ostra

#endif  // OSTRA_EXPORT_EXPORTER_GSF_H_
