/*
 * Checks the gain stabilization of TGammaTools on synthetic spectra. Stabilize rebins a raw
 * channel spectrum into energy bins at a given gain, fit turns an energy spectrum into
 * concentrations of the standard spectra, and UpdateStabilization searches for a gain with a
 * coarse pass and then a fine pass. Each test builds a calibration with the calibration helper and
 * wraps raw channels in a TGammaSpectrum through spectrumOf. The search tests watch every fit
 * through the stabilization-update callback, collecting gains and chi-squares in a SearchTrace.
 * One test replays the whole search with plain Stabilize and fit calls and requires identical
 * bits.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <vector>

#include "gammatools/gamma_tools.h"
#include "gammatools/synthetic_spectra.h"
#include "util/error.h"

namespace ostra {
namespace {

using testing::fourStandardSpectra;
using testing::mixture;
using testing::rawSpectrum;

// Mixture weights of the four standards; with the scaling factors and live time they give the
// expected concentrations, for example 40 * 2 / 50 = 1.6 for the first standard.
const std::vector<double> kCoefficients = {40.0, 25.0, 30.0, 60.0};
// The factors differ for each standard, so a mixup between standards changes the expected
// concentrations.
const TSingleArray kScalingFactors = {2.0f, 3.0f, 4.0f, 5.0f};

// Quadratic calibration coefficients handed to the calibration as its stabilization parameters;
// the default is the identity, with a1 = 1.
struct Scale {
  float a0 = 0;
  float a1 = 1;
  float a2 = 0;
};

// Codes and scaling factors are cut to the number of standards, n, so calibrations with fewer than
// four standards line up; the four names stay as they are. Each nuclide count is 1, the window is
// 20..280, the typical count rate is -1 and the tool diameter is 0.
std::unique_ptr<TGammaTools> calibration(int32_t channels, Scale scale,
                                         std::vector<TEnergySpectrum> standards = fourStandardSpectra(),
                                         TSTabInterval interval = {0.3f, 3.0f}) {
  auto tools = std::make_unique<TGammaTools>();
  const size_t n = standards.size();
  const TIntArray codes = {19040, 92238, 90232, 99001};
  tools->SetDCFdata("TEST-1", {}, channels, {scale.a0, scale.a1, scale.a2}, {20, 280}, {"K", "U", "Th", "Cosmics"},
                    TIntArray(codes.begin(), codes.begin() + n), TSingleArray(n, 1.0f), standards,
                    TSingleArray(kScalingFactors.begin(), kScalingFactors.begin() + n), {0, 0, 0}, 0, -1.0f, 0,
                    interval);
  return tools;
}

// The channel count comes from the vector's size; the gain is stored as A1 next to the live time.
TGammaSpectrum spectrumOf(const std::vector<float>& channels, float a1, float liveTime) {
  TGammaSpectrum spectrum(static_cast<int32_t>(channels.size()));
  spectrum.setSpectrum(channels);
  spectrum.setA1(a1);
  spectrum.setLiveTime(liveTime);
  return spectrum;
}

// --- Stabilize ---------------------------------------------------------------

TEST(GammaToolsStabilizeTest, UnitGainPutsChannelIntoItsBinAndTheRestIntoTheTopBin) {
  std::vector<float> h(512);
  // Channel k holds k + 1, so every channel is distinct and every sum is an integer that float
  // holds exactly.
  std::iota(h.begin(), h.end(), 1.0f);
  const TEnergySpectrum bins = calibration(512, {})->Stabilize(spectrumOf(h, 1.0f, 12.5f), 1.0f);
  // Bin 0 carries the live time, not counts.
  EXPECT_EQ(bins[0], 12.5f);
  // Bin 1 holds 300 / 512 here and twice that at gain two.
  EXPECT_EQ(bins[1], 300.0f / 512.0f);
  for (int j = 2; j <= 298; ++j) EXPECT_EQ(bins[j], h[j]) << j;
  EXPECT_EQ(bins[299], std::accumulate(h.begin() + 299, h.end(), 0.0f));  // 299 + 1 .. 512, exact in floats
}

TEST(GammaToolsStabilizeTest, GainTwoSplitsEveryChannelEvenlyIntoTwoBins) {
  std::vector<float> h(512);
  // Channel k holds 2(k + 1), so half of any channel is still an exact integer.
  for (size_t k = 0; k < h.size(); ++k) h[k] = 2.0f * (k + 1);
  const TEnergySpectrum bins = calibration(512, {})->Stabilize(spectrumOf(h, 2.0f, 1.0f), 2.0f);
  EXPECT_EQ(bins[1], 600.0f / 512.0f);
  // At gain two, energy bin j gets half of channel j / 2 (integer division); for example bin 7
  // gets half of channel 3.
  for (int j = 2; j <= 298; ++j) EXPECT_EQ(bins[j], h[j / 2] / 2) << j;
  // Bin 299 holds the upper half of channel 149 and every channel above it.
  EXPECT_EQ(bins[299], h[149] / 2 + std::accumulate(h.begin() + 150, h.end(), 0.0f));
}

TEST(GammaToolsStabilizeTest, ChannelsEndingBelowTheTopRepeatTheLastCompleteBin) {
  const std::vector<float> h(512, 10.0f);
  // The spectrum is recorded at gain 0.5, but Stabilize is asked for gain 1, so each bin gathers
  // two channels of 10.
  const TEnergySpectrum bins = calibration(512, {})->Stabilize(spectrumOf(h, 0.5f, 3.0f), 1.0f);
  EXPECT_EQ(bins[0], 3.0f);
  for (int j = 2; j <= 298; ++j) EXPECT_EQ(bins[j], 20.0f) << j;
  // The expected top bin is negative: 10 + 10 - 45 * 20 = -880.
  EXPECT_EQ(bins[299], 10.0f + 10.0f - 45 * 20.0f);
}

TEST(GammaToolsStabilizeTest, CurvedScaleMapsARawSpectrumBackOntoItsEnergySpectrum) {
  // Negative offset with a small quadratic term, so channel width changes across the spectrum.
  const Scale scale{-0.4f, 0.6f, 2e-5f};
  const TEnergySpectrum energy = mixture(fourStandardSpectra(), kCoefficients);
  const std::vector<float> raw = rawSpectrum(energy, 512, scale.a0, scale.a1, scale.a2);
  const TEnergySpectrum bins = calibration(512, scale)->Stabilize(spectrumOf(raw, scale.a1, 1.0f), 1.0f);
  // The outermost bins are left out, and each bin may differ by 3 % plus 1e-3 from the energy
  // spectrum it was made from.
  for (int j = 5; j < 290; ++j) EXPECT_NEAR(bins[j], energy[j], 0.03 * energy[j] + 1e-3) << j;
  double total = 0;
  for (int j = 2; j < kEnergyBins; ++j) total += bins[j];
  // Summed over all count bins, the totals must agree within 1 %.
  EXPECT_NEAR(total, std::accumulate(energy.begin() + 2, energy.end(), 0.0), 0.01 * total);
}

TEST(GammaToolsStabilizeTest, MissingChannelsCountZero) {
  const std::vector<float> h(100, 4.0f);
  // Only 100 channels have data; whether the calibration declares 512 channels or INT32_MAX, bins
  // past channel 99 count zero.
  for (int32_t channels : {512, std::numeric_limits<int32_t>::max()}) {
    const TEnergySpectrum bins = calibration(channels, {})->Stabilize(spectrumOf(h, 1.0f, 1.0f), 1.0f);
    EXPECT_EQ(bins[99], 4.0f);
    EXPECT_EQ(bins[100], 0.0f);
    EXPECT_EQ(bins[299], 0.0f);
  }
}

// --- fit -----------------------------------------------------------------------

TEST(GammaToolsFitTest, ExactMixtureGivesBackItsCoefficientsAsConcentrations) {
  auto tools = calibration(512, {});
  TEnergySpectrum energy = mixture(fourStandardSpectra(), kCoefficients);
  // Bin 1 is set by hand; Energyspectrum in the results must still equal this whole array.
  energy[1] = 0.5f;
  const float liveTime = 50.0f;
  // Both fit modes must recover the exact coefficients from a noise-free mixture.
  for (TFitMode mode : {TFitMode::fmChiSquared, TFitMode::fmNNLS}) {
    TFitresults results(4);
    tools->fit(energy, liveTime, mode, results);
    for (size_t n = 0; n < 4; ++n) {
      // Concentration = coefficient * scaling factor / live time: 1.6, 1.5, 2.4 and 6.0 for the
      // four standards.
      const double expected = kCoefficients[n] * kScalingFactors[n] / liveTime;
      EXPECT_NEAR(results.Conc[n], expected, 1e-4 * expected) << "standard " << n;
      EXPECT_GT(results.sConc[n], 0.0f);
    }
    EXPECT_NEAR(results.Chi2, 0.0f, 1e-3f);
    EXPECT_NEAR(results.rmsq, 0.0f, 1e-4f);
    EXPECT_EQ(results.Livetime, liveTime);
    EXPECT_EQ(results.A1, 1.0f);
    EXPECT_EQ(results.Energyspectrum, energy);
  }
}

TEST(GammaToolsFitTest, RejectsResultsMadeForAnotherNumberOfStandardSpectra) {
  // Results sized for three standards against a calibration of four must raise, even with an empty
  // energy spectrum.
  TFitresults results(3);
  EXPECT_THROW(calibration(512, {})->fit(TEnergySpectrum{}, 1.0f, TFitMode::fmChiSquared, results), OstraError);
}

// --- UpdateStabilization ---------------------------------------------------------

struct GainCase {
  const char* name;
  Scale scale;  // a1 is the true gain of the raw spectrum
  float start;  // the spectrum's gain before the search
  bool fullUpdate;
};

class GainSearchTest : public ::testing::TestWithParam<GainCase> {};

TEST_P(GainSearchTest, FindsTheGainOfANoisySpectrumMadeFromTheStandardSpectra) {
  const GainCase& c = GetParam();
  // Offset and curvature are the true ones and only the gain starts at 1, so the search must find
  // a1 alone.
  auto tools = calibration(512, {c.scale.a0, 1.0f, c.scale.a2});
  const TEnergySpectrum energy = mixture(fourStandardSpectra(), kCoefficients);
  TGammaSpectrum spectrum = spectrumOf(rawSpectrum(energy, 512, c.scale.a0, c.scale.a1, c.scale.a2, 7), c.start, 600);
  const float quality = tools->UpdateStabilization(spectrum, c.fullUpdate, 0.01f);
  EXPECT_NEAR(spectrum.a1(), c.scale.a1, 0.002f);
  EXPECT_LT(quality, 3.0f);
  EXPECT_GT(quality, 0.0f);
}

// Full searches start far from the true gain; partial ones start 0.05 above or below it, inside
// their ±0.1 window.
INSTANTIATE_TEST_SUITE_P(
    Gains, GainSearchTest,
    ::testing::Values(GainCase{"full", {0, 0.587f, 0}, 1.0f, true},
                      GainCase{"fullCurved", {-0.3f, 0.6731f, 3e-5f}, 2.5f, true},
                      GainCase{"partialFromAbove", {0, 0.587f, 0}, 0.637f, false},
                      GainCase{"partialFromBelow", {0, 0.587f, 0}, 0.537f, false},
                      GainCase{"partialCurved", {-0.3f, 1.213f, 3e-5f}, 1.163f, false}),
    [](const ::testing::TestParamInfo<GainCase>& info) { return std::string(info.param.name); });

// The gains tried, in order, and the chi-square of each fit.
struct SearchTrace {
  std::vector<float> gains;
  std::vector<float> chi2;
  // The gains of the coarse pass: they rise until the fine pass steps back.
  std::vector<float> coarse() const {
    // The coarse pass climbs in steps; the fine pass starts one step below the best gain, which is
    // below the last coarse gain, so the first gain that does not rise ends the coarse list.
    size_t n = 1;
    while (n < gains.size() && gains[n] > gains[n - 1]) ++n;
    return {gains.begin(), gains.begin() + n};
  }
};

// Installs a callback, replacing any earlier one, that logs the gain and chi-square of every fit
// in call order; the search's quality is passed out only when a pointer is given.
SearchTrace trace(TGammaTools& tools, TGammaSpectrum& spectrum, bool fullUpdate, float step = 0.01f,
                  float* quality = nullptr) {
  SearchTrace t;
  tools.setNotifyStabUpdate([&t](TEnergySpectrum&, float A1, TFitresults& results) {
    t.gains.push_back(A1);
    t.chi2.push_back(results.Chi2);
  });
  const float q = tools.UpdateStabilization(spectrum, fullUpdate, step);
  if (quality != nullptr) *quality = q;
  return t;
}

// Flat scale with true gain `gain`, recorded at gain `start`, with a live time of 600.
TGammaSpectrum noisySpectrum(float gain, float start) {
  const TEnergySpectrum energy = mixture(fourStandardSpectra(), kCoefficients);
  return spectrumOf(rawSpectrum(energy, 512, 0, gain, 0, 11), start, 600);
}

TEST(GammaToolsUpdateStabilizationTest, FullUpdateSteps271CoarseGainsThenAFinePassAroundTheBest) {
  auto tools = calibration(512, {});
  TGammaSpectrum spectrum = noisySpectrum(1.234f, 1.0f);
  const SearchTrace t = trace(*tools, spectrum, true);
  const std::vector<float> coarse = t.coarse();
  // 0.3 to 3.0 in steps of 0.01 gives (3.0 - 0.3) / 0.01 + 1 = 271 gains.
  ASSERT_EQ(coarse.size(), 271u);
  EXPECT_EQ(coarse.front(), 0.3f);
  EXPECT_NEAR(coarse.back(), 3.0f, 1e-4f);
  // The closing fit at the found gain is not part of the fine pass, hence the - 1.
  const size_t fine = t.gains.size() - coarse.size() - 1;
  // ±0.01 around the best gain in steps of 0.001 gives about 21 fits; summing float steps may
  // shift one either way.
  EXPECT_GE(fine, 20u);
  EXPECT_LE(fine, 22u);
  EXPECT_EQ(t.gains.back(), spectrum.a1());  // the last fit is at the gain found
}

TEST(GammaToolsUpdateStabilizationTest, PartialUpdateSearchesPlusMinusPointOneWithinFixedBounds) {
  struct Case {
    float start;
    float lo;
    float hi;
  };
  // Bounds are start ± 0.1, clamped to 0.3..3.0: 0.35 gives 0.3..0.45 and 2.95 gives 2.85..3.0.
  for (const Case& c : {Case{0.35f, 0.3f, 0.45f}, Case{2.95f, 2.95f - 0.1f, 3.0f}, Case{1.5f, 1.4f, 1.6f}}) {
    auto tools = calibration(512, {}, fourStandardSpectra(), {0.5f, 0.6f});  // the interval plays no part
    TGammaSpectrum spectrum = noisySpectrum(c.start, c.start);
    const std::vector<float> coarse = trace(*tools, spectrum, false).coarse();
    EXPECT_EQ(coarse.front(), c.lo) << c.start;
    EXPECT_LE(coarse.back(), c.hi) << c.start;
    // The last coarse gain lies within one step below the upper bound.
    EXPECT_GT(coarse.back() + 0.01f, c.hi) << c.start;
  }
}

TEST(GammaToolsUpdateStabilizationTest, IntervalWithoutPositiveBoundsBecomesPointThreeToThree) {
  for (bool fullUpdate : {true, false}) {
    // A zero pair and a negative maximum are both replaced by 0.3..3.0, and the calibration keeps
    // that replacement.
    for (TSTabInterval interval : {TSTabInterval{0, 0}, TSTabInterval{0.5f, -1.0f}}) {
      auto tools = calibration(512, {}, fourStandardSpectra(), interval);
      TGammaSpectrum spectrum = noisySpectrum(0.8f, 0.8f);
      tools->UpdateStabilization(spectrum, fullUpdate, 0.01f);
      EXPECT_EQ(tools->stabInterval().Min, 0.3f);
      EXPECT_EQ(tools->stabInterval().Max, 3.0f);
    }
  }
}

TEST(GammaToolsUpdateStabilizationTest, AnAbsurdIntervalCannotStallTheSearch) {
  auto tools = calibration(512, {}, fourStandardSpectra(), TSTabInterval{0.3f, 1e6f});
  int fits = 0;
  tools->setNotifyStabUpdate([&fits](TEnergySpectrum&, float, TFitresults&) { ++fits; });
  TGammaSpectrum spectrum = noisySpectrum(0.8f, 0.8f);
  tools->UpdateStabilization(spectrum, true, 0.01f);
  // Stepping 0.01 up to 1e6 would take about 1e8 fits; the search must end within 10100.
  EXPECT_LE(fits, 10100);
}

// The search written out plainly: every gain fitted afresh with Stabilize and fit.
TEST(GammaToolsUpdateStabilizationTest, MatchesAPlainSearchToTheBit) {
  for (bool fullUpdate : {true, false}) {
    auto tools = calibration(512, {});
    TGammaSpectrum spectrum = noisySpectrum(0.713f, 0.75f);
    float quality = 0;
    const SearchTrace t = trace(*tools, spectrum, fullUpdate, 0.01f, &quality);

    auto plain = calibration(512, {});
    TGammaSpectrum copy = noisySpectrum(0.713f, 0.75f);
    TFitresults results(4);
    std::vector<float> gains;
    std::vector<float> chi2;
    auto fitAt = [&](float A1) {
      copy.setA1(A1);
      TEnergySpectrum energy = plain->Stabilize(copy, 1.0f);
      plain->fit(energy, copy.liveTime(), TFitMode::fmChiSquared, results);
      gains.push_back(A1);
      chi2.push_back(results.Chi2);
    };
    // The partial window for a start of 0.75 is 0.65..0.85.
    float lo = fullUpdate ? 0.3f : std::max(0.75f - 0.1f, 0.3f);
    float hi = fullUpdate ? 3.0f : std::min(0.75f + 0.1f, 3.0f);
    // Starting above any real chi-square makes the first fit the best one.
    float best = 1e38f;
    float bestA1 = 0;
    // The gain grows by repeated float addition, so the replay must add the same way to match to
    // the bit.
    for (float A1 = lo; A1 <= hi; A1 += 0.01f) {
      fitAt(A1);
      // Strict comparison keeps the first of equal chi-squares.
      if (results.Chi2 < best) {
        best = results.Chi2;
        bestA1 = A1;
      }
    }
    best = 1e38f;
    hi = bestA1 + 0.01f;
    // Fine pass: one coarse step either side of the coarse best, in tenths of that step.
    for (float A1 = bestA1 - 0.01f; A1 <= hi; A1 += 0.01f / 10) {
      fitAt(A1);
      if (results.Chi2 < best) {
        best = results.Chi2;
        bestA1 = A1;
      }
    }
    // The closing fit leaves `results` at the chosen gain, whose rmsq is the quality.
    fitAt(bestA1);

    EXPECT_EQ(t.gains, gains);
    EXPECT_EQ(t.chi2, chi2);
    EXPECT_EQ(spectrum.a1(), bestA1);
    EXPECT_EQ(quality, results.rmsq);

    // Unwatched, the search takes the same path, search after search.
    auto unwatched = calibration(512, {});
    // A calibration without a callback, searching three times, must take the same path each time
    // and give the same quality and gain.
    for (int search = 0; search < 3; ++search) {
      TGammaSpectrum third = noisySpectrum(0.713f, 0.75f);
      EXPECT_EQ(unwatched->UpdateStabilization(third, fullUpdate, 0.01f), quality);
      EXPECT_EQ(third.a1(), bestA1);
    }
  }
}

TEST(GammaToolsUpdateStabilizationTest, WithoutAUsableFitTheGainStaysAndTheQualityIsInfinite) {
  const TEnergySpectrum standard = fourStandardSpectra()[0];
  // Two identical standards make the fit singular, and an empty list leaves nothing to fit.
  for (std::vector<TEnergySpectrum> standards : {std::vector<TEnergySpectrum>{standard, standard},  // singular
                                                 std::vector<TEnergySpectrum>{}}) {
    auto tools = calibration(512, {}, standards);
    TGammaSpectrum spectrum = noisySpectrum(0.8f, 0.8f);
    EXPECT_EQ(tools->UpdateStabilization(spectrum, true, 0.01f), std::numeric_limits<float>::infinity());
    EXPECT_EQ(spectrum.a1(), 0.8f);
  }
}

TEST(GammaToolsUpdateStabilizationTest, EmptySearchRangeFitsOnlyAtTheCurrentGain) {
  // With a minimum above the maximum, neither pass runs and only the current gain 0.8 is fitted.
  auto tools = calibration(512, {}, fourStandardSpectra(), {2.0f, 1.0f});
  TGammaSpectrum spectrum = noisySpectrum(0.8f, 0.8f);
  float quality = 0;
  EXPECT_THAT(trace(*tools, spectrum, true, 0.01f, &quality).gains, ::testing::ElementsAre(0.8f));
  EXPECT_TRUE(std::isfinite(quality));
}

TEST(GammaToolsUpdateStabilizationTest, StepThatDoesNotAdvanceTheGainEndsEachPassAfterOneFit) {
  auto tools = calibration(512, {});
  // A zero step, a negative step and 1e-9 (too small to change 0.8 in float) each allow one coarse
  // fit, one fine fit and the closing fit; one calibration serves all three.
  for (float step : {0.0f, -0.01f, 1e-9f}) {
    TGammaSpectrum spectrum = noisySpectrum(0.8f, 0.8f);
    EXPECT_LE(trace(*tools, spectrum, true, step).gains.size(), 3u) << step;
  }
}

TEST(GammaToolsFitresultHeadersTest, NamesEachNuclideThenItsErrorThenTheSummaryColumns) {
  // Three empty standards cut the codes to three. The headers differ from the names 'K', 'U' and
  // 'Th' passed in, and follow the order of the codes.
  auto tools = calibration(512, {}, {TEnergySpectrum{}, TEnergySpectrum{}, TEnergySpectrum{}});
  EXPECT_THAT(tools->getFitresultHeaders(),
              ::testing::ElementsAre("40-K", "238-U", "232-Th", "S 40-K", "S 238-U", "S 232-Th", "Countrate", "S Cts",
                                     "Chi2", "Stab"));
}

}  // namespace
}  // namespace ostra
