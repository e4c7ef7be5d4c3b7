#include "results/resolution_track.h"

#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "gammatools/field_spectra.h"
#include "results/row_spectra.h"

namespace ostra {
namespace {

constexpr double kStartDays = 45091.25;  // 2023-06-14 06:00
constexpr double kMinuteDays = 1.0 / 1440;
// Rows alternate between two gains 7 % apart, each row's spectrum drawn at
// its own: summed at one gain, the rows' peaks would lie more than a FWHM
// apart, and no fit would take them for one peak.
constexpr float kGains[] = {0.58f, 0.62f};
// Ten minutes of counting make every row's peaks clear.
constexpr float kLiveTime = 600.0f;

// A row at `minute` after the start; `empty` rows count nothing.
struct Row {
  double minute;
  bool empty = false;
};

// Re-stabilised rows as the run leaves them: each row's spectrum drawn at
// its gain, which it holds as a1.
std::unique_ptr<TGSF> rowsAt(const TGammaTools& calibration, const std::vector<Row>& rows) {
  auto gsf = std::make_unique<TGSF>();
  gsf->gammaTools().copyFrom(calibration);
  gsf->data()[gsf->addCol("Spectrum No")].resize(static_cast<int32_t>(rows.size()));
  gsf->tags().resize(static_cast<int32_t>(rows.size()));
  TSpectra spectra;
  for (size_t r = 0; r < rows.size(); ++r) {
    const float gain = kGains[r % 2];
    auto spectrum = std::make_unique<TGammaSpectrum>(TRowSpectra::kChannels);
    if (!rows[r].empty) {
      spectrum->copyChannelsOf(
          testing::fieldSpectrum(calibration, testing::kSoil, kLiveTime, gain, static_cast<unsigned>(r + 1)));
    }
    spectrum->setLiveTime(kLiveTime);
    spectrum->setA1(gain);
    spectrum->setTimeStamp(kStartDays + rows[r].minute * kMinuteDays);
    spectrum->pack();
    spectra.push_back(std::move(spectrum));
  }
  gsf->setSpectra(std::move(spectra));
  return gsf;
}

// Rows every `step` minutes from `first` to `last`.
std::vector<Row> every(double step, double first, double last) {
  std::vector<Row> rows;
  for (double minute = first; minute <= last; minute += step) rows.push_back({minute});
  return rows;
}

std::vector<Row> joined(std::vector<Row> a, const std::vector<Row>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A group as expected: its first and last row's minute, its rows, and
// whether its spectra hold counts.
struct Group {
  double from, to;
  int64_t spectra;
  bool counted = true;
};

struct GroupingCase {
  const char* name;
  std::vector<Row> rows;
  std::vector<Group> groups;
};

// The width of the sample calibration's peaks: it comes from the survey
// generator, whose detector has 7 % at 662 keV. The fits come within 1 % of
// it at 40-K and about 5 % below it at 208-Tl (the scattered continuum steps
// down under the flank there, which a straight background cannot follow).
double modelFwhm(double energyKeV) { return 0.07 * std::sqrt(662.0 * energyKeV); }

TEST(ResolutionTrackTest, GroupsTheRowsByHourAndMeasuresEachGroup) {
  const auto calibration = testing::sampleCalibration();
  ASSERT_TRUE(calibration);
  std::vector<Row> emptySecondHour = every(10, 0, 110);
  for (size_t r = 6; r < emptySecondHour.size(); ++r) emptySecondHour[r].empty = true;
  const GroupingCase cases[] = {
      {"a survey shorter than an hour is one group", every(10, 0, 50), {{0, 50, 6}}},
      {"two hours", every(5, 0, 115), {{0, 55, 12}, {60, 115, 12}}},
      {"a last hour under half an hour joins the one before", every(10, 0, 140), {{0, 50, 6}, {60, 140, 9}}},
      {"a last hour of half an hour stands alone",
       every(10, 0, 150),
       {{0, 50, 6}, {60, 110, 6}, {120, 150, 4}}},
      {"hours without rows give no group; the lone last row joins its predecessors",
       joined(every(10, 0, 50), every(10, 240, 300)),
       {{0, 50, 6}, {240, 300, 7}}},
      {"a row before its predecessor's hour stays in its group",
       {{0}, {30}, {70}, {50}, {80}, {100}},
       {{0, 30, 2}, {70, 100, 4}}},
      {"a group without counts has no widths", emptySecondHour, {{0, 50, 6}, {60, 110, 6, false}}},
  };
  for (const GroupingCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<TGSF> rows = rowsAt(*calibration, c.rows);
    const TResolutionTrack track(*rows, *calibration);
    ASSERT_EQ(track.groups().size(), c.groups.size());
    for (size_t g = 0; g < c.groups.size(); ++g) {
      SCOPED_TRACE(g);
      const TResolutionSample& sample = track.groups()[g];
      const Group& expected = c.groups[g];
      EXPECT_NEAR(sample.from, kStartDays + expected.from * kMinuteDays, 1e-9);
      EXPECT_NEAR(sample.to, kStartDays + expected.to * kMinuteDays, 1e-9);
      EXPECT_EQ(sample.spectra, expected.spectra);
      for (int peak = 0; peak < TResolutionSample::kPeaks; ++peak) {
        const double energy = TResolutionTrack::kPeakKeV[peak];
        SCOPED_TRACE(energy);
        if (!expected.counted) {
          EXPECT_TRUE(std::isnan(sample.fwhmKeV[peak]) && std::isnan(sample.fwhmPercent[peak]) &&
                      std::isnan(sample.centroidKeV[peak]));
          continue;
        }
        EXPECT_NEAR(sample.fwhmKeV[peak], modelFwhm(energy), 0.1 * modelFwhm(energy));
        EXPECT_DOUBLE_EQ(sample.fwhmPercent[peak], sample.fwhmKeV[peak] / energy * 100);
        EXPECT_NEAR(sample.centroidKeV[peak], energy, 0.01 * energy);
      }
    }
  }
}

TEST(ResolutionTrackTest, NoRowsGiveNoGroups) {
  const auto calibration = testing::sampleCalibration();
  ASSERT_TRUE(calibration);
  const TGSF rows;
  EXPECT_TRUE(TResolutionTrack(rows, *calibration).groups().empty());
}

}  // namespace
}  // namespace ostra
