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
#include "results/stepped_survey.h"

namespace ostra {
namespace {

// A container of short field spectra at a drifted gain, as the run's
// re-stabilisation leaves it.
std::unique_ptr<TGSF> fieldRows(const TGammaTools& calibration, int32_t count) {
  return testing::rowContainer(calibration, count, [&](int32_t r) {
    TGammaSpectrum drawn = testing::fieldSpectrum(calibration, testing::kSoil, 1.0f, testing::kFieldGain,
                                                  static_cast<unsigned>(r + 1));
    drawn.setA1(testing::kFieldGain + 1e-4f * static_cast<float>(r % 7));
    return drawn;
  });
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

// Rows on either side of a sudden +5 % step of the gain inside a
// re-stabilisation block are fitted at their side's gain: their potassium and
// thorium are those of the ground, where the block's one gain, that of the
// long side, gives the short side 0.6 times the potassium and a fifth of the
// thorium. Fitted while the blocks are settled, on any number of threads,
// they give the bits and the step of rows fitted after, whose blocks the
// container keeps.
TEST(RowResultsTest, RowsAcrossAGainStepAreFittedAtTheGainOfTheirSide) {
  constexpr int32_t kRows = 600;
  constexpr unsigned kSeed = 7;
  const auto calibration = testing::sampleCalibration();
  ASSERT_TRUE(calibration);
  testing::GainHistory gain;
  gain.stepRow = 255;  // 15 rows into a block of 60
  gain.stepPercent = 5.0;
  const std::unique_ptr<TGSF> settled = testing::steppedSurvey(*calibration, kRows, gain, kSeed);
  TRowSpectra::restabilize(*settled);
  const TRowResults after(*settled, *calibration, nullptr, 1);
  ASSERT_EQ(after.gainSteps().size(), 1u);
  const TGainStep& step = after.gainSteps().front();
  ASSERT_GE(step.row - step.firstRow, 10);
  ASSERT_GE(step.endRow - step.row, 10);
  struct Side {
    const char* name;
    int32_t first;
    int32_t end;
  };
  for (const Side& side : {Side{"before", step.firstRow, step.row}, Side{"after", step.row, step.endRow}}) {
    SCOPED_TRACE(side.name);
    // Over a side of a block, the fitted amount against the ground's.
    auto meanShare = [&](const char* header, size_t element) {
      double sum = 0;
      for (int32_t r = side.first; r < side.end; ++r) {
        sum += after.results(r)[after.columnOf(header)] / testing::groundAt(r, kSeed)[element];
      }
      return sum / (side.end - side.first);
    };
    EXPECT_NEAR(meanShare("40-K", 0), 1.0, 0.1);
    EXPECT_NEAR(meanShare("232-Th", 2), 1.0, 0.1);
  }

  for (const int32_t threads : {1, 3}) {
    SCOPED_TRACE(threads);
    const std::unique_ptr<TGSF> rows = testing::steppedSurvey(*calibration, kRows, gain, kSeed);
    std::vector<int32_t> told;
    auto restabilize = [&](const TGSF_RowsSettledNotifier& settle) {
      rows->setRowsSettledNotifier([&](int32_t settledRows) {
        told.push_back(settledRows);
        settle(settledRows);
      });
      TRowSpectra::restabilize(*rows);
      rows->setRowsSettledNotifier(nullptr);
    };
    const TRowResults during(*rows, *calibration, restabilize, nullptr, threads);
    EXPECT_EQ(told, rows->blockEnds());
    ASSERT_EQ(during.gainSteps().size(), 1u);
    const TGainStep& found = during.gainSteps().front();
    EXPECT_EQ(found.row, step.row);
    EXPECT_EQ(found.gainBefore, step.gainBefore);
    EXPECT_EQ(found.gainAfter, step.gainAfter);
    for (size_t r = 0; r < after.rows(); ++r) {
      EXPECT_EQ(during.gain(r), after.gain(r));
      EXPECT_EQ(std::memcmp(during.results(r), after.results(r), after.headers().size() * sizeof(double)), 0)
          << "row " << r;
    }
  }
}

}  // namespace
}  // namespace ostra
