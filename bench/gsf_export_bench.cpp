// The GSF export of a synchronised survey of 10,000 spectra of 1024 channels:
// seconds per 1,000 spectra for the whole export (table, rebinning,
// re-stabilisation, file), and the share of it that the re-stabilisation
// takes, measured by re-stabilising the exported spectra on their own.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "gammatools/file_stream.h"
#include "gammatools/gsf.h"
#include "import/import_template.h"
#include "parser/ostra_parser.h"
#include "survey_gen/survey_generator.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int32_t kSpectra = 10000;

// The survey imported and synchronised once, as a run does before its exports.
struct Survey {
  Survey() {
    ostra::SurveyOptions options;
    options.spectra = kSpectra;
    options.channels = 1024;
    options.seed = 7;
    options.outputDir = (fs::temp_directory_path() / "ostra_gsf_export_bench").string();
    options.templateFile = options.outputDir + ".parser";
    ostra::SurveyGenerator(options).run();
    auto importTemplate = std::make_unique<ostra::TImportTemplate>();
    importTemplate->readFromFile(options.templateFile);
    parser.setTemplate(std::move(importTemplate));
    parser.addFile(options.outputDir + "/" + ostra::SurveyGenerator::dataFileName(0));
    parser.setWaitForThreads(true);
    parser.setOnStateChange([](ostra::TOstraParser& sender, ostra::TParseState oldState, ostra::TParseState newState) {
      if (oldState == ostra::TParseState::psImporting && newState == ostra::TParseState::psIdle) sender.synchronize();
    });
    parser.importFiles();
    output = options.outputDir + "/out.gsf";
  }

  ostra::TOstraParser parser;
  std::string output;
};

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds of RedoStabilization, as the exporter calls it, on the spectra and
// calibration of an exported file.
double stabilizationSeconds(const std::string& path) {
  ostra::TGSF exported;
  ostra::TFileStream file(path, ostra::TFileStreamMode::fmOpenRead);
  exported.serializeFromStream(file);
  ostra::TGSF gsf;
  gsf.gammaTools().copyFrom(exported.gammaTools());
  gsf.Initialize({"Spectrum No"}, exported.rows());
  ostra::TSpectra spectra;
  for (int32_t r = 0; r < exported.rows(); ++r) {
    spectra.push_back(std::make_unique<ostra::TGammaSpectrum>(exported.spectrum(r)));
  }
  gsf.setSpectra(std::move(spectra));
  const Clock::time_point start = Clock::now();
  gsf.RedoStabilization(10000, 50, 3.0f, 60.0f, false);
  return secondsSince(start);
}

void BM_GSFExport(benchmark::State& state) {
  static Survey survey;
  double exportSeconds = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    survey.parser.exportToGSF(survey.output);
    const double seconds = secondsSince(start);
    state.SetIterationTime(seconds);
    exportSeconds += seconds;
  }
  const double perExport = exportSeconds / static_cast<double>(state.iterations());
  const double stabilization = stabilizationSeconds(survey.output);
  state.counters["s/1000 spectra"] = perExport * 1000 / kSpectra;
  state.counters["stab s/1000 spectra"] = stabilization * 1000 / kSpectra;
  state.counters["stab share"] = stabilization / perExport;
}
BENCHMARK(BM_GSFExport)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
