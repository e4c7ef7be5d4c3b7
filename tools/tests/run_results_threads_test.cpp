// A run's results are the same for any number of threads: a generated survey
// of several files (read ahead and joined), re-stabilised (each block's gain
// search on several threads), its rows made and counted, and fitted (rows in
// parts, each weighted by its neighbours' model), once on one thread and once
// on four, to the bit; also an airborne survey with radon, whose cosmic term
// comes from the survey's counts above the last channel, processed with a
// profile.

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/processing_profile.h"
#include "model/record_data_array.h"
#include "parser/ostra_parser.h"
#include "results/row_spectra.h"
#include "results/run_results.h"
#include "survey_gen/survey_generator.h"
#include "tool_run.h"

namespace ostra {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> generatedSurvey(bool airborne) {
  SurveyOptions options;
  options.outputDir = ::testing::TempDir() + "run_results_threads_" + std::to_string(airborne);
  fs::remove_all(options.outputDir);
  options.spectra = 1500;
  options.files = 3;
  options.seed = 11;
  options.radon = airborne;
  options.airborne = airborne;
  SurveyGenerator(options).run();
  std::vector<std::string> files;
  for (int32_t i = 0; i < options.files; ++i) {
    files.push_back((fs::path(options.outputDir) / SurveyGenerator::dataFileName(i)).string());
  }
  return files;
}

// Everything the outputs read of the results, as one list of numbers. With
// `fitsFirst` the fits are asked for first, as a GeoJSON-only run does: the
// rows are then fitted while they are re-stabilised.
std::vector<double> resultsOf(TOstraParser& parser, bool fitsFirst, bool profiled) {
  std::optional<TProcessingProfile> profile;
  if (profiled) profile = TProcessingProfile::fromFile(OSTRA_FIXTURES_DIR "/../../examples/airborne.profile.json");
  TRunResults results(parser.veltanProject(), testing::spectrometerRows(parser), parser.threadCount(), profile);
  std::vector<double> numbers;
  if (fitsFirst) results.rowResults({});
  const TGSF* rows = results.restabilizedRows({});
  if (rows == nullptr) return numbers;
  numbers.push_back(rows->blocksAccepted());
  numbers.push_back(rows->blocksRejected());
  TGammaSpectrum channels(TRowSpectra::kChannels);
  for (int32_t r = 0; r < rows->getSpectra().count(); ++r) {
    const TGammaSpectrum& row = rows->spectrum(r);
    numbers.push_back(row.a1());
    numbers.push_back(row.liveTime());
    channels.copyChannelsOf(row);
    numbers.insert(numbers.end(), channels.MCASpectrum().begin(), channels.MCASpectrum().end());
  }
  const TRowCounts& counts = results.rowCounts({});
  numbers.insert(numbers.end(), counts.totals().begin(), counts.totals().end());
  numbers.insert(numbers.end(), counts.sumSpectrum().begin(), counts.sumSpectrum().end());
  const TRowResults* fits = results.rowResults({});
  for (size_t r = 0; r < fits->rows(); ++r) {
    numbers.insert(numbers.end(), fits->results(r), fits->results(r) + fits->headers().size());
  }
  // -1 for none: NaN would equal nothing.
  numbers.push_back(std::isfinite(fits->cosmicPerCountRate()) ? fits->cosmicPerCountRate() : -1.0);
  numbers.push_back(static_cast<double>(fits->rowsWithCosmicCounts()));
  return numbers;
}

// Gives the spectrum of every `every`-th row counts that are no whole
// numbers: rows counted apart then no longer add up to the bit.
void makeCountsFractional(TOstraParser& parser, size_t every) {
  size_t n = 0;
  for (auto& measurement : parser.veltanProject().measurements()) {
    auto* item = dynamic_cast<TRecordDataArray*>(measurement->getRawSpectrumData());
    if (item == nullptr || n++ % every != 0) continue;
    std::vector<float> values(item->arrayLength());
    item->values().copyTo(values.data());
    for (float& value : values) value = value * 12345.678f + 0.000123f;
    item->setValues(values.data(), static_cast<uint16_t>(values.size()), &parser.veltanProject().valueArena());
  }
}

TEST(RunResultsThreads, EveryResultIsTheSameOnOneThreadOrFourAndFittedAsSettled) {
  for (const bool airborne : {false, true}) {
    for (const size_t fractional : {size_t{0}, size_t{97}}) {
      SCOPED_TRACE(::testing::Message() << "airborne " << airborne << ", fractional " << fractional);
      const std::vector<std::string> files = generatedSurvey(airborne);
      std::vector<std::vector<double>> byRun;
      for (const int32_t threads : {1, 4}) {
        for (const bool fitsFirst : {false, true}) {
          TOstraParser parser;
          parser.setThreadCount(threads);
          testing::runAsTheTool(parser, files);
          ASSERT_FALSE(parser.runFailed());
          if (fractional > 0) makeCountsFractional(parser, fractional);
          byRun.push_back(resultsOf(parser, fitsFirst, airborne));
        }
      }
      ASSERT_GT(byRun[0].size(), 1000u * 512u);  // the rows are there
      // The airborne survey's cosmic term came from its counts.
      EXPECT_EQ(byRun[0][byRun[0].size() - 2] > 0, airborne);
      for (size_t run = 1; run < byRun.size(); ++run) EXPECT_TRUE(byRun[run] == byRun[0]) << "run " << run;
    }
  }
}

}  // namespace
}  // namespace ostra
