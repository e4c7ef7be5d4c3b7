#ifndef OSTRA_GAMMATOOLS_GAMMA_SPECTRUM_H_
#define OSTRA_GAMMATOOLS_GAMMA_SPECTRUM_H_

// One measured gamma spectrum: the channel contents of a multichannel
// analyser with its time stamp, live time and the gain the stabilisation
// found for it; and the rebinning of channel contents onto another channel
// count.
//
// The channel count is fixed at construction and changes only when a record
// is read from a stream (the stored count wins). Binary record, object
// version 1325: int32 version, float64 time stamp, float32 live time,
// float32 a1, byte stabValid, int32 N, N float32 channels.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "gammatools/byte_stream.h"
#include "gammatools/gamma_types.h"
#include "util/compact_values.h"
#include "util/small_block_pool.h"

namespace ostra {

class TGammaSpectrum {
 public:
  // `noOfChannels` zero channels (none for a negative count).
  explicit TGammaSpectrum(int32_t noOfChannels = 0);
  // From the pool of small blocks: a run keeps one spectrum per row.
  static void* operator new(size_t bytes) { return TSmallBlockPool::instance().allocate(bytes); }
  static void operator delete(void* block, size_t bytes) { TSmallBlockPool::instance().release(block, bytes); }
  // A spectrum of `channels` (1 to 65535) channels that are `source`'s
  // values brought to that count as rebinFrom brings them, worked out anew whenever
  // they are read, so that a list of thousands of spectra costs no memory
  // for their channels: `source` must outlive the spectrum and not change.
  // It reads as packed spectra do; everything else unpacks it first.
  static std::unique_ptr<TGammaSpectrum> rebinnedFrom(const TCompactValues& source, int32_t channels);

  // Zeroes the time stamp, live time, stabValid and every channel; a1 stays.
  void clear();
  // Adds the other spectrum's live time and, channel by channel, its
  // contents. Channels the other spectrum lacks add nothing. Time stamp, a1
  // and stabValid stay.
  void add(const TGammaSpectrum& gammaSpectrum);

  int32_t getLength() const;
  const TMCASpectrum& MCASpectrum() const;
  // Keeps the channels in the narrowest width that holds them exactly
  // (TCompactValues) until they are next needed as an array, so that a list
  // of thousands of spectra takes a fraction of the memory. Reading them
  // through getLength, getTC, serializeToStream, as the spectrum added to
  // another or copied by copyChannelsOf leaves them packed; everything else
  // unpacks them first. Spectra of more than 65535 channels stay unpacked.
  void pack();
  // setSpectrum with the channels of `other`.
  void copyChannelsOf(const TGammaSpectrum& other);
  // Copies values into the channels, as many as both have; extra source
  // values are ignored, channels beyond a short source keep their contents.
  void setSpectrum(const TMCASpectrum& spectrum);
  // The channels become the source's values when it has as many as the
  // spectrum has channels, and the source redistributed over them
  // (rebinSpectrum) otherwise.
  void rebinFrom(TChannelSpan source);
  // Sum of channels lld to uld, both inclusive, in 32-bit float and ascending
  // order; lld is raised to 0, uld lowered to the last channel; 0 when the
  // range is empty or the sum is negative.
  float getTC(int32_t lld, int32_t uld) const;

  // Days since 1899-12-30.
  double timeStamp() const { return TimeStamp; }
  void setTimeStamp(double value) { TimeStamp = value; }
  // Seconds.
  float liveTime() const { return _liveTime; }
  void setLiveTime(float value) { _liveTime = value; }
  // The gain found by the stabilisation.
  float a1() const { return A1; }
  void setA1(float value) { A1 = value; }
  // True when a1 comes from an accepted stabilisation fit.
  bool stabValid() const { return _stabValid; }
  void setStabValid(bool value) { _stabValid = value; }

  void serializeToStream(TByteStream& stream) const;
  // Raises "cannot read objectversion in Unit_GammaSpectrum" when the version
  // is missing, the newer-object error for a version above 1325, and the
  // stream's read error when the record ends early.
  void serializeFromStream(TByteStream& stream);

 private:
  double TimeStamp = 0;
  float _liveTime = 0;
  float A1 = 0;
  // Restores the channel array of a packed spectrum.
  void unpack() const;
  float channel(size_t index) const { return _packed ? _packedChannels.at(static_cast<uint16_t>(index)) : _histogram[index]; }
  // The channels of a rebinned spectrum, in a buffer of the calling thread
  // that the next call overwrites.
  const float* rebinnedChannels() const;

  bool _stabValid = false;
  // The channels: the array, or, while packed, the compact values in its
  // place (the array then empty). Unpacking changes no value, so it may
  // happen behind a const read.
  mutable bool _packed = false;
  mutable TMCASpectrum _histogram;
  mutable TCompactValues _packedChannels;
  // A rebinned spectrum's source and channel count (rebinnedFrom); while
  // set, the array is empty and _packed false.
  mutable const TCompactValues* _source = nullptr;
  uint16_t _rebinnedLength = 0;
};

// Redistributes the counts of `source` over the `targetCount` channels of
// `target` (their old contents are overwritten), preserving the total up to
// rounding; positions and shares in 32-bit float. An empty source gives an
// all-zero target.
void rebinSpectrum(TChannelSpan source, float* target, size_t targetCount);
// The same over the channels `target` already has.
void rebinSpectrum(const TMCASpectrum& source, TSingleArray& target);

}  // namespace ostra

#endif  // OSTRA_GAMMATOOLS_GAMMA_SPECTRUM_H_
