// Importer throughput against a bare RapidJSON parse of the same lines, on a
// generated file of spectrum and GPS lines. Prints MB/s of both and their ratio.

#include <benchmark/benchmark.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "import/importer_json.h"
#include "survey_gen/survey_generator.h"

namespace {

namespace fs = std::filesystem;

struct Survey {
  std::string path;
  std::vector<std::string> lines;
  size_t bytes = 0;
};

const Survey& survey() {
  static const Survey generated = [] {
    ostra::SurveyOptions options;
    options.spectra = 2000;
    options.channels = 1024;
    options.outputDir = (fs::temp_directory_path() / "ostra_importer_bench").string();
    ostra::SurveyGenerator(options).run();
    Survey s;
    s.path = options.outputDir + "/" + ostra::SurveyGenerator::dataFileName(0);
    std::ifstream in(s.path, std::ios::binary);
    for (std::string line; std::getline(in, line);) s.lines.push_back(line);
    s.bytes = fs::file_size(s.path);
    return s;
  }();
  return generated;
}

// CPU time of the whole process: the importer works on a thread of its own,
// and CPU time keeps the figures steady on a busy machine.
double processCpuSeconds() {
  timespec now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void BM_BareRapidJsonParse(benchmark::State& state) {
  const Survey& s = survey();
  for (auto _ : state) {
    const double start = processCpuSeconds();
    for (const auto& line : s.lines) {
      rapidjson::Document doc;
      doc.Parse(line.data(), line.size());
      benchmark::DoNotOptimize(doc.HasParseError());
    }
    state.SetIterationTime(processCpuSeconds() - start);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.bytes));
}
BENCHMARK(BM_BareRapidJsonParse)->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(5);

void BM_ImporterJSON(benchmark::State& state) {
  const Survey& s = survey();
  for (auto _ : state) {
    ostra::TVeltanProject project;
    project.sets().push_back(std::make_unique<ostra::TRecordSet>());
    const double start = processCpuSeconds();
    ostra::TImporterJSON importer(project);
    importer.start(s.path);
    importer.waitFor();
    state.SetIterationTime(processCpuSeconds() - start);
    benchmark::DoNotOptimize(project.measurements().size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.bytes));
}
BENCHMARK(BM_ImporterJSON)->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(5);

// Keeps the median throughput of each benchmark to print their ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      const auto it = run.counters.find("bytes_per_second");
      // Names carry suffixes such as "/real_time": key by the function name.
      const std::string name = run.benchmark_name();
      if (it != run.counters.end() && run.aggregate_name == "median") {
        rates[name.substr(0, name.find('/'))] = it->second;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double bare = reporter.rates["BM_BareRapidJsonParse"];
  const double importer = reporter.rates["BM_ImporterJSON"];
  if (bare > 0 && importer > 0) {
    std::cout << "\nmedians: bare parse " << bare / 1e6 << " MB/s, importer " << importer / 1e6
              << " MB/s, importer/bare = " << importer / bare << " (target >= 0.5)\n";
  }
  return 0;
}
