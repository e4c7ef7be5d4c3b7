/*
 * Writes a complete synthetic survey into a folder. The requested spectra are split across several
 * JSON data files, and each file starts with header lines (system, sensors, calibration). An event
 * loop then merges spectrum, GPS, depth and pause-marker lines in time order. Alongside, CSV truth
 * files record per spectrum the true gain and, when enabled, radon and the ground amounts of an
 * airborne survey. Counts, timing, GPS and depth each draw from their own random stream of the
 * same seed. The GPS error state and the running spectrum count are carried from one data file to
 * the next.
 */
#include "survey_gen/survey_generator.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>

#include "survey_gen/calibration_text.h"
#include "survey_gen/data_lines.h"
#include "survey_gen/output_file.h"
#include "util/error.h"
#include "util/number_text.h"

namespace ostra {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Appears in the spectrometer's eId, its config and the calibration's detector id.
constexpr int kSpectrometerSerial = 2716;
constexpr int kDepthSerial = 815;
constexpr int64_t kGpsIntervalMs = 200;
constexpr int64_t kSpectrumIntervalMs = 1000;
constexpr int64_t kDepthIntervalMs = 1000;
// Sentinel for an exhausted event source. It exceeds every real time, so std::min skips it, and
// the loop ends once all four sources return it.
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

// Survey origin (start of the first line) and the carrier's antenna.
constexpr double kOriginLatitude = 52.03612;
constexpr double kOriginLongitude = 5.65917;
// Positions are turned into degrees on a sphere of this radius (the WGS 84 equatorial radius)
// around the fixed origin.
constexpr double kEarthRadius = 6378137.0;
constexpr double kAntennaHeight = 1.9;

// Non-paralysable dead time of the MCA per counted pulse, seconds.
constexpr double kDeadTimePerCount = 5e-6;

// GPS position error: a correlated wander (about 5 s) of this size per axis.
constexpr double kGpsErrorMetres[3] = {0.35, 0.35, 0.8};
// Per-fix correlation 0.96 at 200 ms gives a correlation time of 0.2 / -ln 0.96, about 4.9 s.
constexpr double kGpsErrorCorrelation = 0.96;  // from one 200 ms fix to the next

// Separate stream numbers keep concerns independent. Changing the channel count changes how many
// Poisson draws the counts stream makes, yet leaves GPS noise and timing unchanged.
constexpr uint64_t kCountsStream = 10;
constexpr uint64_t kTimingStream = 11;
constexpr uint64_t kGpsStream = 12;
constexpr uint64_t kDepthStream = 13;

// Milliseconds since kSurveyStartMs, as seconds: the time base that the track, scene and flight
// are evaluated on.
double surveySeconds(int64_t timeMs) {
  return static_cast<double>(timeMs - SurveyGenerator::kSurveyStartMs) / 1000.0;
}

// Inverse of surveySeconds, rounded to the nearest millisecond.
int64_t surveyTime(double seconds) {
  return SurveyGenerator::kSurveyStartMs + std::llround(seconds * 1000.0);
}

int64_t jitter(RandomSource& random, int64_t lo, int64_t hi) {
  // Uniform integer in [lo, hi], inclusive at both ends. For lo 30 and hi 60, uniform() * 31 lies
  // in [0, 31) and truncates to 0..30, giving 30..60.
  return lo + static_cast<int64_t>(random.uniform() * static_cast<double>(hi - lo + 1));
}

// A "timestamp_ms,value" row of a truth file.
void appendTruth(OutputFile& file, int64_t time, double value, int decimals) {
  std::string& line = file.text();
  line += std::to_string(time);
  line += ',';
  appendFixed(line, value, decimals);
  file.endLine();
}

// A row of true_ground.csv: the height of a spectrum, the ground's concentrations
// below it, the cosmic component, the mean of its Cosmics count per second of
// live time, and the radon it was drawn with.
void appendGroundTruth(OutputFile& file, int64_t time, double height, const SpectrumModel::Amounts& ground,
                       double cosmic, double cosmicsPerSecond) {
  std::string& line = file.text();
  line += std::to_string(time);
  // Column order must match the true_ground.csv header written in run().
  for (const double value : {height, ground[0], ground[1], ground[2]}) {
    line += ',';
    appendFixed(line, value, 3);
  }
  line += ',';
  appendFixed(line, cosmic, 5);
  line += ',';
  appendFixed(line, cosmicsPerSecond, 5);
  line += ',';
  // Radon comes from the ground amounts, while the cosmic column holds the amount as seen by the
  // detector.
  appendFixed(line, ground[SpectrumModel::kRadon], 3);
  file.endLine();
}

// Opens a truth file and writes its header line.
void openTruth(std::optional<OutputFile>& file, const std::filesystem::path& path, const char* header) {
  // Writes the header line before any row, so every truth file starts with its column names.
  file.emplace(path.string());
  file->text() += header;
  file->endLine();
}

// Writes `to` with the bytes of `from`, replacing it.
void copyFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Uses the error_code overload so a failure becomes an OstraError of kind ekFailedWrite. Any
  // existing copy is overwritten.
  std::error_code error;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
  if (error) {
    throw OstraError("Cannot write " + to.string() + ": " + error.message(), TErrorKind::ekFailedWrite);
  }
}

}  // namespace

// The other initialisers read options_, not the moved-from `options`, which works only while
// options_ is declared before them. The Cosmics quantity is included only in airborne surveys.
SurveyGenerator::SurveyGenerator(SurveyOptions options)
    : options_(std::move(options)),
      scene_(options_.seed),
      track_(options_.seed, SurveyTrack::lineLengthFor(options_.spectra)),
      spectrometer_(spectrometerSensor(kSpectrometerSerial, options_.channels, options_.airborne)),
      gps_(gpsSensor()),
      depth_(depthSensor(kDepthSerial)),
      countsRandom_(options_.seed, kCountsStream),
      timingRandom_(options_.seed, kTimingStream),
      gpsRandom_(options_.seed, kGpsStream),
      depthRandom_(options_.seed, kDepthStream),
      expected_(static_cast<size_t>(options_.channels)),
      counts_(static_cast<size_t>(options_.channels)) {
  // A second model is built only for a broadened detector; otherwise writeSpectrum draws from
  // model_.
  if (options_.peakBroadening != 1.0) broadenedModel_.emplace(options_.peakBroadening);
  // The presence of flight_ is what switches on every airborne behaviour below.
  if (options_.airborne) flight_.emplace(options_.seed);
}

// One-based and zero-padded to three digits: index 0 gives "survey_001.json", and index 999 gives
// "survey_1000.json".
std::string SurveyGenerator::dataFileName(int index) {
  std::string number = std::to_string(index + 1);
  if (number.size() < 3) number.insert(0, 3 - number.size(), '0');
  return "survey_" + number + ".json";
}

std::string SurveyGenerator::copyFileName(int index) {
  std::string name = dataFileName(index);
  // Inserts before the last '.', turning "survey_001.json" into "survey_001 (1).json".
  name.insert(name.rfind('.'), " (1)");
  return name;
}

std::string SurveyGenerator::calibration() const {
  CalibrationSettings settings;
  settings.detectorId = "NaI-3x3-" + std::to_string(kSpectrometerSerial);
  // The GUID is derived from the seed, so the same seed gives the same calibration text.
  settings.guid = guidFromSeed(options_.seed);
  settings.scale = EnergyScale{0.0, SurveyScene::kNominalGain, 0.0};
  // The stabilisation window is the nominal gain ±20 %.
  settings.stabMin = static_cast<float>(0.8 * SurveyScene::kNominalGain);
  settings.stabMax = static_cast<float>(1.2 * SurveyScene::kNominalGain);
  settings.radon = options_.radon;
  settings.detector = options_.detector;
  return calibrationJson(model_, settings);
}

std::vector<std::string> SurveyGenerator::headerLines() const {
  std::vector<std::string> lines = {systemLine(kSpectrometerSerial), sensorLine(spectrometer_),
                                    sensorLine(gps_)};
  if (options_.depthSensor) lines.push_back(sensorLine(depth_));
  // The calibration line comes last and is named after the spectrometer, as "SPECTRO_2716.dcf".
  lines.push_back(calibrationLine(spectrometer_.eId + ".dcf", calibration()));
  return lines;
}

std::string SurveyGenerator::parserTemplate() const {
  std::string text = "Description=Synthetic survey: spectrometer, GPS";
  text += options_.depthSensor ? " and depth sensor\r\n" : "\r\n";
  // Template lines end in CRLF. The synchroniser pattern matches the spectrometer's eId.
  text += "Synchronizer=" + serialPattern(spectrometer_.eId) + "\r\n";
  text += templateSensorLine(spectrometer_) + "\r\n";
  text += templateSensorLine(gps_) + "\r\n";
  if (options_.depthSensor) text += templateSensorLine(depth_) + "\r\n";
  return text;
}

void SurveyGenerator::run() {
  namespace fs = std::filesystem;
  const fs::path folder(options_.outputDir);
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) {
    throw OstraError("Cannot create folder " + options_.outputDir + ": " + error.message(),
                     TErrorKind::ekFailedWrite);
  }

  // The gain truth file is always written; the radon file only with radon, and the ground file
  // only when airborne.
  OutputFile gains((folder / "true_gain.csv").string());
  gains.text() += "timestamp_ms,a1";
  gains.endLine();
  std::optional<OutputFile> radon;
  if (options_.radon) openTruth(radon, folder / "true_radon.csv", "timestamp_ms,radon");
  std::optional<OutputFile> ground;
  if (flight_) {
    openTruth(ground, folder / "true_ground.csv", "timestamp_ms,height_m,K40,U238,Th232,cosmic,cosmic_cps,radon");
  }
  // Absent truth files are null pointers. The optionals outlive every writeRecording call, so the
  // pointers stay valid.
  const TruthFiles truth{&gains, radon ? &*radon : nullptr, ground ? &*ground : nullptr};
  int64_t start = kSurveyStartMs;
  for (int f = 0; f < options_.files; ++f) {
    // Boundaries are computed in 64 bits so the product cannot overflow. For example, 10 spectra
    // over 3 files gives boundaries 0, 3, 6 and 10, that is 3, 3 and 4 spectra.
    const auto first = static_cast<int32_t>(int64_t{options_.spectra} * f / options_.files);
    const auto next = static_cast<int32_t>(int64_t{options_.spectra} * (f + 1) / options_.files);
    const int64_t end = writeRecording((folder / dataFileName(f)).string(), start, next - first, truth);
    // The next file starts 40 to 80 s after this file's end.
    start = end + jitter(timingRandom_, 40000, 80000);
  }
  gains.close();
  if (radon) radon->close();
  if (ground) ground->close();
  // Runs only after every data file is closed, so the copy is complete.
  if (options_.duplicateFirstFile) copyFile(folder / dataFileName(0), folder / copyFileName(0));

  if (!options_.templateFile.empty()) {
    // Written to its own path, not inside the output folder.
    OutputFile parser(options_.templateFile);
    parser.text() += parserTemplate();
    parser.close();
  }
}

int64_t SurveyGenerator::writeRecording(const std::string& path, int64_t startMs, int32_t spectra,
                                        const TruthFiles& truth) {
  OutputFile out(path);
  for (const std::string& line : headerLines()) {
    out.text() += line;
    out.endLine();
  }
  // A spectrum is stamped when its accumulation ends, a few ms after each second.
  std::vector<int64_t> spectrumTimes(static_cast<size_t>(spectra));
  for (int32_t j = 0; j < spectra; ++j) {
    // Spectrum j is stamped 1000 * (j + 1) ms after the start, plus 0 to 4 ms.
    spectrumTimes[j] = startMs + kSpectrumIntervalMs * (j + 1) + jitter(timingRandom_, 0, 4);
  }
  // The last lines may come up to 150 ms after the last spectrum. The returned end is the base for
  // the next file's start.
  const int64_t endMs = spectrumTimes.back() + 150;
  const std::vector<Marker> markers = pauseMarkers(startMs, endMs);

  size_t nextSpectrum = 0;
  size_t nextMarker = 0;
  int64_t previousSpectrum = startMs;
  // GPS fixes lie on the 200 ms grid of GPS time and arrive a little later.
  int64_t fixTime = (startMs / kGpsIntervalMs + 1) * kGpsIntervalMs;
  int64_t gpsTime = fixTime + jitter(gpsRandom_, 30, 60);
  // Depth readings begin about 500 ms into the file and then follow every 1000 ± 2 ms.
  int64_t depthTime = startMs + 500 + jitter(depthRandom_, 0, 3);
  for (;;) {
    const int64_t spectrumAt = nextSpectrum < spectrumTimes.size() ? spectrumTimes[nextSpectrum] : kNever;
    const int64_t markerAt = nextMarker < markers.size() ? markers[nextMarker].time : kNever;
    const int64_t gpsAt = gpsTime <= endMs ? gpsTime : kNever;
    const int64_t depthAt = options_.depthSensor && depthTime <= endMs ? depthTime : kNever;
    // One event is handled per pass. When two sources share a millisecond, the if chain gives
    // markers first, then spectra, then GPS, then depth.
    const int64_t now = std::min({spectrumAt, markerAt, gpsAt, depthAt});
    if (now == kNever) break;
    if (now == markerAt) {
      const size_t start = out.text().size();
      appendMarkerLine(out.text(), now, markers[nextMarker++].stop);
      applyLayout(out.text(), start, -1);
      out.endLine();
    } else if (now == spectrumAt) {
      // Real time is measured from the previous spectrum, or from the file's start for the first
      // one.
      writeSpectrum(out, static_cast<int64_t>(nextSpectrum), now, now - previousSpectrum, truth);
      previousSpectrum = now;
      ++nextSpectrum;
    } else if (now == gpsAt) {
      // The fix is computed at its grid time but stamped with its later arrival time.
      writeGpsFix(out, now, fixTime);
      fixTime += kGpsIntervalMs;
      gpsTime = fixTime + jitter(gpsRandom_, 30, 60);
    } else {
      writeDepth(out, now);
      depthTime += kDepthIntervalMs + jitter(depthRandom_, -2, 2);
    }
  }
  out.close();
  return endMs;
}

std::vector<SurveyGenerator::Marker> SurveyGenerator::pauseMarkers(int64_t startMs, int64_t endMs) const {
  // The operator pauses the recording during about every second turn. A pause
  // that began before this recording does not carry over into it.
  std::vector<Marker> markers;
  const double from = surveySeconds(startMs);
  const double to = surveySeconds(endMs);
  for (int n = 0; track_.turnStart(n) < to; ++n) {
    // Pausing is decided by a hash of seed and turn, not a random stream, so the same turns pause
    // however the spectra are split into files.
    const uint64_t draw = mix64(options_.seed * 31 + static_cast<uint64_t>(n));
    // Only even draws pause, about every second turn. Turns that began before this file are
    // skipped.
    if (track_.turnStart(n) < from || draw % 2 != 0) continue;
    // The operator presses the button a moment after the turn begins and ends.
    const double delay = static_cast<double>(draw % 1500) / 1000.0;
    markers.push_back({surveyTime(track_.turnStart(n) + delay), true});
    // The resume marker is written only if it falls before the end of the recording.
    if (track_.turnEnd(n) + delay < to) markers.push_back({surveyTime(track_.turnEnd(n) + delay), false});
  }
  return markers;
}

void SurveyGenerator::applyLayout(std::string& text, size_t start, int64_t id) const {
  // Rewrites the line appended from `start` only when a non-default layout is set. An id of -1
  // means the line has no id.
  if (!options_.layout.isDefault()) relayoutMeasurementLine(text, start, options_.layout, id);
}

double SurveyGenerator::gainOf(int64_t index, double seconds) const {
  const double gain = scene_.gainAt(seconds);
  // The index counts spectra across all files, so a step at fromSpectrum 100 with percent 2
  // multiplies every later gain by 1.02.
  if (!options_.gainStep || index < options_.gainStep->fromSpectrum) return gain;
  return gain * (1.0 + options_.gainStep->percent / 100.0);
}

void SurveyGenerator::writeSpectrum(OutputFile& out, int64_t number, int64_t time, int64_t realMs,
                                    const TruthFiles& truth) {
  const double realTime = static_cast<double>(realMs) / 1000.0;
  // Position and gain are taken at the middle of the accumulation, half the real time before the
  // stamp.
  const double middle = surveySeconds(time) - realTime / 2.0;
  const TrackPoint where = track_.at(middle);
  const double gain = gainOf(spectraWritten_++, middle);
  // The calibration's gain refers to 512 channels; finer channels are narrower.
  const EnergyScale scale{0.0, gain * 512.0 / options_.channels, 0.0};
  SpectrumModel::Amounts ground = scene_.amountsAt(where.east, where.north);
  if (options_.radon) {
    // Radon varies in time as well as position, so it replaces the scene's fixed radon amount.
    ground[SpectrumModel::kRadon] = scene_.radonAt(middle, where.east, where.north);
  }
  double height = 0.0;
  SpectrumModel::Amounts amounts = ground;
  if (flight_) {
    height = flight_->heightAt(middle, where.east, where.north);
    // Converts the ground amounts into what the detector sees at the flight height above the
    // terrain.
    amounts = FlightModel::seenFrom(ground, height, scene_.terrainHeight(where.east, where.north) + height);
  }
  // Counts per second of live time of this detector: `detector` seconds of
  // the model's crystal. Multiplying by 1 is exact, so default surveys keep
  // their counts.
  const SpectrumModel& drawn = broadenedModel_ ? *broadenedModel_ : model_;
  drawn.expectedChannelCounts(amounts, options_.detector, scale, expected_);
  double rate = 0.0;
  for (double e : expected_) rate += e;
  // Non-paralysable dead time, rounded to milliseconds. With 2500 cps and a real time of 1.002 s,
  // 1.002 / 1.0125 ≈ 0.98963 gives 0.990.
  const double liveTime = std::round(realTime / (1.0 + rate * kDeadTimePerCount) * 1000.0) / 1000.0;
  for (size_t k = 0; k < counts_.size(); ++k) counts_[k] = countsRandom_.poisson(expected_[k] * liveTime);
  std::optional<uint32_t> cosmics;
  double cosmicsPerSecond = 0.0;
  if (flight_) {
    // Uses the unbroadened model's cosmic rate, so peak broadening does not change the Cosmics
    // count.
    cosmicsPerSecond = FlightModel::cosmicCountRate(model_) * amounts[SpectrumModel::kCosmic] * options_.detector;
    cosmics = countsRandom_.poisson(cosmicsPerSecond * liveTime);
  }

  const size_t start = out.text().size();
  appendSpectrumLine(out.text(), spectrometer_.eId, time, counts_, liveTime, realTime, cosmics);
  // In files with ids, a spectrum's id is its index within this file.
  applyLayout(out.text(), start, options_.layout.ids ? number : -1);
  out.endLine();
  appendTruth(*truth.gains, time, gain, 6);
  // With a flight, radon truth is the amount as seen at height, while true_ground.csv records the
  // radon on the ground.
  if (truth.radon != nullptr) appendTruth(*truth.radon, time, amounts[SpectrumModel::kRadon], 3);
  if (truth.ground != nullptr) {
    appendGroundTruth(*truth.ground, time, height, ground, amounts[SpectrumModel::kCosmic], cosmicsPerSecond);
  }
}

void SurveyGenerator::writeGpsFix(OutputFile& out, int64_t time, int64_t fixTime) {
  const double seconds = surveySeconds(fixTime);
  const TrackPoint where = track_.at(seconds);
  // This innovation keeps each axis's stationary spread at kGpsErrorMetres: √(1 − 0.96²) = 0.28.
  const double innovation = std::sqrt(1.0 - kGpsErrorCorrelation * kGpsErrorCorrelation);
  for (int axis = 0; axis < 3; ++axis) {
    gpsError_[axis] =
        kGpsErrorCorrelation * gpsError_[axis] + innovation * kGpsErrorMetres[axis] * gpsRandom_.normal();
  }
  const double east = where.east + gpsError_[0];
  const double north = where.north + gpsError_[1];
  const double degrees = 180.0 / kPi;
  GpsFix fix;
  fix.date = fixTime;
  fix.latitude = kOriginLatitude + north / kEarthRadius * degrees;
  // Flat-earth conversion: 1 m north is about 8.98e-6°, and east is stretched by 1 / cos 52.04°,
  // about 1.62.
  fix.longitude = kOriginLongitude + east / (kEarthRadius * std::cos(kOriginLatitude / degrees)) * degrees;
  const double height = flight_ ? flight_->heightAt(seconds, where.east, where.north) : kAntennaHeight;
  fix.height = height + 0.02 * gpsRandom_.normal();
  // The height above mean sea level adds terrain height and the correlated vertical error, while
  // the height above ground only gets 2 cm of white noise.
  fix.heightMsl = scene_.terrainHeight(where.east, where.north) + height + gpsError_[2];
  // Truncation of 0 to 4.99 gives 7 to 11 satellites, varying over about 3770 s. hDOP is 4.4
  // divided by that count plus a small positive noise term.
  fix.satellites = 7 + static_cast<int>(4.99 * (0.5 + 0.5 * std::sin(seconds / 600.0)));
  fix.hdop = 4.4 / fix.satellites + 0.03 * std::abs(gpsRandom_.normal());
  const size_t start = out.text().size();
  appendGpsLine(out.text(), gps_.eId, time, fix);
  applyLayout(out.text(), start, -1);
  out.endLine();
}

void SurveyGenerator::writeDepth(OutputFile& out, int64_t time) {
  const TrackPoint where = track_.at(surveySeconds(time));
  // The probe depth at the track position, with 3 cm of normal noise per reading.
  const double depth = scene_.probeDepth(where.east, where.north) + 0.03 * depthRandom_.normal();
  const size_t start = out.text().size();
  appendDepthLine(out.text(), depth_.eId, time, depth);
  applyLayout(out.text(), start, -1);
  out.endLine();
}

}  // namespace ostra
