// Whether the resolution track measures the detector the generator models:
// a survey of two hours of one-second spectra is generated, imported,
// synchronised and re-stabilised as the tool runs it, and every hour's
// FWHM at 1461 keV (40-K) and 2615 keV (208-Tl) is compared with the
// generator's resolution at that energy (7 % at 662 keV, growing as the
// square root of the energy).
//
// Measured FWHM against the model's (68.8 keV at 40-K, 92.1 keV at 208-Tl),
// the first and second hour of seed 5, and the range over seeds 1 to 8:
//   detector                 40-K                   208-Tl
//   the generator's          -0.9 %, -0.3 %         -4.6 %, -4.6 %
//   a fifth its size         -1.0 %, -0.1 %         -4.1 %, -5.2 %
//   both, seeds 1 to 8       -1.1 % to +0.1 %       -6.8 % to -3.6 %
// The peaks come out narrower than the model because the generator's
// continuum steps down just below each line (the scattered radiation and
// the plateau of multiple Compton scattering end there), and a straight
// background through the window cannot follow the step: it lies above the
// continuum under the high flank. The step is largest under 208-Tl, where
// almost nothing lies above the line. An hour of the small detector still
// holds more than ten thousand counts in each peak, so its hours scatter
// little more than the large one's; both stay well within the 10 % the
// check allows.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "parser/ostra_parser.h"
#include "tool_run.h"
#include "results/model_check.h"
#include "results/run_results.h"
#include "util/thread_count.h"
#include "survey_gen/spectrum_model.h"
#include "survey_gen/survey_generator.h"

namespace ostra {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kSpectra = 7200;  // two hours

struct DetectorCase {
  const char* name;
  double detector;
};

std::ostream& operator<<(std::ostream& out, const DetectorCase& c) { return out << c.name; }

// The data file of a generated survey of the case's detector.
std::string generatedSurvey(const DetectorCase& c) {
  SurveyOptions options;
  options.outputDir = ::testing::TempDir() + "resolution_" + std::to_string(c.detector);
  fs::remove_all(options.outputDir);
  options.spectra = kSpectra;
  options.seed = 5;
  options.detector = c.detector;
  SurveyGenerator(options).run();
  return (fs::path(options.outputDir) / SurveyGenerator::dataFileName(0)).string();
}

class ResolutionOfGeneratedSurvey : public ::testing::TestWithParam<DetectorCase> {};

TEST_P(ResolutionOfGeneratedSurvey, EveryHourMeetsTheModelsResolution) {
  TOstraParser parser;
  testing::runAsTheTool(parser, {generatedSurvey(GetParam())});
  ASSERT_FALSE(parser.runFailed());
  const TRowSelection rows = testing::spectrometerRows(parser);
  TRunResults results(parser.veltanProject(), rows, availableThreads());
  const TResolutionTrack* track = results.resolution({});
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(results.resolution({}), track);  // made once

  // Two hours: the spectrum stamped at the second hour's end joins it.
  ASSERT_EQ(track->groups().size(), 2u);
  int64_t spectra = 0;
  for (const TResolutionSample& group : track->groups()) {
    SCOPED_TRACE(::testing::Message() << "group from " << group.from);
    spectra += group.spectra;
    for (int peak = 0; peak < TResolutionSample::kPeaks; ++peak) {
      const double energy = TResolutionTrack::kPeakKeV[peak];
      const double model = SpectrumModel::resolutionFwhm(energy);
      EXPECT_NEAR(group.fwhmKeV[peak], model, 0.1 * model) << energy << " keV";
    }
  }
  EXPECT_EQ(spectra, results.restabilizedRows({})->getSpectra().count());
}

INSTANTIATE_TEST_SUITE_P(Detectors, ResolutionOfGeneratedSurvey,
                         ::testing::Values(DetectorCase{"the generator's detector", 1.0},
                                           DetectorCase{"a detector a fifth its size", 0.2}));

// A detector gone bad is judged against the calibration's own standard
// spectra, measured the same way as the survey: its peaks' widths and the
// fit of the hour's sum spectrum both give it away, while a healthy survey of
// another layout, with radon, or of a small detector stays clear of both
// limits. An hour of one-second spectra each.
struct DetectorHealth {
  const char* name;
  double broadening;
  double detector;
  bool radon;
  double leastRatio, mostRatio;  // FWHM at 1461 keV over the reference
  double leastDeviance, mostDeviance;  // per degree of freedom of the hour's sum
};

std::ostream& operator<<(std::ostream& out, const DetectorHealth& c) { return out << c.name; }

class HealthOfGeneratedDetector : public ::testing::TestWithParam<DetectorHealth> {};

TEST_P(HealthOfGeneratedDetector, ShowsInTheWidthsAndTheFitOfTheHoursSum) {
  const DetectorHealth& c = GetParam();
  SurveyOptions options;
  options.outputDir = ::testing::TempDir() + "health_" + std::to_string(c.broadening) + "_" +
                      std::to_string(c.detector);
  fs::remove_all(options.outputDir);
  options.spectra = 3600;
  options.seed = 9;
  options.detector = c.detector;
  options.radon = c.radon;
  options.peakBroadening = c.broadening;
  options.channels = 512;
  SurveyGenerator(options).run();
  TOstraParser parser;
  testing::runAsTheTool(parser, {(fs::path(options.outputDir) / SurveyGenerator::dataFileName(0)).string()});
  ASSERT_FALSE(parser.runFailed());
  TRunResults results(parser.veltanProject(), testing::spectrometerRows(parser), availableThreads());
  const TResolutionTrack* track = results.resolution({});
  const TModelCheck* check = results.modelCheck({});
  ASSERT_NE(track, nullptr);
  ASSERT_NE(check, nullptr);
  ASSERT_EQ(check->groups().size(), 1u);
  const double ratio = track->groups()[0].fwhmKeV[0] / track->reference().fwhmKeV[0];
  EXPECT_GT(ratio, c.leastRatio);
  EXPECT_LT(ratio, c.mostRatio);
  const double deviance = check->groups()[0].deviancePerDof;
  EXPECT_GT(deviance, c.leastDeviance);
  EXPECT_LT(deviance, c.mostDeviance);
}

INSTANTIATE_TEST_SUITE_P(
    Detectors, HealthOfGeneratedDetector,
    ::testing::Values(DetectorHealth{"healthy", 1.0, 1.0, false, 0.95, 1.05, 0.5, 1.5},
                      DetectorHealth{"healthy, small, with radon", 1.0, 0.3, true, 0.95, 1.05, 0.5, 1.5},
                      DetectorHealth{"broadened 1.3 times", 1.3, 1.0, false, 1.25, 1.4, 10, 1e9},
                      DetectorHealth{"broadened 1.8 times, with radon", 1.8, 1.0, true, 1.65, 1.95, 100, 1e9}));

}  // namespace
}  // namespace ostra
