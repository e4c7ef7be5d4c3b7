#ifndef OSTRA_SURVEY_GEN_SURVEY_GENERATOR_H_
#define OSTRA_SURVEY_GEN_SURVEY_GENERATOR_H_

// Writes a synthetic survey of the acquisition system into a folder:
//
//   survey_001.json ...  data files, one per recording. Each starts with the
//                        system line, the sensor descriptions and the
//                        calibration line, followed by the measurement lines of
//                        all sensors in order of time: a spectrum about every
//                        second, a GPS fix every 200 ms, a depth reading every
//                        second, and pause markers around some of the turns.
//   survey_001 (1).json  with the duplicate option only: a copy of the first
//                        data file, as a file manager names it.
//   true_gain.csv        "timestamp_ms,a1": the gain each spectrum was drawn
//                        with (a gain step included), on the calibration's
//                        512-channel scale.
//   true_radon.csv       "timestamp_ms,radon": with the radon option only, the
//                        radon in the air (Bq/m^3) each spectrum was drawn with.
//   true_ground.csv      with the airborne option only: a comment line giving
//                        the Cosmics count rate, then
//                        "timestamp_ms,height_m,K40,U238,Th232,cosmic,radon":
//                        each spectrum's height above the ground, the ground's
//                        concentrations below it (Bq/kg, before attenuation),
//                        its cosmic component and its radon (Bq/m^3, or 0).
//
// Consecutive recordings are separated by a short break; the survey goes on
// meanwhile. The output depends only on the options (the seed included).
// Measurement lines and markers are written in the options' layout; another
// layout changes their text only, not the draws, the times or the values.
// A broadening of the peaks changes the spectra only: the calibration stays
// that of the healthy detector.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "survey_gen/flight_model.h"
#include "survey_gen/random_source.h"
#include "survey_gen/sensor_description.h"
#include "survey_gen/spectrum_model.h"
#include "survey_gen/survey_options.h"
#include "survey_gen/survey_scene.h"
#include "survey_gen/survey_track.h"

namespace ostra {

class OutputFile;

class SurveyGenerator {
 public:
  // Time of the first recording: 2023-06-14 08:00:00 UTC.
  static constexpr int64_t kSurveyStartMs = 1686729600000;

  explicit SurveyGenerator(SurveyOptions options);

  // Writes every file. Raises OstraError when a file or the folder cannot be written.
  void run();

  // "survey_001.json" for index 0.
  static std::string dataFileName(int index);
  // "survey_001 (1).json" for index 0: the name a file manager gives a copy.
  static std::string copyFileName(int index);

 private:
  struct Marker {
    int64_t time;
    bool stop;
  };

  // The files of the truth every spectrum was drawn with.
  struct TruthFiles {
    OutputFile* gains;
    OutputFile* radon;   // null without radon
    OutputFile* ground;  // null on the ground
  };

  // The calibration object as JSON text, before enciphering.
  std::string calibration() const;
  // The parsing template admitting every sensor of the survey, lines ended by CR LF.
  std::string parserTemplate() const;
  // System line, sensor descriptions and calibration line of every file.
  std::vector<std::string> headerLines() const;
  // Writes one recording of `spectra` spectra starting at `startMs`; returns its end.
  int64_t writeRecording(const std::string& path, int64_t startMs, int32_t spectra, const TruthFiles& truth);
  std::vector<Marker> pauseMarkers(int64_t startMs, int64_t endMs) const;
  // Rewrites the measurement line or marker that takes up `text` from `start`
  // in the layout of the options; "id" `id` when it is 0 or more.
  void applyLayout(std::string& text, size_t start, int64_t id) const;
  // The gain the survey's spectrum `index` (from 0, over all files) is drawn
  // with, its accumulation centred `seconds` after the survey start.
  double gainOf(int64_t index, double seconds) const;
  // Writes the spectrum `number` of its recording (from 0), stamped `time`.
  void writeSpectrum(OutputFile& out, int64_t number, int64_t time, int64_t realMs, const TruthFiles& truth);
  void writeGpsFix(OutputFile& out, int64_t time, int64_t fixTime);
  void writeDepth(OutputFile& out, int64_t time);

  SurveyOptions options_;
  SpectrumModel model_;  // the healthy detector's, which the calibration describes
  // With broadened peaks only, its tables taking about 0.1 s to build: the
  // model the spectra are drawn from instead.
  std::optional<SpectrumModel> broadenedModel_;
  SurveyScene scene_;
  std::optional<FlightModel> flight_;  // airborne surveys only
  SurveyTrack track_;
  SensorDescription spectrometer_;
  SensorDescription gps_;
  SensorDescription depth_;
  RandomSource countsRandom_;
  RandomSource timingRandom_;
  RandomSource gpsRandom_;
  RandomSource depthRandom_;
  double gpsError_[3] = {0.0, 0.0, 0.0};  // east, north, up; metres
  int64_t spectraWritten_ = 0;            // in all files so far
  std::vector<double> expected_;
  std::vector<uint32_t> counts_;
};

}  // namespace ostra

#endif  // OSTRA_SURVEY_GEN_SURVEY_GENERATOR_H_
