#include "results/gain_steps.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "results/row_spectra.h"
#include "results/stepped_survey.h"

namespace ostra {
namespace {

using testing::GainHistory;

constexpr int32_t kRows = 600;  // ten re-stabilisation blocks of a minute

struct Settled {
  std::vector<float> gains;
  std::vector<TGainStep> steps;
};

// The gains and steps of the re-stabilised `rows`, their blocks settled one
// by one as the re-stabilisation settles them. On the way, each block's rows
// must wait for the block after it, and the gains of rows counted final must
// never change after.
Settled settleBlocks(const TGSF& rows, const TGammaTools& calibration) {
  TGainSteps steps(rows, calibration);
  std::vector<float> handedOut;
  size_t blockBefore = 0;
  for (const int32_t end : rows.blockEnds()) {
    const size_t ready = steps.settle(static_cast<size_t>(end));
    EXPECT_EQ(ready, blockBefore) << "settling the block ending at " << end;
    for (size_t r = handedOut.size(); r < ready; ++r) handedOut.push_back(steps.gain(r));
    blockBefore = static_cast<size_t>(end);
  }
  const auto count = static_cast<size_t>(rows.getSpectra().count());
  EXPECT_EQ(steps.finish(), count);
  Settled settled{{}, steps.steps()};
  for (size_t r = 0; r < count; ++r) settled.gains.push_back(steps.gain(r));
  for (size_t r = 0; r < handedOut.size(); ++r) EXPECT_EQ(settled.gains[r], handedOut[r]) << "row " << r;
  return settled;
}

// Whether every row's gain lies within 1 % of the gain it was drawn with,
// but for rows from `from` to `to` - 1.
void expectTrueGains(const Settled& settled, const GainHistory& gain, int32_t from = 0, int32_t to = 0) {
  for (size_t r = 0; r < settled.gains.size(); ++r) {
    const auto row = static_cast<int32_t>(r);
    if (row >= from && row < to) continue;
    EXPECT_NEAR(settled.gains[r] / gain.at(row), 1.0, 0.01) << "row " << r;
  }
}

struct StepCase {
  int32_t stepRow;
  double percent;
  unsigned seed;
};

std::ostream& operator<<(std::ostream& out, const StepCase& c) {
  return out << c.percent << " % at row " << c.stepRow << ", seed " << c.seed;
}

class StepInsideABlock : public ::testing::TestWithParam<StepCase> {};

// A sudden step of the gain inside a block (the block's one gain is wrong on
// one side of it) is found within two rows, in that block, and the rows on
// each side get the gain of their side.
TEST_P(StepInsideABlock, IsFoundAndEachSideGetsItsGain) {
  const StepCase& c = GetParam();
  const auto calibration = testing::sampleCalibration();
  ASSERT_TRUE(calibration);
  GainHistory gain;
  gain.stepRow = c.stepRow;
  gain.stepPercent = c.percent;
  const std::unique_ptr<TGSF> rows = testing::steppedSurvey(*calibration, kRows, gain, c.seed);
  TRowSpectra::restabilize(*rows);
  const std::vector<int32_t>& ends = rows->blockEnds();
  const auto blockEnd = std::upper_bound(ends.begin(), ends.end(), c.stepRow);
  ASSERT_TRUE(blockEnd != ends.begin() && blockEnd + 1 < ends.end() && blockEnd[-1] != c.stepRow)
      << "the step lies inside a block with blocks on either side";

  const Settled settled = settleBlocks(*rows, *calibration);
  ASSERT_EQ(settled.steps.size(), 1u);
  const TGainStep& step = settled.steps.front();
  EXPECT_LE(std::abs(step.row - c.stepRow), 2);
  EXPECT_EQ(step.firstRow, blockEnd[-1]);
  EXPECT_EQ(step.endRow, *blockEnd);
  EXPECT_EQ(step.time, rows->spectrum(step.row).timeStamp());
  EXPECT_NEAR(step.gainBefore / gain.at(c.stepRow - 1), 1.0, 0.01);
  EXPECT_NEAR(step.gainAfter / gain.at(c.stepRow), 1.0, 0.01);
  expectTrueGains(settled, gain, std::min(step.row, c.stepRow), std::max(step.row, c.stepRow));
}

INSTANTIATE_TEST_SUITE_P(Steps, StepInsideABlock,
                         ::testing::Values(StepCase{242, 5.0, 1}, StepCase{270, 5.0, 2},
                                           StepCase{298, 5.0, 3}, StepCase{265, -5.0, 4},
                                           StepCase{281, 3.0, 5}));

struct QuietCase {
  const char* name;
  GainHistory gain;
};

std::ostream& operator<<(std::ostream& out, const QuietCase& c) { return out << c.name; }

class NothingToSplit : public ::testing::TestWithParam<QuietCase> {};

// Where every block already follows the gain, no step is found and every row
// keeps its block's gain, as the GSF file has it.
TEST_P(NothingToSplit, EveryRowKeepsItsBlocksGain) {
  const QuietCase& c = GetParam();
  const auto calibration = testing::sampleCalibration();
  ASSERT_TRUE(calibration);
  for (const unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    const std::unique_ptr<TGSF> rows = testing::steppedSurvey(*calibration, kRows, c.gain, seed);
    TRowSpectra::restabilize(*rows);
    if (c.gain.stepRow >= 0) {
      const std::vector<int32_t>& ends = rows->blockEnds();
      ASSERT_TRUE(std::find(ends.begin(), ends.end(), c.gain.stepRow) != ends.end())
          << "the step lies at a block boundary";
    }
    const Settled settled = settleBlocks(*rows, *calibration);
    EXPECT_TRUE(settled.steps.empty());
    for (size_t r = 0; r < settled.gains.size(); ++r) {
      EXPECT_EQ(settled.gains[r], rows->spectrum(static_cast<int32_t>(r)).a1()) << "row " << r;
    }
    expectTrueGains(settled, c.gain);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Gains, NothingToSplit,
    ::testing::Values(QuietCase{"a slow drift", GainHistory{0.003, 2400.0}},
                      QuietCase{"a drift of over 1 % in three minutes", GainHistory{0.012, 1200.0}},
                      QuietCase{"a step at a block boundary", GainHistory{0.003, 2400.0, 300, 5.0}}));

}  // namespace
}  // namespace ostra
