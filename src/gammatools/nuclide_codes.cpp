/*
 * Maps nuclide codes to display names and to mass-concentration-to-activity factors, and detector
 * identifiers to tool diameters. Each lookup scans a constant table and takes the first matching
 * entry. A miss gives a fallback instead of an error: "unknown code", a factor of 1, or a diameter
 * of -1.
 */
#include "gammatools/nuclide_codes.h"

#include <string_view>

namespace ostra {

namespace {

struct NuclideName {
  // Matched by equality only; codes missing from kNuclideNames get "unknown code".
  int32_t code;
  // A string literal, copied into the std::string that nuclideCodeToName returns.
  const char* name;
};

constexpr NuclideName kNuclideNames[] = {
    {kPotassium40, "40-K"},   {27060, "60-Co"},   {55137, "137-Cs"},
    {88222, "222-Rn"},        {kThorium232, "232-Th"}, {kUranium238, "238-U"},
    {99001, "Cosmics"},       {99002, "CosmicsOuter"}, {99003, "222-Rn609"},
};

// Mass concentration (percent or ppm) to Bq/kg, of the element and of its oxide.
struct PpmToBq {
  int32_t code;
  // Bq/kg per unit of concentration: a concentration of 2 with kPotassium40 gives 2 * 316 = 632
  // Bq/kg.
  float element;
  // The same factor with the concentration given as the oxide.
  float oxide;
};

constexpr PpmToBq kPpmToBq[] = {
    {kPotassium40, 316.0f, 262.0f},
    {kThorium232, 4.1f, 3.55f},
    {kUranium238, 12.3f, 10.4f},
};

struct ToolDiameter {
  // Compared whole and letter case included, so an identifier with extra text or other case finds
  // nothing.
  std::string_view detectorID;
  int32_t diameterMm;
};

// Probe families: the identifier names the probe's outer diameter, the crystal
// and its size (diameter x length, mm), then the unit's number.
constexpr ToolDiameter kToolDiameters[] = {
    // 60 mm probes (21).
    {"BH60-BGO38x76-01", 60}, {"BH60-BGO38x76-02", 60}, {"BH60-BGO38x76-03", 60},
    {"BH60-BGO38x76-04", 60}, {"BH60-BGO38x76-05", 60}, {"BH60-BGO38x76-06", 60},
    {"BH60-BGO38x76-07", 60}, {"BH60-BGO38x76-08", 60}, {"BH60-BGO38x76-09", 60},
    {"BH60-BGO38x76-10", 60}, {"BH60-BGO38x76-11", 60}, {"BH60-BGO38x76-12", 60},
    {"BH60-CsI38x76-01", 60}, {"BH60-CsI38x76-02", 60}, {"BH60-CsI38x76-03", 60},
    {"BH60-CsI38x76-04", 60}, {"BH60-CsI38x76-05", 60}, {"BH60-CsI38x76-06", 60},
    {"BH60-CsI38x76-07", 60}, {"BH60-CsI38x76-08", 60}, {"BH60-CsI38x76-09", 60},
    // 42 mm probes (10).
    {"BH42-CsI25x75-01", 42}, {"BH42-CsI25x75-02", 42}, {"BH42-CsI25x75-03", 42},
    {"BH42-CsI25x75-04", 42}, {"BH42-CsI25x75-05", 42}, {"BH42-CsI25x75-06", 42},
    {"BH42-CsI25x75-07", 42}, {"BH42-CsI25x75-08", 42}, {"BH42-CsI25x75-09", 42},
    {"BH42-CsI25x75-10", 42},
    // 89 mm probe (1).
    {"BH89-NaI76x152-01", 89},
    // 40 mm probes (26).
    {"BH40-CsI22x50-01", 40}, {"BH40-CsI22x50-02", 40}, {"BH40-CsI22x50-03", 40},
    {"BH40-CsI22x50-04", 40}, {"BH40-CsI22x50-05", 40}, {"BH40-CsI22x50-06", 40},
    {"BH40-CsI22x50-07", 40}, {"BH40-CsI22x50-08", 40}, {"BH40-CsI22x50-09", 40},
    {"BH40-CsI22x50-10", 40}, {"BH40-CsI22x50-11", 40}, {"BH40-CsI22x50-12", 40},
    {"BH40-CsI22x50-13", 40}, {"BH40-CsI22x50-14", 40}, {"BH40-CsI22x50-15", 40},
    {"BH40-CsI22x50-16", 40},
    {"BH40-BGO22x50-01", 40}, {"BH40-BGO22x50-02", 40}, {"BH40-BGO22x50-03", 40},
    {"BH40-BGO22x50-04", 40}, {"BH40-BGO22x50-05", 40}, {"BH40-BGO22x50-06", 40},
    {"BH40-BGO22x50-07", 40}, {"BH40-BGO22x50-08", 40}, {"BH40-BGO22x50-09", 40},
    {"BH40-BGO22x50-10", 40},
};

// Points into the static table, so the entry outlives the call; nullptr when the code has no
// factors.
const PpmToBq* findPpmToBq(int32_t code) {
  for (const PpmToBq& entry : kPpmToBq) {
    if (entry.code == code) return &entry;
  }
  return nullptr;
}

}  // namespace

std::string nuclideCodeToName(int32_t code) {
  for (const NuclideName& entry : kNuclideNames) {
    if (entry.code == code) return entry.name;
  }
  return "unknown code";
}

float ppmToBqFactor(int32_t code, bool asOxide) {
  const PpmToBq* entry = findPpmToBq(code);
  // With a factor of 1 an unlisted code passes values through unchanged.
  if (entry == nullptr) return 1.0f;
  return asOxide ? entry->oxide : entry->element;
}

float bqToPpmFactor(int32_t code, bool asOxide) {
  // The reciprocal, so a round trip gives back the value; for kThorium232 as element, 1 / 4.1 is
  // about 0.244. Every factor the lookup can return is nonzero.
  return 1.0f / ppmToBqFactor(code, asOxide);
}

int32_t toolDiameterFromDetectorID(const std::string& detectorID) {
  for (const ToolDiameter& entry : kToolDiameters) {
    if (entry.detectorID == detectorID) return entry.diameterMm;
  }
  // -1 marks an identifier outside kToolDiameters.
  return -1;
}

}  // namespace ostra
