/*
 * Looks up each nuclide's dose-rate factor in a fixed table of three nuclides. It also tells
 * whether a code list holds all three, which a dose rate needs.
 */
#include "analysis/dose_rate.h"

#include <algorithm>

#include "gammatools/nuclide_codes.h"

namespace ostra {
namespace {

struct DoseFactor {
  int32_t code;
  double nGyPerHourPerBqKg;
};
constexpr DoseFactor kDoseFactors[] = {{kPotassium40, 0.0417}, {kUranium238, 0.462}, {kThorium232, 0.604}};

}  // namespace

double doseRateFactor(int32_t code) {
  for (const DoseFactor& f : kDoseFactors) {
    if (f.code == code) return f.nGyPerHourPerBqKg;
  }
  // Unlisted codes get 0, so they add nothing to a weighted dose sum.
  return 0.0;
}

bool givesDoseRate(const TIntArray& codes) {
  return std::all_of(std::begin(kDoseFactors), std::end(kDoseFactors), [&codes](const DoseFactor& f) {
    return std::find(codes.begin(), codes.end(), f.code) != codes.end();
  });
}

}  // namespace ostra
