/*
 * Implements a spectrum whose channels take one of three forms: a plain float array, a packed
 * TCompactValues copy, or a pointer to shared compact values that are rebinned on every read.
 * Reads that can work from the packed or rebinned form (getLength, getTC, being added or copied
 * from, writing to a stream) use it directly. Everything that writes to the array or hands it out
 * first calls unpack, which turns either form back into the array. Rebinned reads go through two
 * thread-local buffers, so a pointer from rebinnedChannels holds only until that thread's next
 * call. rebinSpectrum spreads counts proportionally over a new channel count.
 */
#include "gammatools/gamma_spectrum.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace ostra {
namespace {

// Written first in each record; reading accepts this and any lower version with the same layout,
// and refuses higher ones.
constexpr int32_t kSpectrumVersion = 1325;

// A rebinned spectrum's source values and channels, per thread.
thread_local std::vector<float> tRebinSource;
thread_local std::vector<float> tRebinned;

}  // namespace

// A negative count is clamped to zero channels so that it is not converted to a huge size_t; clear
// then zeroes the time stamp, live time and stabValid too.
TGammaSpectrum::TGammaSpectrum(int32_t noOfChannels) : _histogram(std::max(noOfChannels, 0)) { clear(); }

std::unique_ptr<TGammaSpectrum> TGammaSpectrum::rebinnedFrom(const TCompactValues& source, int32_t channels) {
  auto spectrum = std::make_unique<TGammaSpectrum>();
  // Only the address is stored: the spectrum reads source on every access and owns none of its
  // channels.
  spectrum->_source = &source;
  // The cast keeps 16 bits, so channels must lie within 1 to 65535, as rebinnedFrom requires.
  spectrum->_rebinnedLength = static_cast<uint16_t>(channels);
  return spectrum;
}

// As rebinFrom would make them: the source's own values when it has as
// many, else the source redistributed.
const float* TGammaSpectrum::rebinnedChannels() const {
  tRebinned.resize(_rebinnedLength);
  // With equal sizes the values are copied as they are, which is the result rebinFrom gives
  // without redistributing.
  if (_source->size() == _rebinnedLength) {
    _source->copyTo(tRebinned.data());
    return tRebinned.data();
  }
  // The compact source is expanded into floats first because rebinSpectrum reads a span of float
  // values.
  tRebinSource.resize(_source->size());
  _source->copyTo(tRebinSource.data());
  rebinSpectrum({tRebinSource.data(), tRebinSource.size()}, tRebinned.data(), tRebinned.size());
  return tRebinned.data();
}

void TGammaSpectrum::clear() {
  TimeStamp = 0;
  _liveTime = 0;
  _stabValid = false;
  // Unpacking first turns a packed or rebinned spectrum back into an array of its channel count;
  // filling while packed would find an empty array and leave the packed values standing.
  unpack();
  std::fill(_histogram.begin(), _histogram.end(), 0.0f);
}

void TGammaSpectrum::add(const TGammaSpectrum& gammaSpectrum) {
  // Unpacking first also copies this spectrum's own rebinned channels out of the thread buffer
  // before gammaSpectrum.rebinnedChannels() below can overwrite it.
  unpack();
  _liveTime += gammaSpectrum._liveTime;
  // Only the shorter length is added: adding a 512-channel spectrum to a 1024-channel one touches
  // channels 0 to 511.
  const size_t n = std::min(_histogram.size(), static_cast<size_t>(gammaSpectrum.getLength()));
  if (gammaSpectrum._packed) {
    gammaSpectrum._packedChannels.addTo(_histogram.data(), n);
    return;
  }
  const float* other = gammaSpectrum._source != nullptr ? gammaSpectrum.rebinnedChannels() : gammaSpectrum._histogram.data();
  for (size_t i = 0; i < n; ++i) _histogram[i] += other[i];
}

int32_t TGammaSpectrum::getLength() const {
  // A rebinned spectrum has an empty array, so its length comes from the stored count.
  if (_source != nullptr) return _rebinnedLength;
  return static_cast<int32_t>(_packed ? _packedChannels.size() : _histogram.size());
}

const TMCASpectrum& TGammaSpectrum::MCASpectrum() const {
  unpack();
  return _histogram;
}

void TGammaSpectrum::pack() {
  // Nothing is done when the spectrum is already packed or rebinned; TCompactValues counts in 16
  // bits, which is why larger spectra stay as arrays.
  if (_packed || _source != nullptr || _histogram.size() > 65535) return;
  _packedChannels.assign(_histogram.data(), static_cast<uint16_t>(_histogram.size()));
  // The array is left empty, as the packed state requires, so channel() and getLength read the
  // compact values.
  TMCASpectrum().swap(_histogram);
  _packed = true;
}

void TGammaSpectrum::unpack() const {
  if (_source != nullptr) {
    // The rebinned values are copied into the array and the source is dropped, so later writes
    // affect only this spectrum.
    const float* channels = rebinnedChannels();
    _histogram.assign(channels, channels + _rebinnedLength);
    _source = nullptr;
    return;
  }
  if (!_packed) return;
  _histogram.resize(_packedChannels.size());
  _packedChannels.copyTo(_histogram.data());
  // The compact copy is discarded so that the two forms never hold channels at the same time.
  _packedChannels = TCompactValues();
  _packed = false;
}

void TGammaSpectrum::setSpectrum(const TMCASpectrum& spectrum) {
  unpack();
  const size_t n = std::min(_histogram.size(), spectrum.size());
  std::copy_n(spectrum.begin(), n, _histogram.begin());
}

void TGammaSpectrum::copyChannelsOf(const TGammaSpectrum& other) {
  unpack();
  const size_t n = std::min(_histogram.size(), static_cast<size_t>(other.getLength()));
  if (other._packed) {
    other._packedChannels.copyTo(_histogram.data(), 0, n);
  } else {
    std::copy_n(other._source != nullptr ? other.rebinnedChannels() : other._histogram.data(), n, _histogram.begin());
  }
}

void TGammaSpectrum::rebinFrom(TChannelSpan source) {
  unpack();
  if (source.count == _histogram.size()) {
    std::copy_n(source.values, source.count, _histogram.begin());
  } else {
    rebinSpectrum(source, _histogram.data(), _histogram.size());
  }
}

float TGammaSpectrum::getTC(int32_t lld, int32_t uld) const {
  lld = std::max(lld, 0);
  // Clamping keeps the range inside the channels: lld -5 and uld 2000 on 1024 channels sum
  // channels 0 to 1023; an lld above uld runs no loop and gives 0.
  uld = std::min(uld, getLength() - 1);
  float sum = 0;
  if (_source != nullptr) {
    // One rebin serves the whole range instead of one per channel; channel() below reads packed
    // values in place, so getTC never unpacks.
    const float* channels = rebinnedChannels();
    for (int32_t i = lld; i <= uld; ++i) sum += channels[i];
    return sum < 0 ? 0 : sum;
  }
  for (int32_t i = lld; i <= uld; ++i) sum += channel(static_cast<size_t>(i));
  return sum < 0 ? 0 : sum;
}

void TGammaSpectrum::serializeToStream(TByteStream& stream) const {
  stream.writeInt32(kSpectrumVersion);
  stream.writeDouble(TimeStamp);
  stream.writeFloat(_liveTime);
  stream.writeFloat(A1);
  stream.writeUInt8(_stabValid ? 1 : 0);
  stream.writeInt32(getLength());
  if (_packed) {
    // Decoded a run at a time: the file holds 32-bit floats.
    float run[256];
    // 1024 packed channels go out as four runs of 256 without unpacking the spectrum.
    for (size_t first = 0; first < _packedChannels.size(); first += std::size(run)) {
      const size_t count = std::min(std::size(run), _packedChannels.size() - first);
      _packedChannels.copyTo(run, first, count);
      stream.writeFloats(run, count);
    }
    return;
  }
  if (_source != nullptr) {
    stream.writeFloats(rebinnedChannels(), _rebinnedLength);
    return;
  }
  stream.writeFloats(_histogram.data(), _histogram.size());
}

void TGammaSpectrum::serializeFromStream(TByteStream& stream) {
  int32_t version;
  if (!stream.tryReadInt32(version)) {
    throw OstraError("cannot read objectversion in Unit_GammaSpectrum", TErrorKind::ekBadInput);
  }
  if (version > kSpectrumVersion) {
    throw OstraError("Error in TGammaspectrum.SerializeFromStream - DCF file object newer than code",
                     TErrorKind::ekBadInput);
  }
  TimeStamp = stream.readDouble();
  _liveTime = stream.readFloat();
  A1 = stream.readFloat();
  _stabValid = stream.readUInt8() != 0;
  const int32_t channels = stream.readInt32();
  // The count is checked against the stream before the array is sized to it.
  stream.requireItems(channels, sizeof(float));
  // The stored record replaces whatever form the spectrum had, packed or rebinned, and its channel
  // count replaces the constructed one.
  _packedChannels = TCompactValues();
  _packed = false;
  _source = nullptr;
  _histogram.assign(static_cast<size_t>(channels), 0.0f);
  stream.readFloats(_histogram.data(), _histogram.size());
}

void rebinSpectrum(TChannelSpan source, float* target, size_t targetCount) {
  const auto n = static_cast<int64_t>(source.count);
  const auto m = static_cast<int64_t>(targetCount);
  // An empty source has nothing to spread, and the loops below would index values[0].
  if (n == 0) {
    std::fill_n(target, targetCount, 0.0f);
    return;
  }
  const float* values = source.values;
  if (n == 2 * m) {
    // Two source channels to a target channel: every position is whole, so
    // the rule below reduces to these operations, in its order.
    for (int64_t i = 0; i < m; ++i) {
      // bc is the same clamped index the general rule uses; its zero-weight term is kept so that
      // the result matches that rule bit for bit, including when that value is infinite or NaN.
      const int64_t bc = std::min(2 * i + 2, n - 1);
      float value = 1.0f * values[2 * i] + 0.0f * values[bc];
      value += values[2 * i + 1];
      target[i] = value;
    }
    return;
  }
  // Target channel i spans source positions i*n/m to (i+1)*n/m; each upper
  // end is the next channel's lower end. The positions are not negative, so
  // their whole parts are their truncations.
  float lo = 0.0f;
  // Worked for n = 3, m = 2: channel 0 spans 0 to 1.5 and gets v0 + 0.5*v1; channel 1 spans 1.5 to
  // 3 and gets 0.5*v1 + 0*v2 + v2; together they hold v0 + v1 + v2.
  for (int64_t i = 0; i < m; ++i) {
    const auto hi = static_cast<float>(static_cast<double>((i + 1) * n) / static_cast<double>(m));
    const auto a = static_cast<int64_t>(lo);
    const auto b = static_cast<int64_t>(hi);
    const float fl = lo - static_cast<float>(a);
    const float fh = hi - static_cast<float>(b);
    // When hi reaches n, its whole part is n, one past the last channel; clamping reads a valid
    // channel, weighted by fh, which is 0 there.
    const int64_t bc = std::min(b, n - 1);
    float value;
    if (a == b) {
      // Both ends fall in one source channel, so the share is (1 - fl) - (1 - fh) = fh - fl of it;
      // a span from 0.25 to 0.75 takes half of values[a].
      value = (1 - fl) * values[a] - (1 - fh) * values[bc];
    } else {
      value = (1 - fl) * values[a] + fh * values[bc];
    }
    for (int64_t k = a + 1; k < b; ++k) value += values[k];
    target[i] = value;
    // The upper end carries over as the next lower end, so each source channel's fractions are
    // split between neighbouring targets without gaps.
    lo = hi;
  }
}

void rebinSpectrum(const TMCASpectrum& source, TSingleArray& target) {
  // The target keeps its own size; a 1024-channel source into a 512-entry array takes the pairwise
  // path above.
  rebinSpectrum({source.data(), source.size()}, target.data(), target.size());
}

}  // namespace ostra
