// Per-row concentrations of the GeoJSON export: TConcentrationFit::evaluate
// (mapping a 512-channel spectrum onto the energy scale and the Poisson fit
// of four standard spectra over a 251-bin window) on 1 s and 10 s field
// spectra of a small detector (about 300 and 3000 window counts) and of the
// survey's own spectrometer (about 1400 and 14000). Each iteration evaluates the
// next of 64 different draws, so the timing covers easy and hard rows alike.
// A GSF-style stabilisation fit (chi-square, one gain) of the same spectra
// runs beside it as the baseline, and "fit/chi2" is their ratio.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "analysis/concentration_fit.h"
#include "gammatools/field_spectra.h"

namespace ostra {
namespace {

constexpr int kDraws = 64;

struct Rows {
  Rows(float detector, float liveTime) : calibration(testing::scaledCalibration(detector)) {
    for (unsigned seed = 1; seed <= kDraws; ++seed) {
      spectra.push_back(testing::fieldSpectrum(*calibration, testing::kSoil, liveTime, testing::kFieldGain, seed));
    }
  }
  std::unique_ptr<TGammaTools> calibration;
  std::vector<TGammaSpectrum> spectra;
};

// Seconds per call of `once` over every row, measured outside the timed loop.
template <class Once>
double secondsPerRow(const Rows& rows, Once once) {
  constexpr int kRounds = 50;
  const auto start = std::chrono::steady_clock::now();
  for (int round = 0; round < kRounds; ++round) {
    for (const TGammaSpectrum& spectrum : rows.spectra) once(spectrum);
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() / (kRounds * kDraws);
}

// Arguments: live time in seconds, detector size in percent of the survey's.
void BM_ConcentrationFit(benchmark::State& state) {
  const Rows rows(static_cast<float>(state.range(1)) / 100.0f, static_cast<float>(state.range(0)));
  TConcentrationFit fit(*rows.calibration);
  std::vector<double> values;
  size_t next = 0;
  for (auto _ : state) {
    fit.evaluate(rows.spectra[next], testing::kFieldGain, values);
    benchmark::DoNotOptimize(values.data());
    next = (next + 1) % kDraws;
  }
  TGammaTools& tools = *rows.calibration;
  TFitresults results(static_cast<uint16_t>(tools.getNoOfSS()));
  const double poisson = secondsPerRow(rows, [&](const TGammaSpectrum& s) {
    fit.evaluate(s, testing::kFieldGain, values);
  });
  const double chi2 = secondsPerRow(rows, [&](const TGammaSpectrum& s) {
    TGammaSpectrum copy = s;
    copy.setA1(testing::kFieldGain);
    tools.fit(tools.Stabilize(copy, 1.0f), copy.liveTime(), TFitMode::fmChiSquared, results);
  });
  double iterations = 0;
  for (const TGammaSpectrum& spectrum : rows.spectra) {
    fit.evaluate(spectrum, testing::kFieldGain, values);
    iterations += fit.lastFit().iterations();
  }
  state.counters["fit/chi2"] = poisson / chi2;
  state.counters["iterations"] = iterations / kDraws;
}
BENCHMARK(BM_ConcentrationFit)
    ->ArgNames({"seconds", "detector%"})
    ->Args({1, static_cast<int64_t>(100 * testing::kSmallDetector + 0.5f)})
    ->Args({10, static_cast<int64_t>(100 * testing::kSmallDetector + 0.5f)})
    ->Args({1, static_cast<int64_t>(100 * testing::kSurveyDetector + 0.5f)})
    ->Args({10, static_cast<int64_t>(100 * testing::kSurveyDetector + 0.5f)})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ostra

BENCHMARK_MAIN();
