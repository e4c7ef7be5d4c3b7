// Per-row concentrations of the GeoJSON export, as the tool computes them:
// TConcentrationFit::model (the Poisson fit of the sum of the 60 rows around a
// row, four standard spectra over a 251-bin window, each model started from
// the one before in chains of 16) and TConcentrationFit::evaluate (the linear
// fit of the row weighted by that model), on 1 s and 10 s field spectra of a
// small detector (about 300 and 3000 window counts) and of the survey's own
// spectrometer (about 1400 and 14000). The rows are 64 different draws in a
// ring, each modelled from the 30 on either side of it, so the timing covers
// easy and hard rows alike; mapping the channels onto the energy scale, done
// once per row, is timed with them.
//
// A GSF-style stabilisation fit (chi-square, one gain) of the same spectra
// runs beside it as the baseline: "fit/chi2" is the ratio of a row's model
// and evaluation to it, "evaluate/chi2" that of the evaluation alone, and
// "iterations" the Newton steps of a model.

#include <benchmark/benchmark.h>

#include <chrono>
#include <limits>
#include <memory>
#include <vector>

#include "analysis/concentration_fit.h"
#include "analysis/poisson_fit.h"
#include "gammatools/field_spectra.h"

namespace ostra {
namespace {

constexpr int kDraws = 64;
constexpr int kHalfWindow = 30;
// The tool starts a model afresh at every 16th row, from the one before otherwise.
constexpr int kRowsPerChain = 16;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The rows, mapped, and the sum of the rows around each of them.
struct Rows {
  Rows(float detector, float liveTime) : calibration(testing::scaledCalibration(detector)), liveTime(liveTime) {
    const TConcentrationFit fit(*calibration, nullptr);
    for (unsigned seed = 1; seed <= kDraws; ++seed) {
      spectra.push_back(testing::fieldSpectrum(*calibration, testing::kSoil, liveTime, testing::kFieldGain, seed));
      energies.emplace_back();
      fit.map(spectra.back(), testing::kFieldGain, energies.back());
    }
    for (int row = 0; row < kDraws; ++row) {
      TEnergySpectrum sum{};
      for (int offset = -kHalfWindow; offset <= kHalfWindow; ++offset) {
        if (offset == 0) continue;
        const TEnergySpectrum& other = energies[(row + offset + kDraws) % kDraws];
        for (int b = 0; b < kEnergyBins; ++b) sum[b] += other[b];
      }
      arounds.push_back(sum);
    }
  }
  double aroundLiveTime() const { return 2 * kHalfWindow * liveTime; }

  std::unique_ptr<TGammaTools> calibration;
  double liveTime;
  std::vector<TGammaSpectrum> spectra;
  std::vector<TEnergySpectrum> energies;
  std::vector<TEnergySpectrum> arounds;
};

// Seconds per call of `once` over every row, measured outside the timed loop.
template <class Once>
double secondsPerRow(Once once) {
  constexpr int kRounds = 50;
  const auto start = std::chrono::steady_clock::now();
  for (int round = 0; round < kRounds; ++round) {
    for (int row = 0; row < kDraws; ++row) once(row);
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() / (kRounds * kDraws);
}

// Arguments: live time in seconds, detector size in percent of the survey's.
void BM_ConcentrationFit(benchmark::State& state) {
  const Rows rows(static_cast<float>(state.range(1)) / 100.0f, static_cast<float>(state.range(0)));
  TConcentrationFit fit(*rows.calibration, nullptr);
  std::vector<double> values(fit.headers().size());
  std::vector<double> responses(fit.headers().size());
  TEnergySpectrum energy{};
  auto fitRow = [&](int row) {
    fit.map(rows.spectra[row], testing::kFieldGain, energy);
    fit.model(rows.arounds[row], rows.aroundLiveTime(), row % kRowsPerChain != 0);
    fit.evaluate(energy, rows.liveTime, kNaN, values.data(), responses.data());
  };
  int next = 0;
  for (auto _ : state) {
    fitRow(next);
    benchmark::DoNotOptimize(values.data());
    next = (next + 1) % kDraws;
  }

  TGammaTools& tools = *rows.calibration;
  TFitresults results(static_cast<uint16_t>(tools.getNoOfSS()));
  const double perRow = secondsPerRow(fitRow);
  const double evaluation = secondsPerRow([&](int row) {
    fit.evaluate(rows.energies[row], rows.liveTime, kNaN, values.data(), responses.data());
  });
  const double chi2 = secondsPerRow([&](int row) {
    TGammaSpectrum copy = rows.spectra[row];
    copy.setA1(testing::kFieldGain);
    tools.fit(tools.Stabilize(copy, 1.0f), copy.liveTime(), TFitMode::fmChiSquared, results);
  });
  // The model's Newton steps, by the same chains of fits it makes.
  TPoissonFit around(tools.nuclideSpectra(), tools.analysisWindow());
  std::vector<double> solution(around.components(), 0.0);
  double iterations = 0;
  for (int row = 0; row < kDraws; ++row) {
    around.fit(rows.arounds[row], row % kRowsPerChain != 0 ? solution.data() : nullptr);
    for (size_t i = 0; i < solution.size(); ++i) solution[i] = around.coefficient(i);
    iterations += around.iterations();
  }
  state.counters["fit/chi2"] = perRow / chi2;
  state.counters["evaluate/chi2"] = evaluation / chi2;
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
