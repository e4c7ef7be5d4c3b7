// Guards TFieldChain, which turns a row's apparent concentrations into
// gridded values: the aircraft background subtracted, K, U and Th (and the
// dose rate) corrected to the nominal height by exp(mu (h_eff - h0)) inside
// the profile's height range and NaN outside it, radon never corrected, the
// reporting units, errors from the full covariance and responses to the
// cosmic term; and the effective height at standard temperature and
// pressure.

#include "analysis/field_chain.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/processing_profile.h"
#include "gammatools/nuclide_codes.h"

namespace ostra {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int32_t kRadon222 = 88222;

// The concentrations' order: K, U, Th, the cosmic term, radon.
const TIntArray kCodes = {kPotassium40, kUranium238, kThorium232, kCosmics, kRadon222};
const std::vector<double> kConc = {400.0, 30.0, 40.0, 1.0, 15.0};
// Per metre, as the profiles below state them.
const double kMu[] = {0.009, 0.008, 0.0068};
const double kDoseFactor[] = {0.0417, 0.462, 0.604};
constexpr double kNominal = 80;

// A profile at 80 m, range [40, 160], with the given units and background
// (K, U, Th in Bq/kg, radon in Bq/m^3).
TProcessingProfile profileOf(const std::string& units, const double (&background)[4]) {
  return TProcessingProfile::fromText(
      R"({"nominal_height_m": 80, "attenuation_per_m": {"40-K": 0.009, "238-U": 0.008, "232-Th": 0.0068}, )"
      R"("aircraft_background": {"40-K": )" +
          std::to_string(background[0]) + R"(, "238-U": )" + std::to_string(background[1]) + R"(, "232-Th": )" +
          std::to_string(background[2]) + R"(, "222-Rn": )" + std::to_string(background[3]) +
          R"(}, "cosmic": "counts", "units": ")" + units + R"(", "height_range_m": [40, 160]})",
      "test.json");
}

// A covariance of the five concentrations in which U and radon (as their
// spectra are alike), K and U, and U and Th are correlated.
std::vector<double> correlatedCovariance() {
  return {100.0, -5.0, 3.0,  0.0,  0.0,   //
          -5.0,  16.0, -8.0, 0.0,  -12.0,  //
          3.0,   -8.0, 9.0,  0.0,  0.0,   //
          0.0,   0.0,  0.0,  0.01, 0.0,   //
          0.0,   -12.0, 0.0, 0.0,  25.0};
}

struct Values {
  explicit Values(const TFieldChain& chain) : values(chain.headers().size()), responses(chain.headers().size()) {}
  std::vector<double> values;
  std::vector<double> responses;
  double at(const TFieldChain& chain, const std::string& name) const { return values[columnOf(chain, name)]; }
  double responseOf(const TFieldChain& chain, const std::string& name) const {
    return responses[columnOf(chain, name)];
  }
  static size_t columnOf(const TFieldChain& chain, const std::string& name) {
    for (size_t i = 0; i < chain.headers().size(); ++i) {
      if (chain.headers()[i] == name) return i;
    }
    ADD_FAILURE() << "no column " << name;
    return 0;
  }
};

TEST(FieldChainTest, HeadersFollowTheUnitsAndTheCalibrationsCodes) {
  using Headers = std::vector<std::string>;
  const double none[4] = {0, 0, 0, 0};
  struct Case {
    const char* units;
    TIntArray codes;
    Headers expected;
  };
  const Case cases[] = {
      {"ppm",
       kCodes,
       {"K_pct", "sK_pct", "eU_ppm", "seU_ppm", "eTh_ppm", "seTh_ppm", "Rn_Bqm3", "sRn_Bqm3", "dose_nGyh",
        "sdose_nGyh", "h_eff_m"}},
      {"Bq/kg",
       kCodes,
       {"K_Bqkg", "sK_Bqkg", "U_Bqkg", "sU_Bqkg", "Th_Bqkg", "sTh_Bqkg", "Rn_Bqm3", "sRn_Bqm3", "dose_nGyh",
        "sdose_nGyh", "h_eff_m"}},
      // In the calibration's order of elements, never its order of codes.
      {"ppm", {kThorium232, kCosmics, kPotassium40}, {"K_pct", "sK_pct", "eTh_ppm", "seTh_ppm", "h_eff_m"}},
      {"Bq/kg", {kCosmics}, {"h_eff_m"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.units) + ", " + std::to_string(c.codes.size()) + " codes");
    const TFieldChain chain(profileOf(c.units, none), c.codes);
    EXPECT_EQ(chain.headers(), c.expected);
    EXPECT_EQ(chain.pairs(), (c.expected.size() - 1) / 2);
  }
}

// Every value at one row: the expectation is written out from the chain's
// definition, per column the weights of the concentrations less background.
TEST(FieldChainTest, ValuesAreCorrectedToTheNominalHeightInsideTheRangeOnly) {
  const double none[4] = {0, 0, 0, 0};
  const double aircraft[4] = {30, 2, 1, 4};
  struct Case {
    const char* name;
    const char* units;
    const double (&background)[4];
    double heightEff;
    bool corrected;
  };
  const Case cases[] = {
      {"ppm at h0", "ppm", none, kNominal, true},
      {"Bq/kg at h0", "Bq/kg", none, kNominal, true},
      {"above h0", "Bq/kg", none, 120, true},
      {"below h0", "ppm", none, 50, true},
      {"at the range's bottom", "Bq/kg", none, 40, true},
      {"at the range's top", "Bq/kg", none, 160, true},
      {"under the range", "ppm", none, 39.9, false},
      {"over the range", "Bq/kg", none, 160.1, false},
      {"unknown height", "ppm", none, kNaN, false},
      {"background at h0", "Bq/kg", aircraft, kNominal, true},
      {"background above h0", "ppm", aircraft, 120, true},
      {"background outside the range", "Bq/kg", aircraft, 200, false},
  };
  const std::vector<double> cov = correlatedCovariance();
  const std::vector<double> rho = {2.0, 0.5, 0.25, -1.0, 0.1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool ppm = std::string(c.units) == "ppm";
    TFieldChain chain(profileOf(c.units, c.background), kCodes);
    Values row(chain);
    chain.apply(kConc.data(), cov.data(), rho.data(), c.heightEff, row.values.data(), row.responses.data());

    // Radon: in the air around the detector, never height-corrected.
    EXPECT_NEAR(row.at(chain, "Rn_Bqm3"), kConc[4] - c.background[3], 1e-12);
    EXPECT_NEAR(row.at(chain, "sRn_Bqm3"), 5.0, 1e-12);
    EXPECT_NEAR(row.responseOf(chain, "Rn_Bqm3"), rho[4], 1e-12);
    if (std::isnan(c.heightEff)) {
      EXPECT_TRUE(std::isnan(row.at(chain, "h_eff_m")));
    } else {
      EXPECT_EQ(row.at(chain, "h_eff_m"), c.heightEff);
    }

    const char* names[] = {ppm ? "K_pct" : "K_Bqkg", ppm ? "eU_ppm" : "U_Bqkg", ppm ? "eTh_ppm" : "Th_Bqkg"};
    const double perUnit[] = {ppm ? 313.0 : 1.0, ppm ? 12.35 : 1.0, ppm ? 4.06 : 1.0};
    double dose = 0, doseResponse = 0;
    for (size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(names[i]);
      const double value = row.at(chain, names[i]);
      const double error = row.at(chain, std::string("s") + names[i]);
      if (!c.corrected) {
        EXPECT_TRUE(std::isnan(value));
        EXPECT_TRUE(std::isnan(error));
        EXPECT_EQ(row.responseOf(chain, names[i]), 0.0);
        continue;
      }
      const double factor = std::exp(kMu[i] * (c.heightEff - kNominal));
      const double expected = (kConc[i] - c.background[i]) * factor / perUnit[i];
      EXPECT_NEAR(value, expected, 1e-12 * expected);
      EXPECT_NEAR(error, std::sqrt(cov[i * 5 + i]) * factor / perUnit[i], 1e-12 * expected);
      EXPECT_NEAR(row.responseOf(chain, names[i]), rho[i] * factor / perUnit[i], 1e-12);
      EXPECT_EQ(row.responseOf(chain, std::string("s") + names[i]), 0.0);
      dose += kDoseFactor[i] * (kConc[i] - c.background[i]) * factor;
      doseResponse += kDoseFactor[i] * rho[i] * factor;
    }
    const double doseValue = row.at(chain, "dose_nGyh");
    if (c.corrected) {
      EXPECT_NEAR(doseValue, dose, 1e-12 * dose);
      EXPECT_NEAR(row.responseOf(chain, "dose_nGyh"), doseResponse, 1e-12);
    } else {
      EXPECT_TRUE(std::isnan(doseValue));
      EXPECT_TRUE(std::isnan(row.at(chain, "sdose_nGyh")));
    }
  }
}

// The dose rate's error is sqrt(a'Ca) over the correlated K, U and Th, at h0
// with a = the dose factors, written out term by term; above h0 every weight
// takes its element's correction. Radon's correlation with U does not enter.
TEST(FieldChainTest, ErrorsComeFromTheFullCovariance) {
  const double none[4] = {0, 0, 0, 0};
  TFieldChain chain(profileOf("ppm", none), kCodes);
  const std::vector<double> cov = correlatedCovariance();
  const std::vector<double> rho(5, 0.0);
  Values row(chain);
  chain.apply(kConc.data(), cov.data(), rho.data(), kNominal, row.values.data(), row.responses.data());
  const double k = 0.0417, u = 0.462, th = 0.604;
  const double variance = k * k * 100 + u * u * 16 + th * th * 9 + 2 * (k * u * -5 + k * th * 3 + u * th * -8);
  EXPECT_NEAR(row.at(chain, "sdose_nGyh"), std::sqrt(variance), 1e-12);
  EXPECT_NEAR(row.at(chain, "seU_ppm"), 4.0 / 12.35, 1e-12);

  chain.apply(kConc.data(), cov.data(), rho.data(), 100.0, row.values.data(), row.responses.data());
  const double a[] = {k * std::exp(kMu[0] * 20), u * std::exp(kMu[1] * 20), th * std::exp(kMu[2] * 20)};
  double above = 0;
  for (size_t i = 0; i < 3; ++i) {
    for (size_t j = 0; j < 3; ++j) above += a[i] * cov[i * 5 + j] * a[j];
  }
  EXPECT_NEAR(row.at(chain, "sdose_nGyh"), std::sqrt(above), 1e-12);
}

TEST(FieldChainTest, EffectiveHeightIsTheHeightAtStandardTemperatureAndPressure) {
  struct Case {
    double height, celsius, hectopascal, expected;
  };
  const Case cases[] = {
      {100, 0, 1013.25, 100},
      {100, 20, 1013.25, 100 * 273.15 / 293.15},
      {100, -10, 1013.25, 100 * 273.15 / 263.15},
      {100, 0, 900, 100 * 900 / 1013.25},
      {80, 25, 950, 80 * 273.15 / 298.15 * 950 / 1013.25},
      // Without a temperature or pressure the height is taken as it is.
      {100, kNaN, 900, 100},
      {100, 20, kNaN, 100},
      {100, kNaN, kNaN, 100},
      {kNaN, 20, 900, kNaN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.height) + " m, " + std::to_string(c.celsius) + " degC, " +
                 std::to_string(c.hectopascal) + " hPa");
    const double h = TFieldChain::effectiveHeight(c.height, c.celsius, c.hectopascal);
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(h));
    } else {
      EXPECT_NEAR(h, c.expected, 1e-12 * c.expected);
    }
  }
}

}  // namespace
}  // namespace ostra
