// What the library's failures mean for a run: a caller's broken invariant is
// an internal fault (the run fails), bytes that do not read are bad input
// (reported, the run goes on), a file that cannot be created a failed write.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gammatools/file_stream.h"
#include "gammatools/fit_engine.h"
#include "gammatools/fit_results.h"
#include "gammatools/gamma_spectra.h"
#include "gammatools/gamma_tools.h"
#include "gammatools/gsf.h"
#include "gammatools/memory_stream.h"
#include "gammatools/section_bytes.h"
#include "gammatools/synthetic_spectra.h"
#include "util/raised_kind.h"

namespace ostra {
namespace {

using testing::concat;
using testing::hex;
using testing::raisedKind;

// A calibration with `codes.size()` standard spectra (the synthetic four,
// as far as they go), set as a caller would.
void setCalibration(TGammaTools& tools, const TIntArray& codes) {
  tools.SetDCFdata("BH89-NaI76x152-01", {}, 1024, {0.0f, 0.31f, 0.0f}, {25, 270}, {}, codes, {},
                   testing::fourStandardSpectra(), {1.0f, 1.0f, 1.0f, 1.0f}, {0.1f, 0.2f, 0.3f}, 1, 0.0f, 76,
                   {0.5f, 2.0f});
}

// Reads `bytes` as a list of spectra.
void readSpectra(const testing::Bytes& bytes) {
  TMemoryStream stream(bytes);
  TGammaSpectra list;
  list.serializeFromStream(stream);
}

// A spectrum record of version `version` (two bytes, little-endian) with one channel.
testing::Bytes spectrumRecord(const char* version) {
  return concat({hex(version), hex("00 00  00 00 00 00 00 00 00 00  00 00 00 00  00 00 00 00  00  01 00 00 00"),
                 hex("00 00 80 3F")});
}

TEST(ErrorKinds, BrokenInvariantsAreInternalFaultsAndUnreadableInputIsBadInput) {
  const std::string missingFolder = ::testing::TempDir() + "no/such/folder/";
  const struct {
    const char* what;
    std::function<void()> action;
    TErrorKind kind;
  } cases[] = {
      // A caller's broken invariant.
      {"a container given no spectra", [] { TGSF().setSpectra(TSpectra()); }, TErrorKind::ekInternalFault},
      {"rows without their spectra",
       [] {
         TGSF gsf;
         gsf.Initialize({"A"}, 3);
         gsf.StoreA1InMPA();
       },
       TErrorKind::ekInternalFault},
      {"a standard spectrum index out of bounds", [] { TGammaTools().getSS(0); }, TErrorKind::ekInternalFault},
      {"a spectrum range out of bounds", [] { TGammaSpectra().removeSpectra(0, 1); }, TErrorKind::ekInternalFault},
      {"a row index out of bounds", [] { TMPA().InsertRow(1); }, TErrorKind::ekInternalFault},
      {"a seek to a negative position", [] { TMemoryStream().seek(-1); }, TErrorKind::ekInternalFault},
      {"a fit engine asked for a nuclide it lacks", [] { TFitEngine(1, 4).getConcentration(1); },
       TErrorKind::ekInternalFault},
      {"a fit without standard spectra",
       [] {
         TFitresults results(0);
         TGammaTools().fit(TEnergySpectrum{}, 1.0f, TFitMode::fmChiSquared, results);
       },
       TErrorKind::ekInternalFault},
      {"fit results that do not match the standard spectra",
       [] {
         TGammaTools tools;
         setCalibration(tools, {19040, 92238, 90232, 55137});
         TFitresults results(3);
         tools.fit(TEnergySpectrum{}, 1.0f, TFitMode::fmChiSquared, results);
       },
       TErrorKind::ekInternalFault},
      {"too many standard spectra handed over",
       [] {
         TGammaTools tools;
         setCalibration(tools, TIntArray(65536, 19040));
       },
       TErrorKind::ekInternalFault},
      // Bytes or text that cannot be used as they are.
      {"no object version", [] { readSpectra({}); }, TErrorKind::ekBadInput},
      {"a spectrum newer than the code",
       [] { readSpectra(concat({hex("EA 04 00 00 01 00 00 00 01 00 00 00"), spectrumRecord("2E 05")})); },
       TErrorKind::ekBadInput},
      {"fewer spectra than the stored count",
       [] { readSpectra(concat({hex("EA 04 00 00 01 00 00 00 02 00 00 00"), spectrumRecord("2D 05")})); },
       TErrorKind::ekBadInput},
      {"table counts the stream cannot hold",
       [] {
         TMemoryStream stream(hex("02 10  00 00 00 00  00 00 00 00  E8 03 00 00"));
         TMPA().serializeFromStream(stream);
       },
       TErrorKind::ekBadInput},
      {"a calibration text with too many standard spectra",
       [] {
         std::string codes = "0";
         for (int i = 1; i < 65536; ++i) codes += ",0";
         TGammaTools::readDcfJson(R"({"FDetectorID":"X","FMCAChannels":1024,"FDetectorType":1,)"
                                  R"("FToolDiameter":76,"FNuclideCodes":[)" + codes + "]}");
       },
       TErrorKind::ekBadInput},
      {"a quantity label that collides with a column",
       [] {
         TMPA table;
         table.Initialize({"Timestamp"}, 0);
         table.addCol("TIMESTAMP");
       },
       TErrorKind::ekBadInput},
      {"a calibration file that cannot be opened",
       [&missingFolder] { TFileStream(missingFolder + "x.dcf", TFileStreamMode::fmOpenRead); },
       TErrorKind::ekBadInput},
      // An output that cannot be written.
      {"a file that cannot be created",
       [&missingFolder] { TFileStream(missingFolder + "x.gsf", TFileStreamMode::fmCreate); },
       TErrorKind::ekFailedWrite},
  };
  for (const auto& c : cases) EXPECT_EQ(raisedKind(c.action), c.kind) << c.what;
}

}  // namespace
}  // namespace ostra
