// The measurement scanner against json::parse into a reusable document, as
// the importer parses, on generated lines: a spectrum of 1024 channels and a
// GPS fix, each in the acquisition system's layout and in those of other
// writers. Each pair runs on the same line, so their times compare directly.
// BM_ScanSurvey scans every line of a generated survey and counts the lines
// left to the general path: its header lines and markers, and nothing else.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "import/measurement_scanner.h"
#include "survey_gen/data_lines.h"
#include "survey_gen/random_source.h"
#include "survey_gen/spectrum_model.h"
#include "survey_gen/survey_generator.h"
#include "util/json.h"

namespace {

using Member = ostra::LineLayout::Member;

// Argument `layout`: 0 the acquisition system's, 1 the members in the order
// eID, vT, v, 2 that with an "id" after the eID, 3 a space after every ':'
// and ','.
ostra::LineLayout layoutOf(int64_t layout) {
  ostra::LineLayout result;
  if (layout == 1 || layout == 2) result.order = {Member::kEId, Member::kVT, Member::kV};
  if (layout == 2) {
    result.order.insert(result.order.begin() + 1, Member::kId);
    result.ids = true;
  }
  result.spaces = layout == 3;
  return result;
}

void relayout(std::string& line, int64_t layout) {
  const ostra::LineLayout wanted = layoutOf(layout);
  if (!wanted.isDefault()) ostra::relayoutMeasurementLine(line, 0, wanted, wanted.ids ? 0 : -1);
}

// A spectrum as the acquisition system writes one a second: Poisson counts
// of the survey generator's model at regional amounts, on 1024 channels.
std::string spectrumLine(int64_t layout) {
  const ostra::SpectrumModel model;
  std::vector<double> expected(1024);
  model.expectedChannelCounts({380.0, 32.0, 38.0, 1.0}, 1.0, {0.0, 0.3, 0.0}, expected);
  ostra::RandomSource random(1, 0);
  std::vector<uint32_t> counts;
  for (double mean : expected) counts.push_back(random.poisson(mean));
  std::string line;
  ostra::appendSpectrumLine(line, "SPECTRO_2716", 1686729600500, counts, 0.989, 1.003);
  relayout(line, layout);
  return line;
}

std::string gpsLine(int64_t layout) {
  ostra::GpsFix fix;
  fix.date = 1686729600200;
  fix.latitude = 52.0361203;
  fix.longitude = 5.6591748;
  fix.height = 1.897;
  fix.heightMsl = 13.095;
  fix.satellites = 9;
  fix.hdop = 0.5;
  std::string line;
  ostra::appendGpsLine(line, "GPS_external", 1686729600234, fix);
  relayout(line, layout);
  return line;
}

constexpr int64_t kLayouts = 4;

const std::string& line(int64_t which, int64_t layout) {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> all;
    for (int64_t l = 0; l < kLayouts; ++l) {
      all.push_back(spectrumLine(l));
      all.push_back(gpsLine(l));
    }
    return all;
  }();
  return lines[static_cast<size_t>(layout * 2 + which)];
}

void BM_JsonParse(benchmark::State& state) {
  const std::string& text = line(state.range(0), state.range(1));
  ostra::json::ReusableDocument doc;
  for (auto _ : state) {
    doc.reset();
    benchmark::DoNotOptimize(ostra::json::parse(text, doc.document()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Scanner(benchmark::State& state) {
  const std::string& text = line(state.range(0), state.range(1));
  ostra::TMeasurementScanner scanner;
  if (!scanner.scan(text)) state.SkipWithError("the scanner does not take the line");
  for (auto _ : state) benchmark::DoNotOptimize(scanner.scan(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The lines of a generated survey of 200 spectra in `layout`.
std::vector<std::string> surveyLines(int64_t layout) {
  namespace fs = std::filesystem;
  ostra::SurveyOptions options;
  options.spectra = 200;
  options.depthSensor = true;
  options.layout = layoutOf(layout);
  options.outputDir = (fs::temp_directory_path() / ("measurement_scanner_bench_" + std::to_string(layout))).string();
  ostra::SurveyGenerator(options).run();
  std::vector<std::string> lines;
  std::ifstream in(fs::path(options.outputDir) / ostra::SurveyGenerator::dataFileName(0), std::ios::binary);
  for (std::string text; std::getline(in, text);) lines.push_back(text);
  fs::remove_all(options.outputDir);
  return lines;
}

void BM_ScanSurvey(benchmark::State& state) {
  const std::vector<std::string> lines = surveyLines(state.range(0));
  size_t bytes = 0;
  for (const std::string& text : lines) bytes += text.size() + 1;
  ostra::TMeasurementScanner scanner;
  for (auto _ : state) {
    for (const std::string& text : lines) benchmark::DoNotOptimize(scanner.scan(text));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["lines"] = static_cast<double>(lines.size());
  state.counters["fallbacks"] =
      static_cast<double>(scanner.fallbacks()) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
}

// Arguments: the line (0 the spectrum, 1 the GPS fix), then its layout.
BENCHMARK(BM_JsonParse)->ArgsProduct({{0, 1}, {0, 1, 2, 3}})->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Scanner)->ArgsProduct({{0, 1}, {0, 1, 2, 3}})->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_ScanSurvey)->DenseRange(0, kLayouts - 1)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
