#include "results/row_results.h"

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gammatools/field_spectra.h"
#include "results/row_spectra.h"

namespace ostra {
namespace {

// A container of short field spectra at a drifted gain, as the run's
// re-stabilisation leaves it.
std::unique_ptr<TGSF> fieldRows(const TGammaTools& calibration, int32_t count) {
  auto gsf = std::make_unique<TGSF>();
  gsf->gammaTools().copyFrom(calibration);
  gsf->data()[gsf->addCol("Spectrum No")].resize(count);
  gsf->tags().resize(count);
  TSpectra spectra;
  for (int32_t r = 0; r < count; ++r) {
    TGammaSpectrum drawn = testing::fieldSpectrum(calibration, testing::kSoil, 1.0f, testing::kFieldGain,
                                                  static_cast<unsigned>(r + 1));
    auto spectrum = std::make_unique<TGammaSpectrum>(TRowSpectra::kChannels);
    spectrum->copyChannelsOf(drawn);
    spectrum->setLiveTime(drawn.liveTime());
    spectrum->setA1(testing::kFieldGain + 1e-4f * static_cast<float>(r % 7));
    spectrum->pack();
    spectra.push_back(std::move(spectrum));
  }
  gsf->setSpectra(std::move(spectra));
  return gsf;
}

// Rows fitted on one thread or several give the same bits, row by row, and
// only the calling thread reports progress.
TEST(RowResultsTest, EveryValueIsTheSameForAnyNumberOfThreads) {
  const auto calibration = testing::sampleCalibration();
  ASSERT_TRUE(calibration);
  const std::unique_ptr<TGSF> rows = fieldRows(*calibration, 700);
  const TRowResults alone(*rows, *calibration, nullptr, 1);
  for (const int32_t threads : {2, 4, 7}) {
    SCOPED_TRACE(threads);
    int reports = 0, elsewhere = 0;
    const std::thread::id caller = std::this_thread::get_id();
    const TRowResults shared(
        *rows, *calibration, [&](float) { ++(std::this_thread::get_id() == caller ? reports : elsewhere); }, threads);
    EXPECT_GT(reports, 0);
    EXPECT_EQ(elsewhere, 0);
    ASSERT_EQ(shared.rows(), alone.rows());
    ASSERT_EQ(shared.headers(), alone.headers());
    for (size_t r = 0; r < alone.rows(); ++r) {
      EXPECT_EQ(shared.gain(r), alone.gain(r));
      EXPECT_EQ(std::memcmp(shared.results(r), alone.results(r), alone.headers().size() * sizeof(double)), 0)
          << "row " << r;
    }
  }
}

}  // namespace
}  // namespace ostra
