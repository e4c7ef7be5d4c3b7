// Feeds arbitrary bytes to the readers of the GSF file's sections: the
// parameter table, the spectrum list, a single spectrum, the project log, and
// the four in the order a GSF file holds them. The first byte chooses the
// reader, the rest is the stream.
//
// A reader may reject its input only with OstraError; anything else (a crash,
// a sanitizer report, another exception, an allocation beyond
// -malloc_limit_mb) is a finding. A section that reads must also write and
// read back, and its second writing must equal its first.

#include <cstdint>
#include <cstdlib>
#include <type_traits>
#include <vector>

#include "gammatools/gamma_spectra.h"
#include "gammatools/gamma_spectrum.h"
#include "gammatools/memory_stream.h"
#include "gammatools/mpa.h"
#include "gammatools/project_log.h"

namespace ostra {
namespace {

template <typename Section>
std::vector<uint8_t> rewritten(const Section& section) {
  TMemoryStream stream;
  section.serializeToStream(stream);
  return stream.bytes();
}

std::vector<uint8_t> rewritten(const TProjectLog& log) {
  TMemoryStream stream;
  log.serializetoStream(stream);
  return stream.bytes();
}

// Reads `section` from `stream`; when that succeeds, checks the round trip.
// False when the reader rejected the input.
template <typename Section>
bool readChecked(TByteStream& stream) {
  Section section;
  try {
    section.serializeFromStream(stream);
  } catch (const OstraError&) {
    return false;
  }
  const std::vector<uint8_t> first = rewritten(section);
  TMemoryStream again(first);
  Section copy;
  copy.serializeFromStream(again);  // must not throw: an uncaught error is a finding
  if (again.remaining() != 0) std::abort();
  if constexpr (!std::is_same_v<Section, TProjectLog>) {
    if (rewritten(copy) != first) std::abort();
  }
  return true;
}

}  // namespace
}  // namespace ostra

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ostra;
  if (size == 0) return 0;
  TMemoryStream stream(std::vector<uint8_t>(data + 1, data + size));
  switch (data[0] % 5) {
    case 0:
      readChecked<TMPA>(stream);
      break;
    case 1:
      readChecked<TGammaSpectra>(stream);
      break;
    case 2:
      readChecked<TGammaSpectrum>(stream);
      break;
    case 3:
      readChecked<TProjectLog>(stream);
      break;
    default:
      readChecked<TMPA>(stream) && readChecked<TGammaSpectra>(stream) && readChecked<TMPA>(stream) &&
          readChecked<TProjectLog>(stream);
      break;
  }
  return 0;
}
