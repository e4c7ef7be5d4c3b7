// The measurement scanner against json::parse into a reusable document, as
// the importer parses, on generated lines: a spectrum of 1024 channels and a
// GPS fix. Each pair runs on the same line, so their times compare directly.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "import/measurement_scanner.h"
#include "survey_gen/data_lines.h"
#include "survey_gen/random_source.h"
#include "survey_gen/spectrum_model.h"
#include "util/json.h"

namespace {

// A spectrum as the acquisition system writes one a second: Poisson counts
// of the survey generator's model at regional amounts, on 1024 channels.
std::string spectrumLine() {
  const ostra::SpectrumModel model;
  std::vector<double> expected(1024);
  model.expectedChannelCounts({380.0, 32.0, 38.0, 1.0}, 1.0, {0.0, 0.3, 0.0}, expected);
  ostra::RandomSource random(1, 0);
  std::vector<uint32_t> counts;
  for (double mean : expected) counts.push_back(random.poisson(mean));
  std::string line;
  ostra::appendSpectrumLine(line, "SPECTRO_2716", 1686729600500, counts, 0.989, 1.003);
  return line;
}

std::string gpsLine() {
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
  return line;
}

const std::string& line(int64_t which) {
  static const std::string lines[] = {spectrumLine(), gpsLine()};
  return lines[which];
}

void BM_JsonParse(benchmark::State& state) {
  const std::string& text = line(state.range(0));
  ostra::json::ReusableDocument doc;
  for (auto _ : state) {
    doc.reset();
    benchmark::DoNotOptimize(ostra::json::parse(text, doc.document()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Scanner(benchmark::State& state) {
  const std::string& text = line(state.range(0));
  ostra::TMeasurementScanner scanner;
  if (!scanner.scan(text)) state.SkipWithError("the scanner does not take the line");
  for (auto _ : state) benchmark::DoNotOptimize(scanner.scan(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Argument 0: the spectrum line, 1: the GPS line.
BENCHMARK(BM_JsonParse)->Arg(0)->Arg(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Scanner)->Arg(0)->Arg(1)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
