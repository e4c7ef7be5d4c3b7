#ifndef OSTRA_GAMMATOOLS_NUCLIDE_CODES_H_
#define OSTRA_GAMMATOOLS_NUCLIDE_CODES_H_

// Stateless lookups used across the gamma library: nuclide display names,
// activity/mass concentration factors and logging-tool diameters.
//
// A nuclide code is 1000 * Z + A (19040 is potassium-40); codes from 99001 up
// mark spectral components that are not a single nuclide.

#include <cstdint>
#include <string>

namespace ostra {

constexpr int32_t kPotassium40 = 19040;
constexpr int32_t kThorium232 = 90232;
constexpr int32_t kUranium238 = 92238;
constexpr int32_t kRadon222 = 88222;
// The background of cosmic radiation and of the instrument itself.
constexpr int32_t kCosmics = 99001;

// Display name of a code ("40-K", "Cosmics", ...), "unknown code" otherwise.
std::string nuclideCodeToName(int32_t code);

// Multiplying an activity concentration (Bq/kg) by this factor gives the
// mass concentration (percent for K, ppm for Th and U) of the element or,
// with asOxide, of its oxide. 1 for every other code.
float bqToPpmFactor(int32_t code, bool asOxide);

// Inverse of bqToPpmFactor: mass concentration to Bq/kg. 1 for other codes.
float ppmToBqFactor(int32_t code, bool asOxide);

// Outer diameter in mm of the borehole probe that carries the detector with
// this identifier (8-bit text, compared exactly), or -1 when unknown.
int32_t toolDiameterFromDetectorID(const std::string& detectorID);

}  // namespace ostra

#endif  // OSTRA_GAMMATOOLS_NUCLIDE_CODES_H_
