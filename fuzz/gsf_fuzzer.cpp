// Feeds arbitrary bytes to the GSF container reader as the bytes of a GSF
// file held in memory.
//
// The promise under test: the reader rejects its input only with OstraError;
// anything else (a crash, a sanitizer report, another exception, an
// allocation beyond -malloc_limit_mb) is a finding. A container that reads
// must answer its headers and set up its output table, and, when its
// calibration's numbers are all finite, write a file that reads back without
// an error to the same content: the same parameter table, spectra, output
// and extra tables, backgrounds, unit flags, calibration text and number of
// log events. The file is not compared byte for byte: log and descriptor texts
// are stored truncated (their first L bytes of L UTF-16 code units) and
// shorten with every writing, and the typical count rate of a binary
// calibration section is not part of the calibration's JSON text.

#include <cstdint>
#include <vector>

#include "finding.h"
#include "finite_calibration.h"
#include "gammatools/gsf.h"
#include "gammatools/memory_stream.h"
#include "util/error.h"

namespace ostra {
namespace {

// What a writing and reading must keep, as bytes.
std::vector<uint8_t> content(const TGSF& gsf) {
  TMemoryStream stream;
  gsf.TMPA::serializeToStream(stream);
  gsf.getSpectra().serializeToStream(stream);
  gsf.getOutput().serializeToStream(stream);
  const size_t extraTables = gsf.getOutputEXdescriptors().size();
  for (size_t i = 0; i < extraTables; ++i) gsf.getOutputEX(static_cast<int32_t>(i))->serializeToStream(stream);
  for (const TEnergySpectrum& background : {gsf.getBGSpectrum(), gsf.getCosmicBG(1), gsf.getCarrierBG()}) {
    stream.write(background.data(), sizeof(background));
  }
  const int32_t numbers[] = {gsf.asPPM(), gsf.asOxides(), gsf.projectLog().eventCount(),
                             static_cast<int32_t>(extraTables)};
  stream.write(numbers, sizeof(numbers));
  const std::string calibration = gsf.gammaTools().writeDcfJson();
  stream.write(calibration.data(), calibration.size());
  return stream.bytes();
}

}  // namespace
}  // namespace ostra

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ostra;
  TMemoryStream stream(std::vector<uint8_t>(data, data + size));
  TGSF gsf;
  try {
    gsf.serializeFromStream(stream);
  } catch (const OstraError&) {
    return 0;
  }
  gsf.getOutputEXdescriptors();
  gsf.InitializeOutputGrid();
  if (!hasOnlyFiniteNumbers(gsf.gammaTools())) return 0;

  // Errors raised from here on escape and are findings: what was written must read.
  TMemoryStream written;
  gsf.serializeToStream(written);
  TMemoryStream again(written.bytes());
  TGSF copy;
  copy.serializeFromStream(again);
  if (content(copy) != content(gsf)) finding("a written GSF file reads back different");
  return 0;
}
