#include "results/row_results.h"

#include <algorithm>
#include <chrono>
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

// Rows fitted while their gains are settled block by block give the bits of
// rows fitted once all are settled: no row is fitted before its block is. A
// failing re-stabilisation passes its error on once every thread has ended.
TEST(RowResultsTest, RowsFittedAsTheirGainsAreSettledGiveTheSameValues) {
  const auto calibration = testing::sampleCalibration();
  ASSERT_TRUE(calibration);
  const std::unique_ptr<TGSF> settled = fieldRows(*calibration, 700);
  const TRowResults after(*settled, *calibration, nullptr, 1);
  for (const int32_t threads : {1, 4}) {
    SCOPED_TRACE(threads);
    std::unique_ptr<TGSF> rows = fieldRows(*calibration, 700);
    std::vector<float> gains;
    for (int32_t r = 0; r < 700; ++r) {
      gains.push_back(rows->spectrum(r).a1());
      rows->spectrum(r).setA1(0.1f);  // not settled: a fit at this gain gives other values
    }
    auto settle = [&](int32_t upTo, const TGSF_RowsSettledNotifier& tell) {
      for (int32_t first = 0; first < upTo; first += 37) {
        const int32_t end = std::min(first + 37, upTo);
        for (int32_t r = first; r < end; ++r) rows->spectrum(r).setA1(gains[r]);
        // Slower than a fit, so that a thread that did not wait would fit
        // rows not settled yet.
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        tell(end);
      }
    };
    const TRowResults during(*rows, *calibration,
                             [&](const TGSF_RowsSettledNotifier& tell) { settle(700, tell); }, nullptr, threads);
    ASSERT_EQ(during.rows(), after.rows());
    for (size_t r = 0; r < after.rows(); ++r) {
      EXPECT_EQ(during.gain(r), after.gain(r));
      EXPECT_EQ(std::memcmp(during.results(r), after.results(r), after.headers().size() * sizeof(double)), 0)
          << "row " << r;
    }

    auto failing = [&](const TGSF_RowsSettledNotifier& tell) {
      settle(300, tell);
      throw OstraError("settling failed", TErrorKind::ekInternalFault);
    };
    try {
      TRowResults never(*rows, *calibration, failing, nullptr, threads);
      FAIL() << "no error passed on";
    } catch (const OstraError& error) {
      EXPECT_STREQ(error.what(), "settling failed");
    }
  }
}

}  // namespace
}  // namespace ostra
