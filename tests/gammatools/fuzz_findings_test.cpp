// Faults found by fuzzing the calibration and GSF readers, kept as the cases
// that showed them.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gammatools/gamma_tools.h"
#include "gammatools/memory_stream.h"

namespace ostra {
namespace {

// The texts of a calibration come from the data files. The binary section
// writes them before the marker that opens the JSON block; a text that holds
// the marker made the reader take the block from the middle of the texts,
// which yields no calibration (or another one). Found by dcf_fuzzer.
TEST(FuzzFindings, CalibrationWithTheMarkerInItsTextsReadsBackFromItsSection) {
  const std::string marker = "JSON STARTS HERE";
  const struct {
    const char* field;
    std::string detectorID;
    std::vector<std::string> calibrationData;
    std::vector<std::string> nuclideNames;
  } cases[] = {
      {"detector identifier", "DET " + marker, {"calibrated 2023"}, {"K40"}},
      {"calibration data", "DET-1", {"calibrated 2023", marker}, {"K40"}},
      {"nuclide name", "DET-1", {"calibrated 2023"}, {"K40 " + marker}},
  };
  for (const auto& c : cases) {
    TGammaTools tools;
    TEnergySpectrum standard{};
    standard[100] = 5;
    tools.SetDCFdata(c.detectorID, c.calibrationData, 512, {0, 0.6f, 0}, {2, 280}, c.nuclideNames, {19040},
                     {1.5f}, {standard}, {1}, {0.07f, 0, 0}, 1, 0, 0, {0.48f, 0.72f});
    TMemoryStream written;
    tools.serializeToStream(written);

    TMemoryStream stream(written.bytes());
    TGammaTools copy;
    copy.serializeFromStream(stream);
    EXPECT_TRUE(copy.isValid()) << c.field;
    EXPECT_EQ(copy.detectorID(), c.detectorID) << c.field;
    EXPECT_EQ(copy.calibrationData(), c.calibrationData) << c.field;
    EXPECT_EQ(copy.nuclideNames(), c.nuclideNames) << c.field;
    EXPECT_EQ(copy.nuclideCodes(), tools.nuclideCodes()) << c.field;
  }
}

}  // namespace
}  // namespace ostra
