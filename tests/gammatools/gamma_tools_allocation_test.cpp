// The gain search fits hundreds of times per block of spectra; once the
// calibration's fit engine is built it must not allocate. This program
// counts every global allocation to check that.

#include <gtest/gtest.h>

#include "gammatools/allocation_counter.h"


#include "gammatools/gamma_tools.h"
#include "gammatools/synthetic_spectra.h"


namespace ostra {
namespace {

TEST(GammaToolsAllocationTest, GainSearchAllocatesNothing) {
  const std::vector<TEnergySpectrum> standards = testing::fourStandardSpectra();
  TGammaTools tools;
  tools.SetDCFdata("X", {}, 1024, {0, 0.35f, 0}, {20, 280}, {}, {19040, 92238, 90232, 99001}, {1, 1, 1, 1}, standards,
                   {1, 1, 1, 1}, {0, 0, 0}, 0, -1, 0, {0.3f, 3.0f});
  int fits = 0;
  tools.setNotifyStabUpdate([&fits](TEnergySpectrum&, float, TFitresults&) { ++fits; });
  TGammaSpectrum spectrum(1024);
  spectrum.setSpectrum(testing::rawSpectrum(testing::mixture(standards, {40, 25, 30, 60}), 1024, 0, 0.35, 0, 5));
  spectrum.setLiveTime(600);
  spectrum.setA1(0.4f);
  tools.UpdateStabilization(spectrum, false, 0.01f);  // the engine builds its cached solver

  const long before = testing::allocations;
  float quality = tools.UpdateStabilization(spectrum, true, 0.01f);
  quality += tools.UpdateStabilization(spectrum, false, 0.01f);
  EXPECT_EQ(testing::allocations - before, 0);
  EXPECT_GT(fits, 300);
  EXPECT_NEAR(spectrum.a1(), 0.35f, 0.002f);
  EXPECT_LT(quality, 6.0f);
}

}  // namespace
}  // namespace ostra
