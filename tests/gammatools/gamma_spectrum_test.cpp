/*
 * Tests single spectra and the rebinning function through their public behaviour: channel sums
 * over clamped ranges, adding and clearing, the byte layout of a written record and reading it
 * back, and the read errors. Packed spectra and spectra rebinned from a TCompactValues store must
 * read, sum, copy and write exactly as a plain spectrum with the same channels. The rebinning
 * tests cover whole-ratio cases, partial channels at both ends and total preservation, and check
 * the result bit for bit against a direct per-channel formula. Records are compared as whole byte
 * strings through the written and hex helpers, so any change to the layout fails as a byte
 * difference.
 */
#include "gammatools/gamma_spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "gammatools/memory_stream.h"
#include "gammatools/section_bytes.h"

namespace ostra {
namespace {

using testing::Bytes;
using testing::concat;
using testing::hex;
using testing::written;

constexpr int32_t kMaxInt = std::numeric_limits<int32_t>::max();

// The spectrum's length is the vector's size, so setSpectrum copies every value and no channel
// keeps its zero default.
TGammaSpectrum spectrumOf(const TMCASpectrum& channels) {
  TGammaSpectrum spectrum(static_cast<int32_t>(channels.size()));
  spectrum.setSpectrum(channels);
  return spectrum;
}

TEST(GammaSpectrumTest, TotalCountsClampTheRange) {
  TMCASpectrum channels(512);
  for (size_t i = 0; i < channels.size(); ++i) channels[i] = static_cast<float>(i % 7);
  const TGammaSpectrum spectrum = spectrumOf(channels);
  const float all = std::accumulate(channels.begin(), channels.end(), 0.0f);
  // Both ends are clamped: -5 becomes channel 0 and kMaxInt the last channel, so the result is the
  // whole sum.
  EXPECT_EQ(spectrum.getTC(-5, kMaxInt), all);
  EXPECT_EQ(spectrum.getTC(0, 511), all);
  EXPECT_EQ(spectrum.getTC(3, 3), 3.0f);
  // An inverted range gives 0 rather than an error.
  EXPECT_EQ(spectrum.getTC(10, 5), 0.0f);
  EXPECT_EQ(spectrum.getTC(600, kMaxInt), 0.0f);
  EXPECT_EQ(TGammaSpectrum(0).getTC(-5, kMaxInt), 0.0f);
  // These channels sum to -1, and the result is 0.
  EXPECT_EQ(spectrumOf({1.0f, -3.0f, 1.0f}).getTC(0, 2), 0.0f);
}

TEST(GammaSpectrumTest, TotalCountsSumInSinglePrecisionInAscendingOrder) {
  // In 32-bit float 2^24 + 1 is 2^24; summed ascending, each 1 is lost.
  EXPECT_EQ(spectrumOf({16777216.0f, 1.0f, 1.0f}).getTC(0, 2), 16777216.0f);
  // Here the two ones make 2 before the large value is reached, and 16777216 + 2 is exact, so the
  // order of summation shows in the result.
  EXPECT_EQ(spectrumOf({1.0f, 1.0f, 16777216.0f}).getTC(0, 2), 16777218.0f);
}

// add sums channels only over the receiver's own length, so the fourth channel of other is
// dropped; it adds live times but keeps the receiver's time stamp, A1 and stab flag.
TEST(GammaSpectrumTest, ClearKeepsGainAndAddSumsLiveTimeAndChannels) {
  TGammaSpectrum spectrum = spectrumOf({1, 2, 3});
  spectrum.setTimeStamp(45000.5);
  spectrum.setLiveTime(10);
  spectrum.setA1(1.5f);
  spectrum.setStabValid(true);
  TGammaSpectrum other = spectrumOf({10, 20, 30, 40});
  other.setLiveTime(5);
  other.setTimeStamp(1);
  other.setA1(9);
  spectrum.add(other);
  EXPECT_EQ(spectrum.MCASpectrum(), (TMCASpectrum{11, 22, 33}));
  EXPECT_EQ(spectrum.liveTime(), 15.0f);
  EXPECT_EQ(spectrum.timeStamp(), 45000.5);
  EXPECT_EQ(spectrum.a1(), 1.5f);
  EXPECT_TRUE(spectrum.stabValid());

  // A shorter spectrum (one read from a foreign file) adds only what it has.
  spectrum.add(spectrumOf({1}));
  // Only channel 0 gets the extra count: 11 + 1 = 12.
  EXPECT_EQ(spectrum.MCASpectrum(), (TMCASpectrum{12, 22, 33}));

  spectrum.clear();
  EXPECT_EQ(spectrum.MCASpectrum(), (TMCASpectrum{0, 0, 0}));
  EXPECT_EQ(spectrum.liveTime(), 0.0f);
  EXPECT_EQ(spectrum.timeStamp(), 0.0);
  EXPECT_FALSE(spectrum.stabValid());
  // clear zeros the channels, live time, time stamp and stab flag, but A1 survives it.
  EXPECT_EQ(spectrum.a1(), 1.5f);
}

// setSpectrum copies min(own length, input length) values; channels past the input keep their
// earlier values, and a negative length gives an empty spectrum.
TEST(GammaSpectrumTest, SetSpectrumCopiesAsManyValuesAsBothHave) {
  TGammaSpectrum spectrum(3);
  spectrum.setSpectrum({1, 2, 3, 4});
  EXPECT_EQ(spectrum.MCASpectrum(), (TMCASpectrum{1, 2, 3}));
  spectrum.setSpectrum({7});
  EXPECT_EQ(spectrum.MCASpectrum(), (TMCASpectrum{7, 2, 3}));
  EXPECT_EQ(TGammaSpectrum(-4).getLength(), 0);
}

// Each field is set to a value other than its default, so a field the writer dropped or reordered
// shows up in kSampleRecord.
TGammaSpectrum sampleSpectrum() {
  TGammaSpectrum spectrum = spectrumOf({1.0f, -2.0f});
  spectrum.setTimeStamp(2.0);
  spectrum.setLiveTime(0.5f);
  spectrum.setA1(1.0f);
  spectrum.setStabValid(true);
  return spectrum;
}

const Bytes kSampleRecord = hex(
    "2D 05 00 00  00 00 00 00 00 00 00 40  00 00 00 3F  00 00 80 3F  01"
    "02 00 00 00  00 00 80 3F  00 00 00 C0");

TEST(GammaSpectrumTest, RecordLayout) {
  EXPECT_EQ(written([](TByteStream& s) { sampleSpectrum().serializeToStream(s); }), kSampleRecord);
  // A zero-channel record is 25 bytes: the part every record writes before its channel values.
  EXPECT_EQ(written([](TByteStream& s) { TGammaSpectrum(0).serializeToStream(s); }).size(), 25u);
}

// A packed spectrum reads, sums, copies and writes as the spectrum it was,
// whatever width its channels take, and unpacks to the same floats.
TEST(GammaSpectrumTest, PackedChannelsReadAsTheChannelsTheyStandFor) {
  // The cases differ in their largest value and include a fraction, a negative zero and an empty
  // spectrum, so each width pack may choose is covered.
  const TMCASpectrum cases[] = {{0, 3, 255, 7}, {1, 300, 65535, 2}, {70000, 1, 0, 5}, {1.5f, -0.0f, 2, 9}, {}};
  for (const TMCASpectrum& channels : cases) {
    {
      SCOPED_TRACE(channels.size());
      TGammaSpectrum plain = spectrumOf(channels);
      plain.setLiveTime(0.5f);
      // packed starts as a copy of plain, so pack is the only difference between them.
      auto packed = std::make_unique<TGammaSpectrum>(plain);
      packed->pack();
      EXPECT_EQ(packed->getLength(), plain.getLength());
      EXPECT_EQ(packed->getTC(0, 3), plain.getTC(0, 3));
      EXPECT_EQ(written([&](TByteStream& s) { packed->serializeToStream(s); }),
                written([&](TByteStream& s) { plain.serializeToStream(s); }));
      // Both sums start at 0.25 in each channel, so packed values are added to non-zero channels
      // rather than just copied in.
      TGammaSpectrum sumOfPacked = spectrumOf(TMCASpectrum(channels.size(), 0.25f));
      TGammaSpectrum sumOfPlain = sumOfPacked;
      sumOfPacked.add(*packed);
      sumOfPlain.add(plain);
      EXPECT_EQ(sumOfPacked.MCASpectrum(), sumOfPlain.MCASpectrum());
      TGammaSpectrum copy(static_cast<int32_t>(channels.size()));
      copy.copyChannelsOf(*packed);
      EXPECT_EQ(copy.MCASpectrum(), channels);
      ASSERT_EQ(packed->MCASpectrum().size(), channels.size());
      for (size_t i = 0; i < channels.size(); ++i) {
        // The sign bit is checked on its own because -0.0f == 0.0f, so the equality below alone
        // would accept a lost sign.
        EXPECT_EQ(std::signbit(packed->MCASpectrum()[i]), std::signbit(channels[i]));
        EXPECT_EQ(packed->MCASpectrum()[i], channels[i]);
      }
    }
  }
}

// A spectrum rebinned from a store reads, every way a packed one is read, as
// the spectrum rebinned once into an array of its own; unpacked, it no
// longer needs the store.
TEST(GammaSpectrumTest, RebinnedFromAStoreReadsAsRebinnedOnce) {
  constexpr int32_t kChannels = 512;
  const float inf = std::numeric_limits<float>::infinity();
  // Counts 0..1023 into 512 channels halve the spectrum; odd holds a signed zero, an infinity and
  // a NaN; fractional has 300 values and so is rebinned upwards; the empty vector gives zeros.
  std::vector<float> counts(1024);
  std::iota(counts.begin(), counts.end(), 0.0f);
  std::vector<float> odd(kChannels, 3.0f);
  odd[0] = -0.0f;  // kept as it is by a copy, not by a redistribution
  odd[5] = inf;
  odd[9] = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> fractional(300, 0.25f);
  fractional[7] = 1e9f;
  for (const std::vector<float>& values : {counts, odd, fractional, std::vector<float>{}}) {
    SCOPED_TRACE(values.size());
    TCompactValues store;
    // The count is passed as uint16_t; every size used here fits.
    store.assign(values.data(), static_cast<uint16_t>(values.size()));
    TGammaSpectrum once(kChannels);
    once.rebinFrom({values.data(), values.size()});
    const std::unique_ptr<TGammaSpectrum> rebinned = TGammaSpectrum::rebinnedFrom(store, kChannels);
    EXPECT_EQ(rebinned->getLength(), kChannels);
    const float total = rebinned->getTC(0, kChannels - 1);
    const float expectedTotal = once.getTC(0, kChannels - 1);
    // The totals are compared with memcmp because the NaN in odd makes both totals NaN, which
    // EXPECT_EQ would report as unequal.
    EXPECT_EQ(std::memcmp(&total, &expectedTotal, sizeof total), 0);
    EXPECT_EQ(written([&](TByteStream& s) { rebinned->serializeToStream(s); }),
              written([&](TByteStream& s) { once.serializeToStream(s); }));
    TGammaSpectrum sumOfRebinned(kChannels);
    TGammaSpectrum sumOfOnce(kChannels);
    sumOfRebinned.add(*rebinned);
    sumOfOnce.add(once);
    TGammaSpectrum copy(kChannels);
    copy.copyChannelsOf(*rebinned);
    rebinned->pack();  // stays as it is
    // The copy is taken before the store is replaced at the next lines, so its channels are
    // checked after their source is gone.
    TGammaSpectrum unpacked = *rebinned;
    const TMCASpectrum& channels = unpacked.MCASpectrum();
    store = TCompactValues();  // the unpacked copy keeps its channels
    for (const TGammaSpectrum* read : {&sumOfRebinned, &copy, &unpacked}) {
      // The sum is checked against the sum built from once; the copy and the unpacked spectrum
      // against once itself.
      const TMCASpectrum& expected = read == &sumOfRebinned ? sumOfOnce.MCASpectrum() : once.MCASpectrum();
      ASSERT_EQ(read->MCASpectrum().size(), expected.size());
      EXPECT_EQ(std::memcmp(read->MCASpectrum().data(), expected.data(), expected.size() * sizeof(float)), 0);
    }
    EXPECT_EQ(channels.size(), static_cast<size_t>(kChannels));
  }
}

TEST(GammaSpectrumTest, ReadingTakesTheStoredChannelCount) {
  // The spectrum starts with 512 channels; reading replaces that with the record's two.
  TMemoryStream stream(kSampleRecord);
  TGammaSpectrum spectrum(512);
  spectrum.serializeFromStream(stream);
  EXPECT_EQ(spectrum.MCASpectrum(), (TMCASpectrum{1.0f, -2.0f}));
  EXPECT_EQ(spectrum.timeStamp(), 2.0);
  EXPECT_EQ(spectrum.liveTime(), 0.5f);
  EXPECT_EQ(spectrum.a1(), 1.0f);
  EXPECT_TRUE(spectrum.stabValid());
  // Nothing is left over, so the reader consumes exactly one record.
  EXPECT_EQ(stream.remaining(), 0);

  // Older versions have the same layout; any non-zero flag byte is true.
  Bytes older = kSampleRecord;
  // The first two bytes give an older version; byte 20, the flag, becomes 7 to show that any
  // non-zero value reads as true.
  older[0] = 0x01;
  older[1] = 0x00;
  older[20] = 0x07;
  TMemoryStream olderStream(older);
  TGammaSpectrum fromOlder;
  fromOlder.serializeFromStream(olderStream);
  EXPECT_EQ(fromOlder.getLength(), 2);
  EXPECT_TRUE(fromOlder.stabValid());
}

TEST(GammaSpectrumTest, ReadErrors) {
  struct Case {
    Bytes bytes;
    const char* message;  // nullptr: the stream's read error
  };
  // A version that cannot be read fully and a newer version give OstraError messages; a record cut
  // short, and the last two cases, which put other channel counts after the first 21 bytes, expect
  // the stream's own read error.
  const Case cases[] = {
      {hex(""), "cannot read objectversion in Unit_GammaSpectrum"},
      {hex("2D 05"), "cannot read objectversion in Unit_GammaSpectrum"},
      {hex("2E 05 00 00"),
       "Error in TGammaspectrum.SerializeFromStream - DCF file object newer than code"},
      {Bytes(kSampleRecord.begin(), kSampleRecord.end() - 1), nullptr},
      {concat({Bytes(kSampleRecord.begin(), kSampleRecord.begin() + 21), hex("FF FF FF 7F 00 00")}), nullptr},
      {concat({Bytes(kSampleRecord.begin(), kSampleRecord.begin() + 21), hex("FE FF FF FF")}), nullptr},
  };
  for (const Case& c : cases) {
    TMemoryStream stream(c.bytes);
    TGammaSpectrum spectrum(4);
    try {
      spectrum.serializeFromStream(stream);
      // Reaching this line means the read threw nothing at all.
      ADD_FAILURE() << "no error for " << c.bytes.size() << " bytes";
    } catch (const StreamReadError&) {
      EXPECT_EQ(c.message, nullptr);
    } catch (const OstraError& error) {
      ASSERT_NE(c.message, nullptr) << error.what();
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

TEST(GammaSpectrumTest, NewerVersionStopsAfterTheVersion) {
  TMemoryStream stream(concat({hex("2E 05 00 00"), kSampleRecord}));
  TGammaSpectrum spectrum;
  EXPECT_THROW(spectrum.serializeFromStream(stream), OstraError);
  // The reader stops right after the 4 version bytes and reads none of the record behind them.
  EXPECT_EQ(stream.position(), 4);
}

TSingleArray rebinned(const TMCASpectrum& source, size_t channels) {
  // Every target channel starts at -1, so a channel that rebinSpectrum left unwritten would show.
  TSingleArray target(channels, -1.0f);
  rebinSpectrum(source, target);
  return target;
}

TEST(RebinSpectrumTest, HalvingDoublingAndIdentity) {
  TMCASpectrum source(1024);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<float>((i * 37) % 101);
  const TSingleArray halved = rebinned(source, 512);
  // Halving sums each adjacent pair of source channels exactly.
  for (size_t i = 0; i < 512; ++i) ASSERT_EQ(halved[i], source[2 * i] + source[2 * i + 1]) << i;

  const TMCASpectrum same(source.begin(), source.begin() + 512);
  EXPECT_EQ(rebinned(same, 512), same);

  const TMCASpectrum small(source.begin(), source.begin() + 256);
  const TSingleArray doubled = rebinned(small, 512);
  // Doubling splits each source channel into two equal halves.
  for (size_t i = 0; i < 512; ++i) ASSERT_EQ(doubled[i], small[i / 2] / 2) << i;
}

TEST(RebinSpectrumTest, PartialChannelsAtBothEnds) {
  // 3 -> 2: lo/hi are 0/1.5 and 1.5/3.
  EXPECT_EQ(rebinned({2, 4, 8}, 2), (TSingleArray{2 + 0.5f * 4, 0.5f * 4 + 8}));
  // 2 -> 3: thirds, computed in single precision.
  const float third = 2.0f / 3;
  const TSingleArray thirds = rebinned({3, 6}, 3);
  // The first target covers channels 0 to 2/3: all of channel 0 minus the share from 2/3 to 1.
  EXPECT_EQ(thirds[0], 3 - (1 - third) * 3);
  EXPECT_EQ(thirds[1], (1 - third) * 3 + (4.0f / 3 - 1) * 6);
  EXPECT_EQ(thirds[2], (1 - (4.0f / 3 - 1)) * 6 + 0 * 6);
}

TEST(RebinSpectrumTest, KeepsTheTotal) {
  TMCASpectrum source(1000);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<float>(i % 13) + 0.25f;
  // The total is a float sum; the check below allows a relative 1e-5 because rebinning splits and
  // regroups the float additions.
  const float total = std::accumulate(source.begin(), source.end(), 0.0f);
  for (size_t channels : {512u, 333u, 1000u, 2048u}) {
    const TSingleArray target = rebinned(source, channels);
    EXPECT_NEAR(std::accumulate(target.begin(), target.end(), 0.0), total, total * 1e-5) << channels;
  }
  // An empty source fills every target channel with zero, and a zero-channel target stays empty.
  EXPECT_EQ(rebinned({}, 3), (TSingleArray{0, 0, 0}));
  EXPECT_TRUE(rebinned(source, 0).empty());
}

// The rebinning rule computed the plain way, every position from its own
// division and floor.
TSingleArray plainRebin(const TMCASpectrum& source, size_t channels) {
  const auto n = static_cast<int64_t>(source.size());
  const auto m = static_cast<int64_t>(channels);
  TSingleArray target(channels);
  for (int64_t i = 0; i < m; ++i) {
    // Channel edges are divided in double and then rounded to float, as the rule needs for bit
    // equality.
    const auto lo = static_cast<float>(static_cast<double>(i * n) / static_cast<double>(m));
    const auto hi = static_cast<float>(static_cast<double>((i + 1) * n) / static_cast<double>(m));
    const float fl = lo - std::floor(lo);
    const float fh = hi - std::floor(hi);
    const auto a = static_cast<int64_t>(std::trunc(lo));
    const auto b = static_cast<int64_t>(std::trunc(hi));
    // At the last target channel hi equals n, so b points one past the source; bc clamps it, and
    // its share fh is then 0.
    const int64_t bc = std::min(b, n - 1);
    // When both edges fall in one source channel, the value is the part from lo to that channel's
    // end minus the part from hi to its end. Otherwise the partial first and last channels are
    // added, plus every whole channel between them. For 3 -> 2 with {2, 4, 8}, target 1 has lo 1.5
    // and hi 3: 0.5*4 + 0*8 + 8 = 10.
    float value = a == b ? (1 - fl) * source[a] - (1 - fh) * source[bc] : (1 - fl) * source[a] + fh * source[bc];
    for (int64_t k = a + 1; k < b; ++k) value += source[k];
    target[i] = value;
  }
  return target;
}

TEST(RebinSpectrumTest, MatchesThePlainRuleToTheBit) {
  // A fixed seed keeps every run, and any failure, reproducible.
  std::mt19937 random(11);
  std::uniform_real_distribution<float> counts(0, 500);
  for (size_t n : {1u, 2u, 3u, 256u, 511u, 1000u, 1024u, 4096u, 65535u}) {
    TMCASpectrum source(n);
    for (float& c : source) c = counts(random);
    // Signed zeros and an infinity, which the rule's zero shares turn into NaN.
    source[0] = -0.0f;
    if (n > 2) source[2] = std::numeric_limits<float>::infinity();
    for (size_t m : {1u, 7u, 300u, 512u, 1023u, 2048u}) {
      const TSingleArray expected = plainRebin(source, m);
      const TSingleArray actual = rebinned(source, m);
      // memcmp compares every bit, so NaN and -0.0 must come out exactly as the plain rule gives
      // them.
      ASSERT_EQ(std::memcmp(actual.data(), expected.data(), m * sizeof(float)), 0) << n << " -> " << m;
    }
  }
}

// A spectrum takes channels from a borrowed span: copied as they are when
// the counts match, rebinned otherwise, zeros for an empty span.
TEST(GammaSpectrumTest, RebinFromASpanCopiesOrRebins) {
  TMCASpectrum source(1024);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<float>(i % 17) + 0.5f;
  struct Case {
    size_t count;
    TSingleArray expected;
  };
  const TMCASpectrum first512(source.begin(), source.begin() + 512);
  // 512 values are copied unchanged; 1024 and 300 are rebinned down and up; an empty span gives
  // zeros.
  for (const Case& c : {Case{512, first512}, Case{1024, rebinned(source, 512)},
                        Case{300, rebinned(TMCASpectrum(source.begin(), source.begin() + 300), 512)},
                        Case{0, TSingleArray(512, 0.0f)}}) {
    TGammaSpectrum spectrum(512);
    // Every channel starts at 9, so a case that wrote fewer channels would show; the empty case
    // must still overwrite them with zeros.
    spectrum.setSpectrum(TMCASpectrum(512, 9.0f));
    spectrum.rebinFrom({source.data(), c.count});
    EXPECT_EQ(spectrum.MCASpectrum(), c.expected) << c.count;
  }
}

}  // namespace
}  // namespace ostra
