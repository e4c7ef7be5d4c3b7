#include "gammatools/gamma_spectra.h"

#include <gtest/gtest.h>

#include <limits>
#include <new>
#include <utility>

#include "gammatools/memory_stream.h"
#include "gammatools/section_bytes.h"

namespace ostra {
namespace {

using testing::Bytes;
using testing::concat;
using testing::hex;
using testing::written;

constexpr int32_t kMaxInt = std::numeric_limits<int32_t>::max();

// A list of `count` spectra of 4 channels; spectrum i has time stamp i, live
// time `liveTime` and `counts` in channel 1.
void fill(TGammaSpectra& list, int32_t count, float liveTime, float counts) {
  list.setMCAchannels(4);
  list.AddSpectra(count);
  for (int32_t i = 0; i < count; ++i) {
    TGammaSpectrum& spectrum = list.Spectrum(i);
    spectrum.setTimeStamp(i);
    spectrum.setLiveTime(liveTime);
    spectrum.setSpectrum({0, counts, 0, 0});
  }
}

TEST(GammaSpectraTest, CreatesSpectraWithTheListsChannelCount) {
  TGammaSpectra list;
  EXPECT_EQ(list.count(), 0);
  list.setMCAchannels(512);
  list.AddSpectrum();
  list.AddSpectra(2);
  list.AddSpectra(0);
  ASSERT_EQ(list.count(), 3);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(list.Spectrum(i).getLength(), 512);
}

TEST(GammaSpectraTest, RemoveSpectraMovesTheRestDown) {
  TGammaSpectra list;
  fill(list, 5, 1, 1);
  list.removeSpectra(1, 2);
  ASSERT_EQ(list.count(), 3);
  EXPECT_EQ(list.Spectrum(0).timeStamp(), 0);
  EXPECT_EQ(list.Spectrum(1).timeStamp(), 3);
  EXPECT_EQ(list.Spectrum(2).timeStamp(), 4);
  EXPECT_THROW(list.removeSpectra(2, 2), OstraError);
  EXPECT_THROW(list.removeSpectra(-1, 1), OstraError);
  EXPECT_EQ(list.count(), 3);
}

TEST(GammaSpectraTest, NewSpectrumObjectCopiesFieldsAndLeadingChannels) {
  TGammaSpectra list;
  list.setMCAchannels(3);
  TGammaSpectrum source(5);
  source.setSpectrum({1, 2, 3, 4, 5});
  source.setTimeStamp(7);
  source.setLiveTime(8);
  source.setA1(1.25f);
  source.setStabValid(true);
  const auto copy = list.createNewGammaSpectrumObject(&source);
  EXPECT_EQ(copy->MCASpectrum(), (TMCASpectrum{1, 2, 3}));
  EXPECT_EQ(copy->timeStamp(), 7);
  EXPECT_EQ(copy->liveTime(), 8);
  EXPECT_EQ(copy->a1(), 1.25f);
  EXPECT_TRUE(copy->stabValid());

  TGammaSpectrum shortSource(1);
  shortSource.setSpectrum({9});
  EXPECT_EQ(list.createNewGammaSpectrumObject(&shortSource)->MCASpectrum(), (TMCASpectrum{9, 0, 0}));
  EXPECT_EQ(list.createNewGammaSpectrumObject(nullptr)->MCASpectrum(), (TMCASpectrum{0, 0, 0}));
}

TEST(GammaSpectraTest, SummedSpectraStopAtBothThresholds) {
  TGammaSpectra list;
  fill(list, 10, 20, 100);
  struct Case {
    int32_t index;
    float minimumTC;
    float minLiveTime;
    int32_t nextIndex;
    float counts;
  };
  const Case cases[] = {
      {0, 0, 0, 1, 100},       // one spectrum always
      {9, 1e9f, 1e9f, 10, 100},  // the last spectrum: a copy of it
      {0, 300, 0, 3, 300},     // counts reached exactly: not below any more
      {0, 301, 0, 4, 400},
      {2, 100, 60, 5, 300},    // live time 60 needs three spectra
      {5, 1e9f, 0, 10, 500},   // the list runs out short of the threshold
  };
  for (const Case& c : cases) {
    int32_t index = c.index;
    const auto sum = list.getSpectrumSummedTC(index, c.minimumTC, 0, kMaxInt, c.minLiveTime);
    EXPECT_EQ(index, c.nextIndex) << c.index << " " << c.minimumTC;
    EXPECT_EQ(sum->getTC(0, kMaxInt), c.counts) << c.index << " " << c.minimumTC;
    EXPECT_EQ(sum->liveTime(), 20.0f * (c.nextIndex - c.index));
    EXPECT_EQ(sum->timeStamp(), c.index);
  }
  // Counts below LLD do not count towards the threshold.
  int32_t index = 0;
  list.getSpectrumSummedTC(index, 1, 2, kMaxInt, 0);
  EXPECT_EQ(index, 10);
}

// A record of one channel holding the float with the bytes `channel`.
Bytes spectrumRecord(const char* channel) {
  return concat({hex("2D 05 00 00  00 00 00 00 00 00 00 00  00 00 00 00  00 00 00 00  00  01 00 00 00"),
                 hex(channel)});
}

TEST(GammaSpectraTest, SectionLayout) {
  TGammaSpectra empty;
  empty.setMCAchannels(512);
  EXPECT_EQ(written([&](TByteStream& s) { empty.serializeToStream(s); }),
            hex("EA 04 00 00 00 02 00 00 00 00 00 00"));

  TGammaSpectra list;
  list.setMCAchannels(1);
  list.AddSpectra(2);
  list.Spectrum(0).setSpectrum({1.0f});
  list.Spectrum(1).setSpectrum({-2.0f});
  EXPECT_EQ(written([&](TByteStream& s) { list.serializeToStream(s); }),
            concat({hex("EA 04 00 00 01 00 00 00 02 00 00 00"), spectrumRecord("00 00 80 3F"), spectrumRecord("00 00 00 C0")}));
}

TEST(GammaSpectraTest, RoundTripKeepsEveryFieldAndChannelCount) {
  TGammaSpectra list;
  fill(list, 3, 12.5f, 40);
  list.Spectrum(1).setA1(1.125f);
  list.Spectrum(1).setStabValid(true);
  list.spectra().push_back(std::make_unique<TGammaSpectrum>(7));  // a foreign channel count
  TMemoryStream stream;
  list.serializeToStream(stream);
  stream.seek(0);

  TGammaSpectra back;
  back.AddSpectra(9);  // replaced by the stored count
  back.serializeFromStream(stream);
  EXPECT_EQ(stream.remaining(), 0);
  EXPECT_EQ(back.mcaChannels(), 4);
  ASSERT_EQ(back.count(), 4);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(back.Spectrum(i).MCASpectrum(), list.Spectrum(i).MCASpectrum());
    EXPECT_EQ(back.Spectrum(i).timeStamp(), i);
    EXPECT_EQ(back.Spectrum(i).liveTime(), 12.5f);
  }
  EXPECT_EQ(back.Spectrum(1).a1(), 1.125f);
  EXPECT_TRUE(back.Spectrum(1).stabValid());
  EXPECT_EQ(back.Spectrum(3).getLength(), 7);
}

TEST(GammaSpectraTest, OlderLayoutSkipsItsHeader) {
  TMemoryStream stream(concat({hex("E9 04 00 00  06 00 00 00  41 42 43 44 45 46  01 02 03 04"
                                   "01 00 00 00  01 00 00 00"),
                               spectrumRecord("00 00 00 40")}));
  TGammaSpectra list;
  list.serializeFromStream(stream);
  EXPECT_EQ(list.mcaChannels(), 1);
  ASSERT_EQ(list.count(), 1);
  EXPECT_EQ(list.Spectrum(0).MCASpectrum(), (TMCASpectrum{2.0f}));
}

// Reads `bytes` and returns the error message, or "" when reading succeeds.
std::string readError(const Bytes& bytes, TGammaSpectra& list) {
  TMemoryStream stream(bytes);
  try {
    list.serializeFromStream(stream);
  } catch (const StreamReadError& error) {
    return "read error";
  } catch (const OstraError& error) {
    return error.what();
  }
  return "";
}

TEST(GammaSpectraTest, MissingSpectraAreCountedFromTheStoredCount) {
  const Bytes head = hex("EA 04 00 00 01 00 00 00 05 00 00 00");
  const Bytes two = concat({head, spectrumRecord("00 00 80 3F"), spectrumRecord("00 00 00 40")});
  TGammaSpectra list;
  EXPECT_EQ(readError(two, list), "Amount of spectra in this GSF differs from the rowcount: 3");
  ASSERT_EQ(list.count(), 5);
  EXPECT_EQ(list.Spectrum(1).MCASpectrum(), (TMCASpectrum{2.0f}));
  EXPECT_EQ(list.Spectrum(4).getLength(), 0);

  // Ending inside a record counts that record as missing.
  const Bytes cut(two.begin(), two.end() - 2);
  EXPECT_EQ(readError(cut, list), "Amount of spectra in this GSF differs from the rowcount: 4");

  // A failure that leaves bytes behind is an unknown error.
  Bytes newer = concat({two, hex("2E 05 00 00"), spectrumRecord("00 00 00 00")});
  EXPECT_EQ(readError(newer, list), "Unknown error reading spectra3");

  EXPECT_EQ(readError(hex(""), list), "cannot read objectversion in Unit_GammaSpectra");
  EXPECT_EQ(readError(hex("EA 04 00 00 01 00"), list), "read error");
  EXPECT_EQ(readError(hex("E9 04 00 00 FF FF FF 7F"), list), "read error");
  EXPECT_EQ(readError(hex("EA 04 00 00 01 00 00 00 FF FF FF FF"), list), "read error");
}

// A stream over `bytes` whose reads run out of memory past byte `limit`.
class MemoryRunsOut : public TMemoryStream {
 public:
  MemoryRunsOut(Bytes bytes, int64_t limit) : TMemoryStream(std::move(bytes)), limit_(limit) {}

  size_t read(void* buffer, size_t count) override {
    if (position() + static_cast<int64_t>(count) > limit_) throw std::bad_alloc();
    return TMemoryStream::read(buffer, count);
  }

 private:
  int64_t limit_;
};

// Memory running out says nothing about the file: it must not be reported as
// a corrupt one (bad input, the run going on), but reach the worker's report
// of an internal fault.
TEST(GammaSpectraTest, MemoryRunningOutIsNoCorruptFile) {
  const Bytes bytes = concat({hex("EA 04 00 00 01 00 00 00 02 00 00 00"), spectrumRecord("00 00 80 3F"),
                              spectrumRecord("00 00 00 40")});
  for (const int64_t limit : {int64_t{16}, static_cast<int64_t>(bytes.size()) - 2}) {
    MemoryRunsOut stream(bytes, limit);  // inside the first, or the last, spectrum record
    TGammaSpectra list;
    EXPECT_THROW(list.serializeFromStream(stream), std::bad_alloc) << limit;
  }
}

TEST(GammaSpectraTest, ImpossibleCountFailsWithoutSizingTheListToIt) {
  TGammaSpectra list;
  const Bytes bytes = concat({hex("EA 04 00 00 01 00 00 00 FF FF FF 7F"), spectrumRecord("00 00 00 00")});
  EXPECT_EQ(readError(bytes, list), "Amount of spectra in this GSF differs from the rowcount: 2147483646");
  EXPECT_EQ(list.count(), 2);
  EXPECT_EQ(list.Spectrum(0).getLength(), 1);
}

}  // namespace
}  // namespace ostra
