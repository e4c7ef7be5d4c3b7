// Whether the concentrations of short survey spectra, and their stated errors,
// can be believed: many Poisson draws of one known mix, drawn from the
// generator's detector model, fitted with a calibration made from the same
// model the way the tool fits a survey's rows. Each draw is a row and, drawn
// independently of it, the spectra around it: 60 rows of the same mix, whose
// model weights the row's linear fit. The cosmic term, held out of the fit,
// is then given from an independent estimate: the spectrometer's cosmic
// counts over the same 60 rows (15 counts a second, an estimate with the
// variance of a Poisson count), or the model's own cosmic term.
//
// The cases cover what surveys have, not only the sample survey:
//   calibration   K, U, Th and cosmics; or those and 222-Rn, whose standard
//                 spectrum is nearly that of U (estimates correlated about -0.95)
//   air radon     none; or 15 Bq/m^3 (with the radon calibration)
//   detector      the generator's (about 1,300 window counts a second over this
//                 soil), or one a fifth its size
//   live time     1 s and 10 s
// Weights that owe nothing to the row keep its estimate linear in its counts,
// and a cosmic term that owes nothing to them keeps it so: the estimate is
// unbiased at any count, a few hundred counts a second as well, however often
// a weak component comes out below 0. In every case the mean of the
// estimates of K, U, Th, 222-Rn and the dose rate lies within three standard
// errors of the truth, and the plain (not robust) standard deviation of
// (fit - truth) / error between 0.9 and 1.1: the errors state the spread,
// the cosmic term's share included.
//
// The spectra are drawn at one 10 keV energy bin per channel, so that mapping
// the channels onto the calibration's bins is exact: at a gain between whole
// bins each channel is spread evenly over its width, which blurs the peaks and
// would add a bias of its own (1.5-2 Bq/m^3 of radon).

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/concentration_fit.h"
#include "gammatools/gamma_spectrum.h"
#include "gammatools/gamma_tools.h"
#include "survey_gen/calibration_text.h"
#include "survey_gen/spectrum_model.h"
#include "util/spread.h"

namespace ostra {
namespace {

constexpr int kDraws = 3000;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kChannels = 512;
// Energy bins per channel of the drawn spectra (the calibration's nominal
// scale is 0.6).
constexpr double kGain = 1.0;
// Rows in the spectra around a row, as the tool's 30 s on each side of a
// one-second row.
constexpr double kAroundRows = 60;
// The spectrometer's counts above its last channel, per second, in which the
// cosmic term is 1.
constexpr double kCosmicCountRate = 15.0;
// Soil in Bq/kg (K, U, Th), the background, and air radon in Bq/m^3.
const SpectrumModel::Amounts kSoil = {380.0, 32.0, 38.0, 1.0, 0.0};
constexpr double kAirRadon = 15.0;

enum class CosmicFrom { kCounts, kModel };

struct HonestyCase {
  const char* name;
  bool radonCalibration;
  double airRadon;
  double detector;
  double liveTime;
  CosmicFrom cosmic = CosmicFrom::kCounts;
};

std::ostream& operator<<(std::ostream& out, const HonestyCase& c) { return out << c.name; }

using testing::Spread;

const SpectrumModel& model() {
  static const SpectrumModel instance;
  return instance;
}

std::unique_ptr<TGammaTools> calibrationOf(const HonestyCase& c) {
  CalibrationSettings settings;
  settings.detectorId = "honesty";
  settings.guid = guidFromSeed(1);
  settings.scale = EnergyScale{0.0, 0.6, 0.0};
  settings.radon = c.radonCalibration;
  settings.detector = c.detector;
  return TGammaTools::readDcfJson(calibrationJson(model(), settings));
}

// Draws the raw spectra of one mix counted for a live time: Poisson draws of
// every channel, or the expected counts themselves. The sampler of the
// standard library is used for its speed at the large means of the spectra
// around a row.
class MixSpectra {
 public:
  MixSpectra(const HonestyCase& c, double liveTime) : _spectrum(kChannels), _channels(kChannels) {
    SpectrumModel::Amounts amounts = kSoil;
    amounts[SpectrumModel::kRadon] = c.airRadon;
    std::vector<double> expected(kChannels);
    model().expectedChannelCounts(amounts, c.detector * liveTime, EnergyScale{0.0, kGain, 0.0}, expected);
    for (double mean : expected) {
      _expected.push_back(static_cast<float>(mean));
      _draws.emplace_back(std::max(mean, 1e-300));
    }
    _spectrum.setLiveTime(static_cast<float>(liveTime));
  }

  const TGammaSpectrum& expected() {
    _spectrum.setSpectrum(_expected);
    return _spectrum;
  }
  const TGammaSpectrum& drawn(std::mt19937_64& random) {
    for (int k = 0; k < kChannels; ++k) {
      _channels[k] = _expected[k] > 0 ? static_cast<float>(_draws[k](random)) : 0.0f;
    }
    _spectrum.setSpectrum(_channels);
    return _spectrum;
  }

 private:
  TGammaSpectrum _spectrum;
  TMCASpectrum _expected;
  TMCASpectrum _channels;
  std::vector<std::poisson_distribution<int>> _draws;
};

// A fitted quantity checked: its value's column, its error's, its truth.
struct Check {
  std::string name;
  size_t value;
  size_t error;
  double truth;
  Spread values, pulls;
};

size_t columnOf(const std::vector<std::string>& headers, const std::string& name) {
  for (size_t i = 0; i < headers.size(); ++i) {
    if (headers[i] == name) return i;
  }
  ADD_FAILURE() << "no column " << name;
  return 0;
}

std::vector<Check> checksOf(const HonestyCase& c, const std::vector<std::string>& headers) {
  const double dose = 0.0417 * kSoil[0] + 0.462 * kSoil[1] + 0.604 * kSoil[2];
  struct Truth {
    const char* name;
    double value;
  };
  std::vector<Truth> truths = {{"40-K", kSoil[0]}, {"238-U", kSoil[1]}, {"232-Th", kSoil[2]}, {"dose_rate", dose}};
  if (c.radonCalibration) truths.push_back({"222-Rn", c.airRadon});
  std::vector<Check> checks;
  for (const Truth& t : truths) {
    checks.push_back(
        {t.name, columnOf(headers, t.name), columnOf(headers, std::string("S ") + t.name), t.value, {}, {}});
  }
  return checks;
}

class ConcentrationHonesty : public ::testing::TestWithParam<HonestyCase> {};

TEST_P(ConcentrationHonesty, PullsMatchTheErrorsAndMeansMeetTheTruth) {
  const HonestyCase& c = GetParam();
  const std::unique_ptr<TGammaTools> calibration = calibrationOf(c);
  ASSERT_TRUE(calibration);
  ASSERT_EQ(calibration->getNoOfSS(), c.radonCalibration ? 5 : 4);
  TConcentrationFit fit(*calibration, nullptr);
  ASSERT_TRUE(fit.holdsCosmic());
  std::vector<Check> checks = checksOf(c, fit.headers());
  std::vector<double> values(fit.headers().size());
  std::vector<double> responses(fit.headers().size());
  TEnergySpectrum row{};
  TEnergySpectrum around{};
  const auto gain = static_cast<float>(kGain);
  const double cosmic = kSoil[SpectrumModel::kCosmic];
  MixSpectra rows(c, c.liveTime);
  MixSpectra arounds(c, kAroundRows * c.liveTime);

  // The expected spectra give the mix.
  fit.map(rows.expected(), gain, row);
  fit.map(arounds.expected(), gain, around);
  fit.model(around, kAroundRows * c.liveTime, false);
  fit.evaluate(row, c.liveTime, kNaN, values.data(), responses.data());
  fit.applyCosmic(values.data(), responses.data(), cosmic, 0.0);
  for (const Check& check : checks) {
    EXPECT_NEAR(values[check.value], check.truth, 1e-5 * std::max(check.truth, 1.0)) << check.name << " noiseless";
  }

  std::mt19937_64 random(7);
  const double cosmicCounts = kCosmicCountRate * kAroundRows * c.liveTime;
  std::poisson_distribution<int> countCosmics(cosmicCounts);
  int finite = 0;
  for (int draw = 0; draw < kDraws; ++draw) {
    fit.map(rows.drawn(random), gain, row);
    fit.map(arounds.drawn(random), gain, around);
    // Like the tool, each model starts from the one before, 16 in a chain.
    fit.model(around, kAroundRows * c.liveTime, draw % 16 != 0);
    fit.evaluate(row, c.liveTime, kNaN, values.data(), responses.data());
    if (c.cosmic == CosmicFrom::kCounts) {
      fit.applyCosmic(values.data(), responses.data(), cosmic * countCosmics(random) / cosmicCounts,
                      cosmic * cosmic / cosmicCounts);
    } else {
      fit.applyCosmic(values.data(), responses.data(), fit.aroundCosmic(), fit.aroundCosmicVariance());
    }
    bool allFinite = true;
    for (Check& check : checks) {
      allFinite = allFinite && std::isfinite(values[check.value]) && values[check.error] > 0;
      check.values.add(values[check.value]);
      check.pulls.add((values[check.value] - check.truth) / values[check.error]);
    }
    finite += allFinite;
  }
  EXPECT_EQ(finite, kDraws);
  for (const Check& check : checks) {
    SCOPED_TRACE(check.name);
    const double standardError = check.values.sd() / std::sqrt(static_cast<double>(check.values.count));
    EXPECT_NEAR(check.values.mean(), check.truth, 3 * standardError);
    EXPECT_GE(check.pulls.sd(), 0.9);
    EXPECT_LE(check.pulls.sd(), 1.1);
  }
}

constexpr double kSmall = 0.2;

// name, radon calibration, air radon, detector, live time, cosmic term.
INSTANTIATE_TEST_SUITE_P(
    CalibrationsDetectorsAndLiveTimes, ConcentrationHonesty,
    ::testing::Values(HonestyCase{"no radon, survey detector, 10 s", false, 0, 1, 10},
                      HonestyCase{"no radon, small detector, 10 s", false, 0, kSmall, 10},
                      HonestyCase{"radon, survey detector, 10 s", true, kAirRadon, 1, 10},
                      HonestyCase{"radon, small detector, 10 s", true, kAirRadon, kSmall, 10},
                      HonestyCase{"no radon, survey detector, 1 s", false, 0, 1, 1},
                      HonestyCase{"radon, survey detector, 1 s", true, kAirRadon, 1, 1},
                      HonestyCase{"radon calibration, no air radon, survey detector, 1 s", true, 0, 1, 1},
                      HonestyCase{"no radon, small detector, 1 s", false, 0, kSmall, 1},
                      HonestyCase{"radon, small detector, 1 s", true, kAirRadon, kSmall, 1},
                      HonestyCase{"radon, survey detector, 1 s, cosmic term of the model", true, kAirRadon, 1, 1,
                                  CosmicFrom::kModel},
                      HonestyCase{"radon, small detector, 1 s, cosmic term of the model", true, kAirRadon, kSmall, 1,
                                  CosmicFrom::kModel}));

}  // namespace
}  // namespace ostra
