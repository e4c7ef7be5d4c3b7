// The gain search of the GSF export: one full and one partial
// UpdateStabilization of a 1024-channel spectrum against four standard
// spectra, with the step the GSF container uses. "fits/s" counts every fit
// of a watched search; the timed, unwatched search skips the last of them
// (it reuses the search's own fit at the gain found), so compare the time
// per update across versions.

#include <benchmark/benchmark.h>

#include <vector>

#include "gammatools/gamma_tools.h"
#include "gammatools/synthetic_spectra.h"

namespace ostra {
namespace {

constexpr int32_t kChannels = 1024;
constexpr float kTrueGain = 0.35f;

struct Setup {
  Setup() : spectrum(kChannels) {
    const std::vector<TEnergySpectrum> standards = testing::fourStandardSpectra();
    tools.SetDCFdata("BENCH", {}, kChannels, {0, kTrueGain, 0}, {20, 280}, {"K", "U", "Th", "Cosmics"},
                     {19040, 92238, 90232, 99001}, {1, 1, 1, 1}, standards, {1, 1, 1, 1}, {0, 0, 0}, 0, -1, 0,
                     {0.3f, 3.0f});
    spectrum.setSpectrum(
        testing::rawSpectrum(testing::mixture(standards, {40, 25, 30, 60}), kChannels, 0, kTrueGain, 0, 5));
    spectrum.setLiveTime(600);
  }

  float update(bool fullUpdate) {
    spectrum.setA1(kTrueGain + 0.03f);
    return tools.UpdateStabilization(spectrum, fullUpdate, 0.01f);
  }

  // Fits of one update, counted by a handler; the timed updates run without
  // one, as in the GSF export.
  int fitsPerUpdate(bool fullUpdate) {
    int fits = 0;
    tools.setNotifyStabUpdate([&fits](TEnergySpectrum&, float, TFitresults&) { ++fits; });
    update(fullUpdate);
    tools.setNotifyStabUpdate(nullptr);
    return fits;
  }

  TGammaTools tools;
  TGammaSpectrum spectrum;
};

void run(benchmark::State& state, bool fullUpdate) {
  Setup s;
  const int fits = s.fitsPerUpdate(fullUpdate);
  for (auto _ : state) benchmark::DoNotOptimize(s.update(fullUpdate));
  state.counters["fits/s"] = benchmark::Counter(static_cast<double>(fits) * static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate);
  state.counters["fits/update"] = fits;
}

void BM_FullUpdateStabilization(benchmark::State& state) { run(state, true); }
void BM_PartialUpdateStabilization(benchmark::State& state) { run(state, false); }

BENCHMARK(BM_FullUpdateStabilization)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PartialUpdateStabilization)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ostra

BENCHMARK_MAIN();
