// map(), model(), evaluate() and applyCosmic() run once per row of a survey;
// after the first model and evaluation none of them may allocate, with or
// without a processing profile's field chain. This program counts every
// global allocation to check that.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/concentration_fit.h"
#include "analysis/processing_profile.h"
#include "gammatools/allocation_counter.h"
#include "gammatools/field_spectra.h"

namespace ostra {
namespace {

TEST(ConcentrationFitAllocationTest, PerRowCallsAllocateNothingAfterTheFirstRow) {
  const auto calibration = testing::scaledCalibration(testing::kSmallDetector);
  ASSERT_TRUE(calibration);
  const TProcessingProfile profile = TProcessingProfile::fromFile(std::string(OSTRA_FIXTURES_DIR) +
                                                                  "/../../examples/airborne.profile.json");
  for (const TProcessingProfile* chosen : {static_cast<const TProcessingProfile*>(nullptr), &profile}) {
    SCOPED_TRACE(chosen == nullptr ? "without a profile" : "with a profile");
    TConcentrationFit fit(*calibration, chosen);
    // Rows of 1 s and 10 s, an empty one and one without live time, each
    // with the sum of the spectra around it.
    struct Row {
      TEnergySpectrum energy;
      double liveTime;
    };
    std::vector<Row> rows;
    for (unsigned seed = 1; seed <= 20; ++seed) {
      const float liveTime = seed % 2 ? 1.0f : 10.0f;
      TEnergySpectrum energy{};
      fit.map(testing::fieldSpectrum(*calibration, testing::kSoil, liveTime, testing::kFieldGain, seed),
              testing::kFieldGain, energy);
      rows.push_back({energy, liveTime});
    }
    rows.push_back({TEnergySpectrum{}, 1.0});
    rows.push_back({rows.front().energy, 0.0});
    TEnergySpectrum around{};
    fit.map(testing::fieldSpectrum(*calibration, testing::kSoil, 60.0f, testing::kFieldGain, 99), testing::kFieldGain,
            around);
    const TGammaSpectrum raw = testing::fieldSpectrum(*calibration, testing::kSoil, 1.0f, testing::kFieldGain, 7);
    std::vector<double> values(fit.headers().size());
    std::vector<double> responses(fit.headers().size());
    fit.model(around, 60.0, false);
    fit.evaluate(rows.front().energy, rows.front().liveTime, 80.0, values.data(), responses.data());

    const long before = testing::allocations;
    double sum = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
      fit.model(around, 60.0, r % 4 != 0);
      fit.evaluate(rows[r].energy, rows[r].liveTime, r % 3 ? 80.0 : 500.0, values.data(), responses.data());
      fit.applyCosmic(values.data(), responses.data(), fit.aroundCosmic(), fit.aroundCosmicVariance());
      if (rows[r].liveTime > 0) sum += values[0];
    }
    TEnergySpectrum energy{};
    fit.map(raw, testing::kFieldGain, energy);
    EXPECT_EQ(testing::allocations - before, 0);
    EXPECT_GT(sum, 0.0);
  }
}

}  // namespace
}  // namespace ostra
