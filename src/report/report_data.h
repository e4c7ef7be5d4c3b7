#ifndef OSTRA_REPORT_REPORT_DATA_H_
#define OSTRA_REPORT_REPORT_DATA_H_

// What the quick-look report shows of a run: the data files as they were
// read, the exported rows, and what the re-stabilisation and the fit made of
// them. Plain values, filled by the report exporter and drawn by THtmlReport;
// a value a run does not have is NaN (numbers) or empty (texts, lists).
// Times are TDateTime (days since 1899-12-30).

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ostra {

struct TReportFile {
  std::string name;  // the file name without its folder
  int64_t lines = 0;
  // Line errors by message ("Invalid data"), in the order first met, with
  // how many lines each.
  std::vector<std::pair<std::string, int64_t>> errors;
  double firstTime = 0;  // NaN when the file gave no measurement
  double lastTime = 0;
  bool aborted = false;  // its reading stopped after too many line errors
  // Its last line was cut off: a logger that stopped, or a file read while
  // it was still being written.
  bool incompleteLastLine = false;
};

// One exported row (a spectrum of the synchronising spectrometer).
struct TReportRow {
  double time = 0;
  double longitude = 0;  // NaN without a position
  double latitude = 0;
  double height = 0;       // metres above ground; NaN without one
  double liveTime = 0;     // seconds
  double deadTime = 0;     // 1 - live time / real time; NaN without a real time
  double countRate = 0;    // counts per second of live time, all channels; NaN for no live time
  double gain = 0;         // the re-stabilised gain; NaN without a calibration
  double temperature = 0;  // the detector's temperature; NaN without a sensor giving it

  // Whether the row's coordinates name a place on the Earth: a latitude
  // within ±90° and a longitude within ±360° (receivers that count from 0 to
  // 360 included). NaN, and the absurd values a broken line can bring, do not.
  bool hasPosition() const { return std::fabs(latitude) <= 90 && std::fabs(longitude) <= 360; }
};

// A quantity drawn on the map besides the count rate (a concentration or the
// dose rate), one value per row (NaN where the row has none).
struct TReportLayer {
  std::string name;  // "40-K"
  std::string unit;  // "Bq/kg"
  std::vector<double> values;
  std::vector<double> errors;  // one standard error per value (NaN where none); empty without errors
};

// The detector's resolution in the re-stabilised sum spectrum of a stretch of
// rows (an hour, or the whole survey when shorter): the FWHM of the 40-K and
// 208-Tl peaks, NaN where the peak gave no fit.
struct TReportResolution {
  double from = 0;
  double to = 0;
  double fwhmPercent[2] = {0, 0};  // of 1461 keV and of 2615 keV
};

// A sudden step of the gain inside a re-stabilisation block: the rows on
// each side were fitted at that side's gain rather than the block's.
struct TReportGainStep {
  size_t row = 0;       // the first row at the new gain
  size_t firstRow = 0;  // the rows whose gains were changed: firstRow to
  size_t endRow = 0;    // endRow - 1, the block's
  double gainBefore = 0;
  double gainAfter = 0;
};

// The Poisson deviance per degree of freedom of a stretch's summed spectrum
// against the sum of its rows' fitted models; NaN without counts.
struct TReportModelCheck {
  double from = 0;
  double to = 0;
  double deviancePerDof = 0;
};

struct TReportData {
  std::string title;         // the output file's name without its folder
  std::string system;        // the acquisition system's name; empty when unknown
  std::string detector;      // the spectrometer's name; empty when unknown
  std::string templateName;  // the parsing template's name; empty for one derived from the data
  std::vector<TReportFile> files;
  int64_t spectraImported = 0;
  int64_t spectraExported = 0;
  int64_t spectraPaused = 0;
  // Times of the paused spectra that were left out (or NaN-free empty).
  std::vector<double> pauses;
  double distanceMetres = 0;          // along the track of the exported rows
  double gpsReadingsPerSpectrum = 0;  // NaN without a GPS
  // Times of the GPS's own readings, in time order (not those resampled onto the rows).
  std::vector<double> gpsTimes;
  // Ranges of the GPS's satellite count and hDOP; NaN where the GPS gives none.
  double satellitesMin = 0, satellitesMax = 0;
  double hdopMin = 0, hdopMax = 0;
  std::string calibration;  // its name; empty without one
  int32_t blocksAccepted = 0;
  int32_t blocksRejected = 0;
  std::vector<TReportGainStep> gainSteps;
  std::vector<TReportRow> rows;
  std::vector<TReportLayer> layers;
  // Sum of the exported rows' spectra, channel by channel.
  std::vector<double> sumSpectrum;
  // Sum of the rows' re-stabilised spectra on the energy scale: bin i covers
  // energyOffsetKeV + i * energyBinKeV to the next; empty without a calibration.
  std::vector<double> energySpectrum;
  double energyOffsetKeV = 0;
  double energyBinKeV = 0;
  // The detector's resolution over the day, stretch by stretch, and the
  // same fits of the calibration's standard spectra (FWHM in percent; NaN
  // without one): the detector as it was calibrated.
  std::vector<TReportResolution> resolution;
  double referenceFwhmPercent[2] = {NAN, NAN};
  // How well the rows' fitted models add up to each stretch's summed
  // spectrum (the stretches of the resolution).
  std::vector<TReportModelCheck> modelCheck;
  std::string temperatureUnit;  // of TReportRow::temperature; empty without one
  // How the concentrations were made (their estimator, cosmic term and, with
  // a processing profile, the field chain and the rows it could not
  // correct); empty without a calibration.
  std::string processing;
};

}  // namespace ostra

#endif  // OSTRA_REPORT_REPORT_DATA_H_
