// evaluate() runs once per row of a survey; after the first call it must not
// allocate. This program counts every global allocation to check that.

#include <vector>

#include <gtest/gtest.h>

#include "analysis/concentration_fit.h"
#include "gammatools/allocation_counter.h"
#include "gammatools/field_spectra.h"

namespace ostra {
namespace {

TEST(ConcentrationFitAllocationTest, EvaluateAllocatesNothingOnceTheValuesHaveRoom) {
  const auto calibration = testing::scaledCalibration(testing::kSmallDetector);
  ASSERT_TRUE(calibration);
  TConcentrationFit fit(*calibration);
  std::vector<TGammaSpectrum> spectra;
  for (unsigned seed = 1; seed <= 20; ++seed) {
    spectra.push_back(testing::fieldSpectrum(*calibration, testing::kSoil, seed % 2 ? 1.0f : 10.0f,
                                             testing::kFieldGain, seed));
  }
  TGammaSpectrum empty(512);
  empty.setLiveTime(1.0f);
  spectra.push_back(empty);
  std::vector<double> values;
  fit.evaluate(spectra.front(), testing::kFieldGain, values);

  const long before = testing::allocations;
  double sum = 0;
  for (const TGammaSpectrum& spectrum : spectra) {
    fit.evaluate(spectrum, testing::kFieldGain, values);
    sum += values[0];
  }
  EXPECT_EQ(testing::allocations - before, 0);
  EXPECT_GT(sum, 0.0);
}

}  // namespace
}  // namespace ostra
