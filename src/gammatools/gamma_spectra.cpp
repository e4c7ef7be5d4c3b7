#include "gammatools/gamma_spectra.h"

#include <algorithm>
#include <string>

namespace ostra {
namespace {

constexpr int32_t kSpectraVersion = 1258;
// The shortest spectrum record: version, time stamp, live time, a1, flag and
// channel count, with no channels.
constexpr int64_t kMinSpectrumRecordBytes = 4 + 8 + 4 + 4 + 1 + 4;
// The smallest row of a parameter table: one 32-bit cell.
constexpr int64_t kMinTableRowBytes = 4;

}  // namespace

void TGammaSpectra::AddSpectrum() { AddSpectra(1); }

void TGammaSpectra::AddSpectra(int32_t count) {
  for (int32_t i = 0; i < count; ++i) Spectra.push_back(std::make_unique<TGammaSpectrum>(MCAchannels));
}

void TGammaSpectra::removeSpectra(int32_t index, int32_t count) {
  if (index < 0 || count < 0 || count > this->count() - index) {
    throw OstraError("Spectrum range out of bounds in TGammaSpectra.removeSpectra: " + std::to_string(index) +
                         ", " + std::to_string(count),
                     TErrorKind::ekInternalFault);
  }
  Spectra.erase(Spectra.begin() + index, Spectra.begin() + index + count);
}

std::unique_ptr<TGammaSpectrum> TGammaSpectra::createNewGammaSpectrumObject(const TGammaSpectrum* copyFrom) const {
  auto spectrum = std::make_unique<TGammaSpectrum>(MCAchannels);
  if (copyFrom != nullptr) {
    spectrum->setTimeStamp(copyFrom->timeStamp());
    spectrum->setLiveTime(copyFrom->liveTime());
    spectrum->setA1(copyFrom->a1());
    spectrum->setStabValid(copyFrom->stabValid());
    spectrum->copyChannelsOf(*copyFrom);
  }
  return spectrum;
}

std::unique_ptr<TGammaSpectrum> TGammaSpectra::getSpectrumSummedTC(int32_t& index, float minimumTC, int32_t LLD,
                                                                   int32_t ULD, float minElapsedLifetime) const {
  auto sum = createNewGammaSpectrumObject(&Spectrum(index));
  ++index;
  while ((sum->getTC(LLD, ULD) < minimumTC || sum->liveTime() < minElapsedLifetime) && index < count()) {
    sum->add(Spectrum(index));
    ++index;
  }
  return sum;
}

void TGammaSpectra::serializeToStream(TByteStream& stream) const {
  stream.writeInt32(kSpectraVersion);
  stream.writeInt32(MCAchannels);
  stream.writeInt32(count());
  for (const auto& spectrum : Spectra) spectrum->serializeToStream(stream);
}

void TGammaSpectra::serializeFromStream(TByteStream& stream) {
  int32_t version;
  if (!stream.tryReadInt32(version)) {
    throw OstraError("cannot read objectversion in Unit_GammaSpectra", TErrorKind::ekBadInput);
  }
  if (version < kSpectraVersion) {
    stream.skip(stream.readInt32());
    stream.skip(4);
  }
  MCAchannels = stream.readInt32();
  const int32_t stored = stream.readInt32();
  stream.requireItems(stored, 0);  // a negative count is the stream's read error
  // The list keeps the stored count even when reading fails, so that it
  // stays in step with the rows of its table; but a count no table in this
  // stream could have (a row takes at least 4 bytes) is not allocated: it
  // fails while reading record remaining / kMinSpectrumRecordBytes at the
  // latest, and needs no more slots than that to meet the same failure.
  const int64_t readable = stream.remaining() / kMinSpectrumRecordBytes + 1;
  const auto slots = static_cast<int32_t>(
      stored <= stream.size() / kMinTableRowBytes ? stored : std::min<int64_t>(stored, readable));
  Spectra.resize(slots);
  for (auto& spectrum : Spectra) {
    if (!spectrum) spectrum = std::make_unique<TGammaSpectrum>();
  }
  for (int32_t i = 0; i < slots; ++i) {
    try {
      Spectra[i]->serializeFromStream(stream);
    } catch (const OstraError& error) {
      // Only bytes that cannot be read make a corrupt file; anything else
      // (memory running out among it) is reported as what it is.
      if (error.kind() != TErrorKind::ekBadInput) throw;
      const std::string missing = std::to_string(stored - i);
      if (stream.position() >= stream.size()) {
        throw OstraError("Amount of spectra in this GSF differs from the rowcount: " + missing,
                         TErrorKind::ekBadInput);
      }
      throw OstraError("Unknown error reading spectra" + missing, TErrorKind::ekBadInput);
    }
  }
}

}  // namespace ostra
