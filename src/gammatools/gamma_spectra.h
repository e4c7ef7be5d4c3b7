#ifndef OSTRA_GAMMATOOLS_GAMMA_SPECTRA_H_
#define OSTRA_GAMMATOOLS_GAMMA_SPECTRA_H_

// The owning list of spectra that a GSF container keeps in step with the rows
// of its parameter table. Spectra the list creates get `mcaChannels()`
// channels; spectra read from a stream keep their stored counts.
//
// Binary section, object version 1258: int32 version, int32 channel count,
// int32 C, then C spectrum records. Versions below 1258 carry a header
// (int32 L, L bytes, 4 bytes) after the version, which is skipped.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "gammatools/byte_stream.h"
#include "gammatools/gamma_spectrum.h"

namespace ostra {

using TSpectra = std::vector<std::unique_ptr<TGammaSpectrum>>;

class TGammaSpectra {
 public:
  TGammaSpectra() = default;
  TGammaSpectra(const TGammaSpectra&) = delete;
  TGammaSpectra& operator=(const TGammaSpectra&) = delete;
  virtual ~TGammaSpectra() = default;

  // Both fields are open to the container, which may hand over a whole array
  // of spectra and then set the channel count from the first of them.
  int32_t mcaChannels() const { return MCAchannels; }
  void setMCAchannels(int32_t value) { MCAchannels = value; }
  TSpectra& spectra() { return Spectra; }
  const TSpectra& spectra() const { return Spectra; }
  int32_t count() const { return static_cast<int32_t>(Spectra.size()); }
  // Exchanges the spectra and channel counts of the two lists.
  void swap(TGammaSpectra& other) noexcept {
    std::swap(MCAchannels, other.MCAchannels);
    Spectra.swap(other.Spectra);
  }

  // Append one, or `count`, zeroed spectra of mcaChannels() channels.
  void AddSpectrum();
  void AddSpectra(int32_t count);
  // Destroys spectra index .. index + count - 1; the following ones move down.
  // Raises OstraError (an internal fault) for a range outside the list,
  // changing nothing.
  void removeSpectra(int32_t index, int32_t count);
  // The spectrum at `index` (0 <= index < count()), still owned by the list.
  TGammaSpectrum& Spectrum(int32_t index) { return *Spectra[index]; }
  const TGammaSpectrum& Spectrum(int32_t index) const { return *Spectra[index]; }

  // A new spectrum of mcaChannels() channels. With `copyFrom`, its time
  // stamp, live time, a1, stabValid and leading channels are copied from it
  // (as many as both have); otherwise it is zeroed.
  std::unique_ptr<TGammaSpectrum> createNewGammaSpectrumObject(const TGammaSpectrum* copyFrom) const;
  // Sums the spectra from `index` on (0 <= index < count()) until the sum's
  // total counts over LLD..ULD reach `minimumTC` and its live time reaches
  // `minElapsedLifetime`, or the list ends; `index` then names the first
  // spectrum not included.
  std::unique_ptr<TGammaSpectrum> getSpectrumSummedTC(int32_t& index, float minimumTC, int32_t LLD,
                                                      int32_t ULD, float minElapsedLifetime) const;

  virtual void serializeToStream(TByteStream& stream) const;
  // Raises "cannot read objectversion in Unit_GammaSpectra" without a
  // version. Bytes that do not read as spectrum i of C are reported as
  // "Amount of spectra in this GSF differs from the rowcount: " + (C - i)
  // when the stream has ended, else "Unknown error reading spectra" + (C - i);
  // the spectra before i stay read. Other failures (std::bad_alloc when
  // memory runs out) pass on unchanged.
  virtual void serializeFromStream(TByteStream& stream);

 private:
  int32_t MCAchannels = 0;
  TSpectra Spectra;
};

}  // namespace ostra

#endif  // OSTRA_GAMMATOOLS_GAMMA_SPECTRA_H_
