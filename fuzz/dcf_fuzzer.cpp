// Feeds arbitrary bytes to the readers of a spectrometer's calibration (DCF).
// The first byte chooses the way in (its value modulo 5), the rest is the
// text or the stream:
//   0  LoadFromString on the text as it is (a JSON object, or one wrapped in
//      a one-element array),
//   1  LoadFromString on the text enciphered once with the start key, as the
//      data files carry it,
//   2  LoadFromString on the text enciphered twice,
//   3  readDcfJson on the text as 8-bit text,
//   4  serializeFromStream on the bytes as a binary calibration section.
//
// The promise under test: a reader rejects its input only with OstraError
// (the JSON errors are kinds of it); anything else (a crash, a sanitizer
// report, another exception, an allocation beyond -malloc_limit_mb) is a
// finding. A calibration that reads must fit a spectrum with its standard
// spectra, raising at most OstraError. When all its numbers are finite (a
// binary section may hold others, which JSON cannot), it must also write a
// DCF text that reads back to the same text, plain and enciphered, and a
// binary section that does the same.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "finding.h"
#include "finite_calibration.h"
#include "gammatools/dcf_codec.h"
#include "gammatools/gamma_tools.h"
#include "gammatools/memory_stream.h"
#include "gammatools/text_cipher.h"
#include "util/error.h"

namespace ostra {
namespace {

// The calibration read from `input`, nullptr when the reader rejected it.
std::unique_ptr<TGammaTools> read(uint8_t way, const std::string& input) {
  auto tools = std::make_unique<TGammaTools>();
  try {
    switch (way % 5) {
      case 0:
        tools->LoadFromString(input);
        break;
      case 1:
        tools->LoadFromString(encryptText(input, kStartKey));
        break;
      case 2:
        tools->LoadFromString(encryptText(encryptText(input, kStartKey), kStartKey));
        break;
      case 3:
        tools = TGammaTools::readDcfJson(input);
        break;
      default: {
        TMemoryStream stream(std::vector<uint8_t>(input.begin(), input.end()));
        tools->serializeFromStream(stream);
        break;
      }
    }
  } catch (const OstraError&) {
    return nullptr;
  }
  return tools->isValid() ? std::move(tools) : nullptr;
}

// Errors raised here escape and are findings: what was written must read.
void checkRoundTrips(const TGammaTools& tools) {
  const std::string written = tools.writeDcfJson();
  for (const bool encrypted : {false, true}) {
    TGammaTools copy;
    copy.LoadFromString(TDcfCodec::text(tools, encrypted));
    if (!copy.isValid()) finding("a written DCF text does not read back: " + written);
    if (copy.writeDcfJson() != written) finding("a written DCF text reads back different: " + written);
  }
  TMemoryStream stream;
  tools.serializeToStream(stream);
  TMemoryStream again(stream.bytes());
  TGammaTools copy;
  copy.serializeFromStream(again);
  if (!copy.isValid() || copy.writeDcfJson() != written) {
    finding("a written calibration section reads back different: " + written);
  }
}

// A flat spectrum of one count per bin, one second of live time.
void fitFlatSpectrum(TGammaTools& tools) {
  if (tools.getNoOfSS() == 0) return;
  TEnergySpectrum spectrum;
  spectrum.fill(1.0f);
  TFitresults results(static_cast<uint16_t>(tools.getNoOfSS()));
  try {
    tools.fit(spectrum, 1.0f, TFitMode::fmChiSquared, results);
  } catch (const OstraError&) {
  }
  tools.getFitresultHeaders();
}

}  // namespace
}  // namespace ostra

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ostra;
  if (size == 0) return 0;
  const std::unique_ptr<TGammaTools> tools =
      read(data[0], std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  if (!tools) return 0;
  fitFlatSpectrum(*tools);
  if (hasOnlyFiniteNumbers(*tools)) checkRoundTrips(*tools);
  return 0;
}
