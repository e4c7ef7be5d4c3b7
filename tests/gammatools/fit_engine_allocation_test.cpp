// solve() runs hundreds of times per block of spectra; it must not allocate.
// This program counts every global allocation to check that.

#include <vector>

#include <gtest/gtest.h>

#include "gammatools/allocation_counter.h"
#include "gammatools/fit_engine.h"

namespace ostra {
namespace {

TEST(FitEngineAllocationTest, SolveAllocatesNothingInAnyMode) {
  constexpr uint16_t kLength = 300;
  constexpr uint16_t kStandards = 5;
  TFitEngine engine(kStandards, kLength);
  std::vector<float> measured(kLength);
  for (uint16_t n = 0; n < kStandards; ++n) {
    std::vector<float> s(kLength);
    for (uint16_t i = 0; i < kLength; ++i) {
      s[i] = static_cast<float>(100.0 / (1 + i * 0.05) + (i / 50 == n ? 200 : 0));
      measured[i] += s[i] * (n == 1 ? -0.3f : 1.0f + n);  // standard 1 goes negative
    }
    engine.setStandardSpectrum(n, s);
    engine.setNuclideWindow(n, static_cast<uint16_t>(1 + 50 * n), static_cast<uint16_t>(50 * n + 50));
  }
  engine.setAnalysisWindow(20, 280);
  ASSERT_TRUE(engine.solve(measured, TFitMode::fmChiSquared));  // builds the cached solver

  const long before = testing::allocations;
  for (TFitMode mode : {TFitMode::fmChiSquared, TFitMode::fmNNLS, TFitMode::fmRealWindows, TFitMode::fmWindows,
                        TFitMode::fmChiSquared, TFitMode::fmNNLS}) {
    EXPECT_TRUE(engine.solve(measured, mode)) << static_cast<int>(mode);
  }
  const float quality = engine.Getchi2() + engine.Getrmsq() + engine.Getdelta();
  EXPECT_EQ(testing::allocations - before, 0);
  EXPECT_GE(quality, 0.0f);
}

}  // namespace
}  // namespace ostra
