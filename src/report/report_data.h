#ifndef OSTRA_REPORT_REPORT_DATA_H_
#define OSTRA_REPORT_REPORT_DATA_H_

// What the quick-look report shows of a run: the data files as they were
// read, the exported rows, and what the re-stabilisation and the fit made of
// them. Plain values, filled by the report exporter and drawn by THtmlReport;
// a value a run does not have is NaN (numbers) or empty (texts, lists).
// Times are TDateTime (days since 1899-12-30).

#include <cmath>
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
};

// A stretch between two exported rows longer than the synchroniser bridges.
struct TReportGap {
  double from = 0;
  double to = 0;
};

// One exported row (a spectrum of the synchronising spectrometer).
struct TReportRow {
  double time = 0;
  double longitude = 0;  // NaN without a position
  double latitude = 0;
  double height = 0;     // metres above ground; NaN without one
  double liveTime = 0;   // seconds
  double countRate = 0;  // counts per second of live time, all channels; NaN for no live time
  double gain = 0;       // the re-stabilised gain; NaN without a calibration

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
};

struct TReportData {
  std::string title;  // the output file's name without its folder
  std::vector<TReportFile> files;
  int64_t spectraImported = 0;
  int64_t spectraExported = 0;
  int64_t spectraPaused = 0;
  // Times of the paused spectra that were left out (or NaN-free empty).
  std::vector<double> pauses;
  double distanceMetres = 0;  // along the track of the exported rows
  double maxGapSeconds = 0;   // the synchroniser's limit
  std::vector<TReportGap> gaps;
  double gpsReadingsPerSpectrum = 0;  // NaN without a GPS
  // Ranges of the GPS's satellite count and hDOP; NaN where the GPS gives none.
  double satellitesMin = 0, satellitesMax = 0;
  double hdopMin = 0, hdopMax = 0;
  std::string calibration;  // its name; empty without one
  int32_t blocksAccepted = 0;
  int32_t blocksRejected = 0;
  std::vector<TReportRow> rows;
  std::vector<TReportLayer> layers;
  // Sum of the exported rows' spectra, channel by channel.
  std::vector<double> sumSpectrum;
};

}  // namespace ostra

#endif  // OSTRA_REPORT_REPORT_DATA_H_
