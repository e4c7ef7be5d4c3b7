/*
 * Tests the table lookups for nuclide codes. nuclideCodeToName turns known codes into names and
 * every other code into "unknown code". ppmToBqFactor and bqToPpmFactor convert between ppm and
 * Bq, with separate factors for oxides, and bqToPpmFactor is the reciprocal of ppmToBqFactor.
 * toolDiameterFromDetectorID looks up whole detector identifiers and returns -1 for any other
 * text.
 */
#include "gammatools/nuclide_codes.h"

#include <gtest/gtest.h>

namespace ostra {
namespace {

TEST(NuclideCodesTest, NamesKnownCodesAndRejectsOthers) {
  struct Case {
    int32_t code;
    const char* name;
  };
  const Case cases[] = {
      {19040, "40-K"},       {27060, "60-Co"},       {55137, "137-Cs"},
      {88222, "222-Rn"},     {90232, "232-Th"},      {92238, "238-U"},
      {99001, "Cosmics"},    {99002, "CosmicsOuter"}, {99003, "222-Rn609"},
      {0, "unknown code"},   {40, "unknown code"},   {99004, "unknown code"},
      {-19040, "unknown code"},
  };
  // The code is printed with each failure to identify the case.
  for (const Case& c : cases) EXPECT_EQ(nuclideCodeToName(c.code), c.name) << c.code;
}

TEST(NuclideCodesTest, ConversionFactorsOfNaturalRadionuclides) {
  struct Case {
    int32_t code;
    bool asOxide;
    float ppmToBq;
  };
  const Case cases[] = {
      {19040, false, 316.0f}, {19040, true, 262.0f}, {90232, false, 4.1f},
      {90232, true, 3.55f},   {92238, false, 12.3f}, {92238, true, 10.4f},
      {55137, true, 1.0f},    {55137, false, 1.0f},  {99001, false, 1.0f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ppmToBqFactor(c.code, c.asOxide), c.ppmToBq) << c.code;
    // The two factors undo each other within 32-bit rounding.
    EXPECT_NEAR(bqToPpmFactor(c.code, c.asOxide) * c.ppmToBq, 1.0f, 1e-6f) << c.code;
  }
  // 1 / 316 = 0.0031645570 and 1 / 262 = 0.0038167939; the other lines are the reciprocals of the
  // Th and U factors.
  EXPECT_FLOAT_EQ(bqToPpmFactor(19040, false), 0.0031645570f);
  EXPECT_FLOAT_EQ(bqToPpmFactor(19040, true), 0.0038167939f);
  EXPECT_FLOAT_EQ(bqToPpmFactor(90232, false), 0.24390244f);
  EXPECT_FLOAT_EQ(bqToPpmFactor(90232, true), 0.28169015f);
  EXPECT_FLOAT_EQ(bqToPpmFactor(92238, false), 0.08130081f);
  EXPECT_FLOAT_EQ(bqToPpmFactor(92238, true), 0.09615385f);
  // A factor of 1 inverts exactly.
  EXPECT_EQ(bqToPpmFactor(55137, false), 1.0f);
}

TEST(NuclideCodesTest, ToolDiameterOfEachProbeFamily) {
  EXPECT_EQ(toolDiameterFromDetectorID("BH60-BGO38x76-01"), 60);
  EXPECT_EQ(toolDiameterFromDetectorID("BH60-CsI38x76-09"), 60);
  EXPECT_EQ(toolDiameterFromDetectorID("BH42-CsI25x75-10"), 42);
  EXPECT_EQ(toolDiameterFromDetectorID("BH89-NaI76x152-01"), 89);
  EXPECT_EQ(toolDiameterFromDetectorID("BH40-CsI22x50-16"), 40);
  EXPECT_EQ(toolDiameterFromDetectorID("BH40-BGO22x50-10"), 40);
}

TEST(NuclideCodesTest, ToolDiameterNeedsAnExactIdentifier) {
  // "BH60-BGO38x76-13" starts like a known detector but still gives -1, so whole identifiers are
  // matched, not a prefix. Blanks, case changes and truncation fail the same way.
  for (const char* id : {"", "BH60-BGO38x76-01 ", " BH60-BGO38x76-01", "bh60-bgo38x76-01",
                         "BH60-BGO38x76-13", "BH89-NaI76x152"}) {
    EXPECT_EQ(toolDiameterFromDetectorID(id), -1) << '"' << id << '"';
  }
}

}  // namespace
}  // namespace ostra
