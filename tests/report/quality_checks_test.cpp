/*
 * Tests TQualityChecks::of, which turns a TReportData into a list of named verdicts, each with a
 * status, a shown text and details. soundSurvey builds ten minutes of data that passes every
 * check. Each Trouble changes one aspect of it and expects the named check to report a given
 * status and text. Further tests cover pauses that excuse gaps and outages, and level changes that
 * are not spikes. They also cover checks left out when the data cannot answer them, and the JSON
 * block that TVerdictTable::writeJson writes for a script.
 */
#include "report/quality_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "report/verdict_table.h"
#include "util/json.h"

namespace ostra {
namespace {

// Times are in days, so every offset in seconds below is multiplied by kSecond.
constexpr double kStart = 43831.5;  // 2020-01-01 12:00 UTC
constexpr double kSecond = 1.0 / 86400;

// Ten minutes of a sound survey: a spectrum a second with its position, a GPS
// reading every 0.2 s, a steady gain, a calibration whose blocks all pass,
// two hours of resolution as the calibration states it, a temperature sensor.
TReportData soundSurvey() {
  TReportData data;
  data.files.push_back({"day.json", 3000, {}, kStart, kStart + 600 * kSecond});
  for (int i = 0; i < 600; ++i) {
    TReportRow row;
    row.time = kStart + i * kSecond;
    row.longitude = 4.25 + i * 1e-5;
    row.latitude = 52.1;
    row.height = 30;
    row.liveTime = 0.98;
    row.deadTime = 0.02;
    // A swing of ±30 around 1000 cps, with a period of about 250 rows, is slow and small enough
    // that no row counts as a spike.
    row.countRate = 1000 + 30 * std::sin(i / 40.0);
    // Over 600 rows the gain rises from 1 to about 1.006, a drift of roughly 0.6 %.
    row.gain = 1 + 1e-5 * i;
    row.temperature = 20 + i / 100.0;
    data.rows.push_back(row);
  }
  // 3000 readings 0.2 s apart cover the whole 600 s, so no stretch lacks a reading.
  for (int i = 0; i < 3000; ++i) data.gpsTimes.push_back(kStart + i * 0.2 * kSecond);
  data.satellitesMin = 8;
  data.satellitesMax = 12;
  data.hdopMin = 0.7;
  data.hdopMax = 1.2;
  data.calibration = "NaI 4l";
  data.blocksAccepted = 10;
  data.temperatureUnit = "°C";
  // Index 0 is the 1461 keV (40-K) peak and index 1 the 2615 keV (208-Tl) peak, matching the two
  // resolution checks.
  data.referenceFwhmPercent[0] = 4.7;
  data.referenceFwhmPercent[1] = 3.5;
  // Two stretches split near 300 s. The 208-Tl width moves from 3.5 to 3.6 %, a change of about
  // 2.9 %, which passes.
  data.resolution = {{kStart, kStart + 300 * kSecond, {4.7, 3.5}},
                     {kStart + 301 * kSecond, kStart + 599 * kSecond, {4.8, 3.6}}};
  data.modelCheck = {{kStart, kStart + 300 * kSecond, 0.9}, {kStart + 301 * kSecond, kStart + 599 * kSecond, 1.0}};
  return data;
}

// Returns a pointer into `verdicts`, valid only while that vector lives. It returns nullptr when
// the check is absent, which is how the tests assert that a check was left out.
const TQualityVerdict* find(const std::vector<TQualityVerdict>& verdicts, const std::string& check) {
  for (const TQualityVerdict& verdict : verdicts) {
    if (verdict.check == check) return &verdict;
  }
  return nullptr;
}

bool anyDetailHas(const TQualityVerdict& verdict, const std::string& text) {
  for (const std::string& detail : verdict.details) {
    if (detail.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(QualityChecksTest, ASoundSurveyPassesEveryCheck) {
  const std::vector<TQualityVerdict> verdicts = TQualityChecks::of(soundSurvey());
  for (const char* check :
       {"Spectra exported", "GPS outages", "Spectra without a position", "GPS satellites", "GPS hDOP",
        "Gaps between spectra", "Paused time", "Gain drift", "Largest gain step",
        "Re-stabilisation blocks rejected", "Resolution at 1461 keV (40-K)",
        "Resolution at 2615 keV (208-Tl)", "Resolution change over the day", "Fit of the hours' sum spectra",
        "Dead time", "Count-rate spikes", "Detector temperature", "Files aborted", "Repeated spectra",
        "Files ending in an incomplete line"}) {
    const TQualityVerdict* verdict = find(verdicts, check);
    ASSERT_NE(verdict, nullptr) << check;
    EXPECT_EQ(verdict->status, TCheckStatus::csPass) << check << ": " << verdict->shown;
  }
}

// One fault to plant in the sound survey, and the verdict it must produce.
struct Trouble {
  const char* name;
  std::function<void(TReportData&)> make;
  const char* check;
  TCheckStatus status;
  const char* found;  // in what the verdict shows or in one of its details
};

// Lets gtest print a failing parameter by its name rather than as raw bytes.
void PrintTo(const Trouble& trouble, std::ostream* out) { *out << trouble.name; }

class QualityTroubleTest : public ::testing::TestWithParam<Trouble> {};

TEST_P(QualityTroubleTest, IsFoundWithItsStatus) {
  TReportData data = soundSurvey();
  GetParam().make(data);
  const std::vector<TQualityVerdict> verdicts = TQualityChecks::of(data);
  const TQualityVerdict* verdict = find(verdicts, GetParam().check);
  ASSERT_NE(verdict, nullptr);
  EXPECT_EQ(verdict->status, GetParam().status) << verdict->shown;
  // The expected text may appear either in the shown value or in any one detail.
  EXPECT_TRUE(verdict->shown.find(GetParam().found) != std::string::npos ||
              anyDetailHas(*verdict, GetParam().found))
      << verdict->shown;
}

// Drops the GPS readings between `from` and `to` seconds.
void dropGps(TReportData& data, double from, double to) {
  std::vector<double> kept;
  for (double time : data.gpsTimes) {
    // Keeps only readings strictly outside [from, to]. Both ends are dropped.
    if (time < kStart + from * kSecond || time > kStart + to * kSecond) kept.push_back(time);
  }
  data.gpsTimes = kept;
}

// Drops the rows between `from` and `to` seconds.
void dropRows(TReportData& data, double from, double to) {
  std::vector<TReportRow> kept;
  for (const TReportRow& row : data.rows) {
    if (row.time < kStart + from * kSecond || row.time > kStart + to * kSecond) kept.push_back(row);
  }
  data.rows = kept;
}

// Worked outages: dropping 100–220 s leaves readings at 99.8 s and 220.2 s, so the hole is 120.4 s
// ("2 min 00 s") and covers rows 100 to 220, which is 121 spectra. Dropping 100–104.5 s leaves
// 99.8 to 104.6 s, which is 4.8 s and 5 rows, listed as short and passing. Dropping 100–110.5 s
// gives 10.8 s, beyond the 10.0 s limit the text names, and warns.
const Trouble kTroubles[] = {
    {"GpsOutage", [](TReportData& d) { dropGps(d, 100, 220); }, "GPS outages", TCheckStatus::csWarn,
     "2020-01-01T12:01:39Z to 2020-01-01T12:03:40Z (2 min 00 s), 121 spectra"},
    // A receiver's everyday holes of a few seconds are listed, not warned of.
    {"ShortGpsOutage", [](TReportData& d) { dropGps(d, 100, 104.5); }, "GPS outages", TCheckStatus::csPass,
     "short: 2020-01-01T12:01:39Z to 2020-01-01T12:01:44Z (4.80 s), 5 spectra"},
    {"GpsOutageOfElevenSeconds", [](TReportData& d) { dropGps(d, 100, 110.5); }, "GPS outages",
     TCheckStatus::csWarn, "1 outage longer than 10.0 s, longest 10.8 s"},
    {"NoGps", [](TReportData& d) { d.gpsTimes.clear(); }, "GPS outages", TCheckStatus::csFail,
     "no GPS reading at all"},
    {"SomeRowsWithoutPosition", [](TReportData& d) { d.rows[5].latitude = NAN; },
     "Spectra without a position", TCheckStatus::csWarn, "1 spectrum"},
    {"NoPositionAnywhere",
     [](TReportData& d) {
       // With no position on any row the check fails outright, rather than warning as one missing
       // row does.
       for (TReportRow& row : d.rows) row.latitude = row.longitude = NAN;
     },
     "Spectra without a position", TCheckStatus::csFail, "no position in any row"},
    {"FewSatellites", [](TReportData& d) { d.satellitesMin = 3; }, "GPS satellites", TCheckStatus::csWarn,
     "3 – 12"},
    {"PoorHdop", [](TReportData& d) { d.hdopMax = 7.5; }, "GPS hDOP", TCheckStatus::csWarn, "0.7 – 7.5"},
    {"GapBetweenSpectra", [](TReportData& d) { dropRows(d, 200.5, 260.5); }, "Gaps between spectra",
     TCheckStatus::csWarn, "2020-01-01T12:03:20Z to 2020-01-01T12:04:21Z (1 min 01 s)"},
    {"PausesAsIntervals",
     [](TReportData& d) {
       // Rows 100 to 130 go. The 31 consecutive pause stamps make one interval, and the lone stamp
       // at 400.5 s makes a second.
       dropRows(d, 99.5, 130.5);
       // Pause stamps are one per second, so consecutive seconds join into one interval.
       for (int s = 100; s <= 130; ++s) d.pauses.push_back(kStart + s * kSecond);
       d.pauses.push_back(kStart + 400.5 * kSecond);
     },
     "Paused time", TCheckStatus::csPass, "2 intervals, 32.0 s in all"},
    {"GainStep",
     [](TReportData& d) {
       // Every row from 300 on is 4 % higher, giving one step of +4 % at row 300, which is
       // 12:05:00Z.
       for (size_t r = 300; r < d.rows.size(); ++r) d.rows[r].gain *= 1.04;
     },
     "Largest gain step", TCheckStatus::csWarn, "+4 % at 2020-01-01T12:05:00Z"},
    {"GainStepInsideABlock",
     [](TReportData& d) {
       // The step here falls at row 320 (12:05:20Z), inside a block that the expected text reports
       // as spectra 300 to 359.
       for (size_t r = 320; r < d.rows.size(); ++r) d.rows[r].gain *= 1.05;
       d.gainSteps.push_back({320, 300, 360, 1.003, 1.0532});
     },
     "Largest gain step", TCheckStatus::csWarn,
     "2020-01-01T12:05:20Z: the gain stepped by +5 % inside a re-stabilisation block; its spectra 300 to 359 "
     "(the GSF file's Spectrum No), 2020-01-01T12:05:00Z to 2020-01-01T12:05:59Z (59.0 s), were fitted at the "
     "gain of their side"},
    {"GainDrift",
     [](TReportData& d) {
       // The gain rises linearly from 1 to 1 + 0.12 × 599/600 ≈ 1.12, the range the verdict shows.
       for (size_t r = 0; r < d.rows.size(); ++r) d.rows[r].gain = 1 + 0.12 * static_cast<double>(r) / 600;
     },
     "Gain drift", TCheckStatus::csWarn, "11.3 % (1 – 1.12)"},
    {"SomeBlocksRejected", [](TReportData& d) { d.blocksRejected = 2; }, "Re-stabilisation blocks rejected",
     TCheckStatus::csWarn, "2 of 12 blocks"},
    {"NoBlockAccepted",
     [](TReportData& d) {
       // With no block accepted the check fails. In SomeBlocksRejected, the "12 blocks" are the
       // survey's 10 accepted plus the 2 rejected.
       d.blocksAccepted = 0;
       d.blocksRejected = 3;
     },
     "Re-stabilisation blocks rejected", TCheckStatus::csFail, "3 of 3 blocks"},
    {"BroadPeak", [](TReportData& d) { d.resolution[1].fwhmPercent[0] = 5.6; },
     "Resolution at 1461 keV (40-K)", TCheckStatus::csWarn, "4.7 – 5.6 %"},
    {"DetectorGoneBad", [](TReportData& d) { d.resolution[1].fwhmPercent[0] = 6.2; },
     "Resolution at 1461 keV (40-K)", TCheckStatus::csFail, "4.7 – 6.2 % FWHM, 1.32 times the calibration's"},
    {"ModelDoesNotFit", [](TReportData& d) { d.modelCheck[1].deviancePerDof = 40; },
     "Fit of the hours' sum spectra", TCheckStatus::csFail, "0.9 – 40"},
    {"SpectraTwice",
     [](TReportData& d) {
       // Copies first, because inserting a vector's own range into itself is not allowed. The
       // stable sort then interleaves each row with its twin at the same time.
       const std::vector<TReportRow> rows = d.rows;
       d.rows.insert(d.rows.end(), rows.begin(), rows.end());
       std::stable_sort(d.rows.begin(), d.rows.end(),
                        [](const TReportRow& a, const TReportRow& b) { return a.time < b.time; });
       d.files.push_back({"day (1).json", 3000, {}, kStart, kStart + 600 * kSecond});
     },
     "Repeated spectra", TCheckStatus::csFail, "day.json and day (1).json overlap"},
    {"FileCutOff", [](TReportData& d) { d.files[0].incompleteLastLine = true; },
     "Files ending in an incomplete line", TCheckStatus::csWarn, "day.json"},
    {"ResolutionChanges", [](TReportData& d) { d.resolution[1].fwhmPercent[1] = 3.9; },
     "Resolution change over the day", TCheckStatus::csWarn, "11.4 %"},
    {"PeakWithoutFit",
     [](TReportData& d) {
       // With no 208-Tl width in any stretch, the check warns rather than passing. In the cases
       // above, 3.5 to 3.9 % is a change of 0.4/3.5 = 11.4 %, and 6.2/4.7 gives the 1.32 times of
       // DetectorGoneBad.
       for (TReportResolution& stretch : d.resolution) stretch.fwhmPercent[1] = NAN;
     },
     "Resolution at 2615 keV (208-Tl)", TCheckStatus::csWarn, "no fit of the peak"},
    {"HighDeadTime", [](TReportData& d) { d.rows[9].deadTime = 0.12; }, "Dead time", TCheckStatus::csWarn,
     "2 – 12 %"},
    {"AbsurdDeadTime", [](TReportData& d) { d.rows[9].deadTime = 0.4; }, "Dead time", TCheckStatus::csFail,
     "2 – 40 %"},
    {"CountRateSpike", [](TReportData& d) { d.rows[250].countRate *= 1.5; }, "Count-rate spikes",
     TCheckStatus::csWarn, "2020-01-01T12:04:10Z"},
    {"TemperatureSwing", [](TReportData& d) { d.rows[599].temperature = 35; }, "Detector temperature",
     TCheckStatus::csWarn, "20 – 35 °C"},
    {"AbortedFile", [](TReportData& d) { d.files[0].aborted = true; }, "Files aborted", TCheckStatus::csFail,
     "day.json"},
    {"NoRows", [](TReportData& d) { d.rows.clear(); }, "Spectra exported", TCheckStatus::csFail, "0 spectra"},
};

// Names each instance after Trouble::name, so every name must be unique and a valid test
// identifier.
INSTANTIATE_TEST_SUITE_P(Troubles, QualityTroubleTest, ::testing::ValuesIn(kTroubles),
                         [](const ::testing::TestParamInfo<Trouble>& info) {
                           return std::string(info.param.name);
                         });

// A stretch without GPS readings or rows that a pause explains is no fault;
// one that a pause explains only in part still is.
TEST(QualityChecksTest, APauseIsNeitherAnOutageNorAGap) {
  TReportData data = soundSurvey();
  dropGps(data, 100, 220);
  dropRows(data, 100, 220);
  // One pause stamp for each second from 100 to 220 s covers the whole dropped stretch.
  for (int s = 100; s <= 220; ++s) data.pauses.push_back(kStart + s * kSecond);
  const std::vector<TQualityVerdict> verdicts = TQualityChecks::of(data);
  EXPECT_EQ(find(verdicts, "GPS outages")->status, TCheckStatus::csPass);
  EXPECT_EQ(find(verdicts, "Gaps between spectra")->status, TCheckStatus::csPass);
  // Keeping the first 60 stamps covers only 100–159 s, so the rest of the stretch stays
  // unexplained and both checks warn.
  data.pauses.resize(60);
  const std::vector<TQualityVerdict> partly = TQualityChecks::of(data);
  EXPECT_EQ(find(partly, "GPS outages")->status, TCheckStatus::csWarn);
  EXPECT_EQ(find(partly, "Gaps between spectra")->status, TCheckStatus::csWarn);
}

// The ground changes under a moving detector: a steep rise from the first
// row on, and another level after a pause, are no spikes; a burst of two
// spectra inside such a rise still is.
TEST(QualityChecksTest, ARiseOrANewLevelIsNoSpike) {
  TReportData data = soundSurvey();
  // The first 40 rows climb steadily from 3200 cps by 60 per row, far above the later level of
  // about 1000.
  for (size_t r = 0; r < 40; ++r) data.rows[r].countRate = 3200 + 60.0 * static_cast<double>(r);
  for (size_t r = 301; r < data.rows.size(); ++r) data.rows[r].countRate *= 1.4;
  // The pause at 300.5 s separates the old level from the 1.4 times higher one after it.
  data.pauses.push_back(kStart + 300.5 * kSecond);
  EXPECT_EQ(find(TQualityChecks::of(data), "Count-rate spikes")->status, TCheckStatus::csPass);
  // Two adjacent rows inside the rise go up by 30 %. Each becomes its own detail.
  data.rows[20].countRate *= 1.3;
  data.rows[21].countRate *= 1.3;
  const std::vector<TQualityVerdict> verdicts = TQualityChecks::of(data);
  const TQualityVerdict* burst = find(verdicts, "Count-rate spikes");
  ASSERT_NE(burst, nullptr);
  EXPECT_EQ(burst->status, TCheckStatus::csWarn);
  EXPECT_EQ(burst->details.size(), 2u);
}

// What the data cannot answer is left out rather than passed.
TEST(QualityChecksTest, LeavesOutWhatTheDataCannotAnswer) {
  TReportData data = soundSurvey();
  // With these figures missing, each of the checks named below has no verdict at all, so find
  // returns nullptr.
  data.satellitesMin = data.satellitesMax = data.hdopMin = data.hdopMax = NAN;
  data.calibration.clear();
  data.resolution.clear();
  data.temperatureUnit.clear();
  for (TReportRow& row : data.rows) row.deadTime = row.gain = NAN;
  const std::vector<TQualityVerdict> verdicts = TQualityChecks::of(data);
  for (const char* check :
       {"GPS satellites", "GPS hDOP", "Gain drift", "Largest gain step", "Re-stabilisation blocks rejected",
        "Resolution at 1461 keV (40-K)", "Dead time", "Detector temperature"}) {
    EXPECT_EQ(find(verdicts, check), nullptr) << check;
  }
}

// The block a script reads: one object per verdict with its five members,
// a missing figure as null, and nothing that could end the <script> early.
TEST(QualityChecksTest, TheJsonBlockHoldsEveryVerdictForAScript) {
  TReportData data = soundSurvey();
  // No GPS makes the outages check fail, and the file name carries a "</script>" that the block
  // must escape.
  data.gpsTimes.clear();
  data.files[0].name = "</script>.json";
  data.files[0].aborted = true;
  const std::vector<TQualityVerdict> verdicts = TQualityChecks::of(data);
  std::string page;
  TVerdictTable::writeJson(verdicts, page);
  const std::string open = "<script type=\"application/json\" id=\"qc\">";
  ASSERT_EQ(page.rfind(open, 0), 0u);
  const size_t close = page.find("</script>");
  // 9 is the length of "</script>", so the first closing tag found must be the one that ends the
  // block.
  ASSERT_EQ(close, page.size() - 9);
  json::Document doc;
  ASSERT_TRUE(json::parse(page.substr(open.size(), close - open.size()), doc));
  ASSERT_TRUE(doc.IsArray());
  ASSERT_EQ(doc.Size(), verdicts.size());
  for (rapidjson::SizeType i = 0; i < doc.Size(); ++i) {
    const json::Value& item = doc[i];
    EXPECT_EQ(item.MemberCount(), 5u);
    EXPECT_EQ(std::string(item["check"].GetString()), verdicts[i].check);
    EXPECT_EQ(std::string(item["status"].GetString()), TQualityChecks::statusName(verdicts[i].status));
    EXPECT_TRUE(item["unit"].IsString());
    // A figure that is not finite must be written as null, and a finite one as a number.
    EXPECT_EQ(item["value"].IsNull(), !std::isfinite(verdicts[i].value)) << verdicts[i].check;
    EXPECT_EQ(item["threshold"].IsNull(), !std::isfinite(verdicts[i].threshold)) << verdicts[i].check;
  }
  // The check at index 1 must be GPS outages.
  const json::Value& outages = doc[1];
  EXPECT_EQ(std::string(outages["check"].GetString()), "GPS outages");
  EXPECT_EQ(std::string(outages["status"].GetString()), "fail");
}

}  // namespace
}  // namespace ostra
