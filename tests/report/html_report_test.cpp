#include "report/html_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

namespace ostra {
namespace {

constexpr double kNoon = 43831.5;  // 2020-01-01 12:00 UTC
constexpr double kSecond = 1.0 / 86400;

size_t occurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// A short survey: one row a second with a 60 s gap after the fourth, a
// paused spectrum, a line error, a gain step, positions on all but the
// last row, and two layers.
TReportData smallSurvey() {
  TReportData data;
  data.title = "day1.html";
  data.files.push_back({"day1.txt", 1234, {{"Invalid data", 3}}, kNoon, kNoon + 70 * kSecond});
  data.spectraImported = 9;
  data.spectraExported = 8;
  data.spectraPaused = 1;
  data.pauses = {kNoon + 2.5 * kSecond};
  data.distanceMetres = 1530;
  data.gpsReadingsPerSpectrum = 1;
  data.satellitesMin = 7;
  data.satellitesMax = 11;
  data.hdopMin = 0.8;
  data.hdopMax = 1.4;
  data.calibration = "NaI 4l";
  data.blocksAccepted = 5;
  data.blocksRejected = 1;
  const double offsets[] = {0, 1, 2, 3, 63, 64, 65, 66};
  for (size_t i = 0; i < 8; ++i) {
    TReportRow row;
    row.time = kNoon + offsets[i] * kSecond;
    row.longitude = i < 7 ? 4.25 + i * 1e-4 : NAN;
    row.latitude = i < 7 ? 52.1 + i * 5e-5 : NAN;
    row.height = 30 + i;
    row.liveTime = 0.98;
    row.deadTime = 0.02;
    row.countRate = i == 5 ? NAN : 400 + 10 * i;
    row.gain = i < 4 ? 1.0 : 1.05;
    data.rows.push_back(row);
    data.gpsTimes.push_back(row.time);
  }
  data.layers.push_back({"40-K", "Bq/kg", {300, 310, NAN, 330, 340, 350, 360, 370}, {}});
  data.layers.push_back({"Dose rate", "nSv/h", {50, 51, 52, 53, 54, 55, 56, 57}, {}});
  data.sumSpectrum = {0, 5, 120, 3400, 980, 0, 12, 1};
  return data;
}

TReportData longSurvey();

std::string report(const TReportData& data) {
  std::string out;
  THtmlReport::write(data, out);
  return out;
}

// The elements the page opens must close in order; void elements and
// self-closed ones do not open, and the raw text of <script> and <style> is
// skipped. Returns the first mismatch, or "" when all balance. (A scan by
// hand: std::regex recurses per character and overflows on a large page.)
std::string unbalancedTag(const std::string& html) {
  static const std::vector<std::string> kVoid = {"meta", "br", "input", "img", "hr", "link"};
  std::vector<std::string> open;
  for (size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
    const size_t close = html.find('>', at);
    if (close == std::string::npos) return "a tag never ends";
    const bool closing = html[at + 1] == '/';
    const size_t nameFrom = at + (closing ? 2 : 1);
    size_t nameTo = nameFrom;
    while (nameTo < close && std::isalnum(static_cast<unsigned char>(html[nameTo]))) ++nameTo;
    const std::string name = html.substr(nameFrom, nameTo - nameFrom);
    if (name.empty() || html[close - 1] == '/' ||
        std::find(kVoid.begin(), kVoid.end(), name) != kVoid.end()) {
      continue;
    }
    if (!closing) {
      open.push_back(name);
      if (name == "script" || name == "style") {
        at = html.find("</" + name + ">", close);
        if (at == std::string::npos) return "<" + name + "> never closes";
        open.pop_back();
      }
    } else if (open.empty() || open.back() != name) {
      return "</" + name + "> closes " + (open.empty() ? "nothing" : "<" + open.back() + ">");
    } else {
      open.pop_back();
    }
  }
  return open.empty() ? "" : "<" + open.back() + "> never closes";
}

TEST(HtmlReportTest, IsOneBalancedDocumentThatNeedsNothingOutside) {
  const std::string html = report(smallSurvey());
  EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_EQ(unbalancedTag(html), "");
  EXPECT_EQ(occurrences(html, "<svg"), occurrences(html, "</svg>"));
  EXPECT_EQ(occurrences(html, "<script>"), 1u);
  EXPECT_EQ(occurrences(html, "<script type=\"application/json\" id=\"qc\">"), 1u);
  EXPECT_EQ(occurrences(html, "<script src"), 0u);
  EXPECT_EQ(occurrences(html, "<link"), 0u);
  EXPECT_EQ(occurrences(html, "http://"), occurrences(html, "http://www.w3.org/2000/svg\""));
  EXPECT_EQ(html.find("https://"), std::string::npos);
}

TEST(HtmlReportTest, TheSummaryNamesFilesErrorsGapsPausesGpsAndCalibration) {
  const std::string html = report(smallSurvey());
  const std::string summary = html.substr(0, html.find("<h2>Map</h2>"));
  for (const char* expected :
       {"day1.txt", "1,234", "Invalid data: 3", "2020-01-01T12:00:00Z",
        "2020-01-01T12:01:10Z",  // the file's time range
        "9 imported, 8 exported, 1 paused",
        "to 2020-01-01T12:01:06Z (1 min 06 s)",  // the span
        "1.53 km", "1.00 readings per spectrum", "satellites 7 – 11", "hDOP 0.800 – 1.40",
        "NaI 4l; re-stabilisation blocks: 5 accepted, 1 rejected; largest gain step +5.0 % at "
        "2020-01-01T12:01:03Z"}) {
    EXPECT_NE(summary.find(expected), std::string::npos) << expected;
  }
}

TEST(HtmlReportTest, SaysWhatIsMissingInsteadOfDrawingNothing) {
  TReportData data = smallSurvey();
  data.gpsReadingsPerSpectrum = NAN;
  data.gpsTimes.clear();
  data.calibration.clear();
  data.sumSpectrum.assign(4, 0);
  for (TReportRow& row : data.rows) row.longitude = row.latitude = NAN;
  const std::string html = report(data);
  for (const char* expected :
       {"No GPS positions: the map cannot be drawn.", "no GPS", "no calibration", "no position in any row",
        "no GPS reading at all", "The sum spectrum holds no counts."}) {
    EXPECT_NE(html.find(expected), std::string::npos) << expected;
  }
  EXPECT_EQ(occurrences(html, "class=\"mark\""), 0u);
  EXPECT_EQ(occurrences(html, "<script>"), 0u);
  EXPECT_EQ(unbalancedTag(html), "");
}

TEST(HtmlReportTest, DrawsOneMarkPerPositionedRowAndALayerSelector) {
  const TReportData data = smallSurvey();
  const std::string html = report(data);
  EXPECT_EQ(occurrences(html, "<circle class=\"mark\""), 7u);
  EXPECT_EQ(occurrences(html, "fill=\"#999\""), 1u);            // the row without a count rate
  EXPECT_NE(html.find("fill=\"#440154\""), std::string::npos);  // the lowest count rate
  EXPECT_NE(html.find("fill=\"#fde725\""), std::string::npos);  // the highest
  EXPECT_EQ(occurrences(html, "<option"), 3u);
  EXPECT_NE(html.find(">40-K (Bq/kg)</option>"), std::string::npos);
  EXPECT_NE(html.find(">Dose rate (nSv/h)</option>"), std::string::npos);
  // One value per mark for each quantity; the eighth row has no position.
  EXPECT_NE(html.find("v:[300,310,null,330,340,350,360]"), std::string::npos);
  EXPECT_NE(html.find("v:[50,51,52,53,54,55,56]"), std::string::npos);
  EXPECT_NE(html.find(">Count rate (cps)</text>"), std::string::npos) << "the colour bar";
}

// With a dose rate the map opens on it, and one noisy second does not
// stretch its colours: the scale spans percentiles and says so.
TEST(HtmlReportTest, TheMapOpensOnTheDoseRateWithAScaleOneSpikeCannotStretch) {
  TReportData data = longSurvey();
  data.layers[1].name = "dose_rate";
  data.layers[1].unit = "nGy/h";
  data.layers[1].values[777] = 1e6;
  const std::string html = report(data);
  EXPECT_NE(html.find("<option value=\"2\" selected>Dose rate (nGy/h)</option>"), std::string::npos);
  EXPECT_NE(html.find(">Dose rate (nGy/h)</text>"), std::string::npos) << "the colour bar";
  EXPECT_NE(html.find("colours span the 2nd to the 98th percentile"), std::string::npos);
  const size_t top = html.find("id=\"cb-max\"");
  ASSERT_NE(top, std::string::npos);
  const std::string topLabel = html.substr(top, html.find("</text>", top) - top);
  EXPECT_NE(topLabel.find("≥ 6"), std::string::npos) << topLabel << ": the spike sets no end of the scale";
  EXPECT_NE(html.find("cur=2,"), std::string::npos);
  // The pointer's note names the row's time and place.
  for (const char* array : {"var T0=", ",DT=[0,1,2,", ",LA=[52.100000,", ",LO=[4.250000,"}) {
    EXPECT_NE(html.find(array), std::string::npos) << array;
  }
}

TEST(HtmlReportTest, EveryTimeChartMarksTheGapAndThePause) {
  const std::string html = report(smallSurvey());
  for (const char* title :
       {">Count rate<", ">Dead time (1 − live time / real time)<", ">Height above ground<",
        ">Re-stabilised gain a1 (10 keV energy bins per MCA channel)<",
        ">40-K (pale lines: ± one standard error)<", ">Sum of the exported spectra<"}) {
    EXPECT_NE(html.find(title), std::string::npos) << title;
  }
  for (const char* axis : {"time (UTC)", "count rate (cps)", "dead time (%)", "height (m)",
                           "gain (bins/channel)", "40-K (Bq/kg)", ">channel<", ">counts<"}) {
    EXPECT_NE(html.find(axis), std::string::npos) << axis;
  }
  EXPECT_EQ(html.find(">Live time<"), std::string::npos) << "dead time reads where live time does not";
  // Six charts over time: count rate, two layers, dead time, height and gain.
  EXPECT_EQ(occurrences(html, "class=\"band\" x="), 6u);
  EXPECT_EQ(occurrences(html, "<path class=\"mark-tick\""), 6u);
  EXPECT_NE(html.find(">12:00:10<"), std::string::npos);
}

// With a calibration the sum is drawn on the energy scale, ending where its
// counts end, with the K, U and Th windows shaded and their peaks ticked.
TEST(HtmlReportTest, TheReStabilisedSumStandsOnAnEnergyAxisWithTheWindows) {
  TReportData data = smallSurvey();
  data.energyBinKeV = 10;
  data.energySpectrum.assign(300, 0);
  for (size_t i = 5; i < 290; ++i) data.energySpectrum[i] = 1e6 * std::exp(-static_cast<double>(i) / 40.0);
  const std::string html = report(data);
  const std::string spectrum = html.substr(html.find("<h2>Sum spectrum</h2>"));
  for (const char* expected :
       {">Sum of the re-stabilised spectra<", ">energy (keV)<", ">2,500<", "K (40-K) (1,370–1,570 keV)",
        "Th (208-Tl) (2,410–2,810 keV)", "1,461, 1,765, 2,615 keV"}) {
    EXPECT_NE(spectrum.find(expected), std::string::npos) << expected;
  }
  EXPECT_EQ(spectrum.find(">3,000<"), std::string::npos) << "the axis ends at the last bin with counts";
  EXPECT_EQ(occurrences(spectrum, "class=\"band\" x="), 3u);
  EXPECT_EQ(spectrum.find(">Sum of the exported spectra<"), std::string::npos);
}

TEST(HtmlReportTest, LeavesOutHeightAndGainWithoutAnyValue) {
  TReportData data = smallSurvey();
  for (TReportRow& row : data.rows) row.height = row.gain = NAN;
  const std::string html = report(data);
  EXPECT_EQ(html.find(">Height above ground<"), std::string::npos);
  EXPECT_EQ(html.find(">Re-stabilised gain"), std::string::npos);
  EXPECT_EQ(occurrences(html, "class=\"band\" x="), 4u);
}

TEST(HtmlReportTest, EscapesEveryTextFromTheData) {
  TReportData data = smallSurvey();
  data.title = "<b>&\"";
  data.files[0].name = "a<b&c\">.txt";
  data.files[0].errors = {{"bad <tag>", 1}};
  data.calibration = "cal & co";
  data.layers[0].name = "</script><i>";
  const std::string html = report(data);
  EXPECT_NE(html.find("a&lt;b&amp;c&quot;&gt;.txt"), std::string::npos);
  EXPECT_NE(html.find("&lt;b&gt;&amp;&quot;"), std::string::npos);
  EXPECT_NE(html.find("bad &lt;tag&gt;: 1"), std::string::npos);
  EXPECT_NE(html.find("cal &amp; co"), std::string::npos);
  for (const char* raw : {"a<b", "<b>&", "<tag>", "cal & co", "</script><i>"}) {
    EXPECT_EQ(html.find(raw), std::string::npos) << raw;
  }
  EXPECT_EQ(unbalancedTag(html), "");
}

// The first "nan" or "inf" standing as a word of its own (any case), with
// what surrounds it; "" when there is none.
std::string nonFiniteText(const std::string& html) {
  auto letter = [&](size_t i) {
    return i < html.size() && std::isalpha(static_cast<unsigned char>(html[i]));
  };
  for (size_t i = 0; i + 3 <= html.size(); ++i) {
    std::string word = html.substr(i, 3);
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if ((word == "nan" || word == "inf") && (i == 0 || !letter(i - 1)) && !letter(i + 3)) {
      return html.substr(i < 20 ? 0 : i - 20, 43);
    }
  }
  return "";
}

TEST(HtmlReportTest, NeverWritesNanOrInfinity) {
  TReportData data = smallSurvey();
  data.files[0].firstTime = data.files[0].lastTime = NAN;
  data.satellitesMin = data.satellitesMax = NAN;
  data.layers[1].values.assign(8, NAN);
  data.rows[2].liveTime = INFINITY;
  data.sumSpectrum[3] = NAN;
  const std::string html = report(data);
  EXPECT_EQ(nonFiniteText(html), "");
}

// What a broken line can bring: time stamps far beyond any date, values near
// the largest double, positions off the Earth. The page still draws what it
// can, says what it left out, and closes.
TEST(HtmlReportTest, AbsurdValuesAreLeftOutAndCounted) {
  TReportData data = smallSurvey();
  data.rows[1].time = 1.2e300;
  data.rows[2].countRate = -1.7e308;
  data.rows[3].countRate = 1.7e308;
  data.rows[4].latitude = 1e300;
  data.rows[5].longitude = -400;
  data.files[0].lastTime = 1.2e300;
  const std::string html = report(data);
  EXPECT_EQ(nonFiniteText(html), "");
  EXPECT_EQ(unbalancedTag(html), "");
  EXPECT_NE(html.find("2 rows have positions beyond the ranges of latitude and longitude"),
            std::string::npos);
  EXPECT_EQ(occurrences(html, "class=\"mark\""), 5u);
  EXPECT_NE(html.find("point lies outside the range this chart can draw"), std::string::npos);
  EXPECT_NE(html.find("beyond any calendar date"), std::string::npos);
}

// A survey day of 20,000 rows with a count-rate spike, two layers and a
// position on every row.
TReportData longSurvey() {
  TReportData data = smallSurvey();
  data.rows.clear();
  data.gpsTimes.clear();
  for (auto& layer : data.layers) layer.values.clear();
  for (int i = 0; i < 20000; ++i) {
    TReportRow row;
    row.time = kNoon + i * kSecond;
    row.longitude = 4.25 + (i % 400) * 2e-5;
    row.latitude = 52.1 + (i / 400) * 4e-5;
    row.height = 40 + 10 * std::sin(i / 300.0);
    row.liveTime = 0.97 + 0.02 * std::cos(i / 50.0);
    row.countRate = i == 12345 ? 5000 : 420 + 60 * std::sin(i / 700.0);
    row.gain = 1 + i * 1e-6;
    data.rows.push_back(row);
    data.layers[0].values.push_back(250 + 80 * std::sin(i / 900.0));
    data.layers[1].values.push_back(60 + 9 * std::cos(i / 800.0));
  }
  data.sumSpectrum.assign(1024, 0);
  for (size_t c = 10; c < 1024; ++c) data.sumSpectrum[c] = 1e7 * std::exp(-static_cast<double>(c) / 90);
  return data;
}

TEST(HtmlReportTest, ADayOfTwentyThousandRowsStaysUnderFiveMegabytes) {
  const std::string html = report(longSurvey());
  EXPECT_LT(html.size(), 5u * 1000 * 1000);
  EXPECT_EQ(occurrences(html, "<circle class=\"mark\""), 20000u);
  EXPECT_EQ(unbalancedTag(html), "");
}

}  // namespace
}  // namespace ostra
