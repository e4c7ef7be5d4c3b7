/*
 * Turns a row's concentrations into reported columns, each a weighted sum of the concentrations
 * less the weighted background. The constructor builds one weight vector per column, in the order
 * K, U, Th, radon, then dose, keeping only what `codes` holds, with headers in the same order.
 * apply() scales the corrected columns' weights by each component's height factor and passes every
 * column through linearValue() for its value, error and cosmic response. _a and _factors are
 * scratch reused on every row.
 */
#include "analysis/field_chain.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/dose_rate.h"
#include "analysis/linear_value.h"
#include "gammatools/nuclide_codes.h"

namespace ostra {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kZeroCelsius = 273.15;
constexpr double kStandardPressure = 1013.25;

// An element's reported names and Bq/kg per reported unit.
struct Element {
  int32_t code;
  const char* ppmName;
  double bqPerPpm;
  const char* bqName;
};
constexpr Element kElements[] = {{kPotassium40, "K_pct", 313.0, "K_Bqkg"},
                                 {kUranium238, "eU_ppm", 12.35, "U_Bqkg"},
                                 {kThorium232, "eTh_ppm", 4.06, "Th_Bqkg"}};

}  // namespace

TFieldChain::TFieldChain(const TProcessingProfile& profile, const TIntArray& codes)
    : _components(codes.size()),
      _nominal(profile.nominalHeight()),
      _lowest(profile.lowestHeight()),
      _highest(profile.highestHeight()),
      _a(codes.size()),
      _factors(codes.size()) {
  for (int32_t code : codes) {
    _attenuation.push_back(profile.attenuation(code));
    _background.push_back(profile.aircraftBackground(code));
  }
  auto add = [this](std::vector<double> weights, bool corrected, const std::string& name) {
    // Each column adds its value name and its error name "s" + name, keeping headers and columns
    // aligned pair by pair.
    _columns.push_back({std::move(weights), corrected});
    _headers.push_back(name);
    _headers.push_back("s" + name);
  };
  const bool ppm = profile.units() == TReportingUnits::ruPpm;
  for (const Element& element : kElements) {
    const auto found = std::find(codes.begin(), codes.end(), element.code);
    if (found == codes.end()) continue;
    std::vector<double> weights(_components, 0.0);
    // In ppm units the weight converts Bq/kg to the reported unit: 626 Bq/kg of 40-K times 1/313
    // gives 2 % K.
    weights[found - codes.begin()] = ppm ? 1.0 / element.bqPerPpm : 1.0;
    add(weights, true, ppm ? element.ppmName : element.bqName);
  }
  const auto radon = std::find(codes.begin(), codes.end(), kRadon222);
  if (radon != codes.end()) {
    std::vector<double> weights(_components, 0.0);
    weights[radon - codes.begin()] = 1.0;
    // Radon is not height corrected, so it is still given when the height is unknown.
    add(weights, false, "Rn_Bqm3");
  }
  if (givesDoseRate(codes)) {
    std::vector<double> weights(_components, 0.0);
    // Dose weights are per Bq/kg whatever the reporting units, since they come from the
    // concentrations directly.
    for (size_t i = 0; i < _components; ++i) weights[i] = doseRateFactor(codes[i]);
    add(weights, true, "dose_nGyh");
  }
  // This header has no column, so pairs() leaves it out and apply() writes it last.
  _headers.push_back("h_eff_m");
}

double TFieldChain::effectiveHeight(double height, double celsius, double hectopascal) {
  if (std::isnan(celsius) || std::isnan(hectopascal)) return height;
  // For example, 100 m at 20 °C and 1013.25 hPa gives 100 * 273.15 / 293.15 ≈ 93.2 m.
  return height * kZeroCelsius / (kZeroCelsius + celsius) * hectopascal / kStandardPressure;
}

void TFieldChain::apply(const double* conc, const double* cov, const double* rho, double heightEff,
                        double* values, double* responses) {
  // A NaN height fails both comparisons, so it corrects nothing.
  const bool corrects = heightEff >= _lowest && heightEff <= _highest;
  if (corrects) {
    // Factors are recomputed only when used. Corrected columns are skipped when they are not.
    for (size_t i = 0; i < _components; ++i) _factors[i] = std::exp(_attenuation[i] * (heightEff - _nominal));
  }
  for (size_t c = 0; c < _columns.size(); ++c) {
    const Column& column = _columns[c];
    double* value = values + 2 * c;
    double* response = responses + 2 * c;
    if (column.heightCorrected && !corrects) {
      value[0] = value[1] = kNaN;
      response[0] = response[1] = 0.0;
      continue;
    }
    double offset = 0;
    for (size_t i = 0; i < _components; ++i) {
      _a[i] = column.weights[i] * (column.heightCorrected ? _factors[i] : 1.0);
      // The offset takes off each component's background at the same weight, so the value is the
      // sum of a_i (c_i - background_i).
      offset -= _a[i] * _background[i];
    }
    const TLinearValue linear = linearValue(_a.data(), offset, conc, cov, rho, _components);
    value[0] = linear.value;
    value[1] = linear.error;
    response[0] = linear.response;
    // Errors do not move with the cosmic term.
    response[1] = 0.0;
  }
  values[2 * _columns.size()] = heightEff;
  responses[2 * _columns.size()] = 0.0;
}

}  // namespace ostra
