/*
 * Exercises parseSurveyCommandLine, which turns an argument list into a ParsedCommandLine holding
 * the options, a help flag and an error string, and serialPattern, which turns a sensor eID into a
 * match pattern. An empty error means the arguments were accepted, so option values are checked
 * only after asserting that. The accepted cases cover every option, the range edges and the
 * member-order layouts. The refused cases cover malformed numbers, out-of-range values, missing
 * operands and unknown words. Defaults come from an empty argument list, and surveyUsage is
 * checked to name the options.
 */
#include "survey_gen/survey_options.h"

#include <gtest/gtest.h>

#include "survey_gen/sensor_description.h"

namespace ostra {
namespace {

TEST(SurveyOptions, ReadsEveryOption) {
  // The seed is the largest 64-bit unsigned value, so seed parsing must take the full unsigned
  // range without overflow; --depth, --radon and --duplicate take no operand.
  const ParsedCommandLine p =
      parseSurveyCommandLine({"--spectra",  "20000",   "--channels",  "512",
                              "--files",    "4",       "--seed",      "18446744073709551615",
                              "-o",         "out",     "--depth",     "--template",
                              "t.parser",   "--radon", "--detector",  "2.5",
                              "--broaden",  "2.5",     "--gain-step", "1800:-3.5",
                              "--duplicate"});
  ASSERT_EQ(p.error, "");
  EXPECT_FALSE(p.help);
  EXPECT_EQ(p.options.spectra, 20000);
  EXPECT_EQ(p.options.channels, 512);
  EXPECT_EQ(p.options.files, 4);
  // The ULL suffix keeps the comparison in unsigned long long.
  EXPECT_EQ(p.options.seed, 18446744073709551615ULL);
  EXPECT_EQ(p.options.outputDir, "out");
  EXPECT_TRUE(p.options.depthSensor);
  EXPECT_EQ(p.options.templateFile, "t.parser");
  EXPECT_TRUE(p.options.radon);
  EXPECT_EQ(p.options.detector, 2.5);
  EXPECT_EQ(p.options.peakBroadening, 2.5);
  ASSERT_TRUE(p.options.gainStep.has_value());
  EXPECT_EQ(p.options.gainStep->fromSpectrum, 1800);
  EXPECT_EQ(p.options.gainStep->percent, -3.5);
  EXPECT_TRUE(p.options.duplicateFirstFile);
  // --output is accepted as the long form of -o, and --airborne is a bare flag.
  EXPECT_EQ(parseSurveyCommandLine({"--output", "x"}).options.outputDir, "x");
  EXPECT_TRUE(parseSurveyCommandLine({"--airborne"}).options.airborne);
  using Member = LineLayout::Member;
  // Each row pairs an argument list with the member order and the ids and spaces flags it should
  // produce.
  const struct {
    std::vector<std::string> args;
    std::vector<Member> order;
    bool ids;
    bool spaces;
  } layouts[] = {
      {{"--member-order", "eID,vT,v"}, {Member::kEId, Member::kVT, Member::kV}, false, false},
      // The id follows the eID unless the order places it.
      {{"--ids"}, {Member::kEId, Member::kId, Member::kV, Member::kVT}, true, false},
      {{"--member-order", "v,vT,eID", "--ids"},
       {Member::kV, Member::kVT, Member::kEId, Member::kId},
       true,
       false},
      {{"--member-order", "id,vT,v,eID", "--ids", "--spaces"},
       {Member::kId, Member::kVT, Member::kV, Member::kEId},
       true,
       true},
      {{"--spaces"}, {Member::kEId, Member::kV, Member::kVT}, false, true},
  };
  // Each list is parsed on its own, so any layout setting it does not name keeps its default;
  // args[0] labels a failing row.
  for (const auto& layout : layouts) {
    const ParsedCommandLine parsed = parseSurveyCommandLine(layout.args);
    ASSERT_EQ(parsed.error, "") << layout.args[0];
    EXPECT_EQ(parsed.options.layout.order, layout.order) << layout.args[0];
    EXPECT_EQ(parsed.options.layout.ids, layout.ids) << layout.args[0];
    EXPECT_EQ(parsed.options.layout.spaces, layout.spaces) << layout.args[0];
  }
  // The edges of the ranges are admitted; a step may start at the first or the last spectrum.
  const std::vector<std::vector<std::string>> edges = {{"--detector", "0.05"},
                                                       {"--detector", "10"},
                                                       {"--broaden", "1"},
                                                       {"--broaden", "4"},
                                                       {"--gain-step", "0:-50"},
                                                       {"--gain-step", "599:50"},
                                                       {"--spectra", "5", "--gain-step", "4:1"}};
  // With the default 600 spectra, 599 is the last spectrum index; with --spectra 5 the last index
  // is 4, so both steps start on the final spectrum.
  for (const auto& args : edges)
    EXPECT_EQ(parseSurveyCommandLine(args).error, "") << args[0] << " " << args[1];
}

TEST(SurveyOptions, DefaultsAndHelp) {
  const ParsedCommandLine p = parseSurveyCommandLine({});
  EXPECT_EQ(p.error, "");
  EXPECT_EQ(p.options.channels, 1024);
  EXPECT_FALSE(p.options.depthSensor);
  EXPECT_FALSE(p.options.radon);
  EXPECT_EQ(p.options.detector, 1.0);
  EXPECT_EQ(p.options.peakBroadening, 1.0);
  EXPECT_FALSE(p.options.gainStep.has_value());
  EXPECT_FALSE(p.options.duplicateFirstFile);
  EXPECT_FALSE(p.options.airborne);
  // Giving the default order eID,v,vT explicitly still counts as default, so isDefault looks at
  // the resulting layout rather than at whether the option was given.
  EXPECT_TRUE(p.options.layout.isDefault());
  EXPECT_TRUE(parseSurveyCommandLine({"--member-order", "eID,v,vT"}).options.layout.isDefault());
  // Arguments are read in order: an error before --help stops the reading.
  EXPECT_NE(parseSurveyCommandLine({"--spectra", "x", "--help"}).error, "");
  // Here --help is read before the bad value, so the help flag is set and the bad value is never
  // reached.
  EXPECT_TRUE(parseSurveyCommandLine({"--help", "--spectra", "x"}).help);
  EXPECT_NE(surveyUsage().find("--channels"), std::string::npos);
  // The usage text must also mention the layout, broadening, gain-step, duplicate and airborne
  // options.
  for (const char* option : {"--member-order", "--broaden", "--gain-step", "--duplicate", "--airborne"}) {
    EXPECT_NE(surveyUsage().find(option), std::string::npos) << option;
  }
}

TEST(SurveyOptions, RefusesBadCommandLines) {
  // The files count is checked against spectra as well as alone: 5 files for 4 spectra and 1000
  // files for 5000 spectra are both refused. A member order must name eID, v and vT exactly once,
  // case-sensitive, comma-separated with no spaces or trailing comma, and may place id only when
  // --ids is given. A bare word or an operand after --airborne is an error.
  const std::vector<std::vector<std::string>> bad = {
      {"--spectra", "0"},
      {"--spectra", "12a"},
      {"--spectra", "-5"},
      {"--channels", "256"},
      {"--files", "0"},
      {"--files", "1000", "--spectra", "5000"},
      {"--files", "5", "--spectra", "4"},
      {"--seed", "-1"},
      {"--seed"},
      {"-o", ""},
      {"--frobnicate"},
      {"survey"},
      {"--detector", "0.04"},
      {"--detector", "10.5"},
      {"--detector", "nan"},
      {"--detector", "1,5"},
      {"--detector"},
      {"--member-order", "eID,v"},
      {"--member-order", "eID,v,vT,v"},
      {"--member-order", "eID,v,VT"},
      {"--member-order", "eID,v,vT,"},
      {"--member-order", ""},
      {"--member-order", "eID,id,v,vT"},
      {"--member-order", "eID, v, vT"},
      {"--member-order"},
      {"--broaden", "0.99"},
      {"--broaden", "4.01"},
      {"--broaden", "nan"},
      {"--broaden", "2x"},
      {"--broaden"},
      // The step must start within the survey (600 spectra by default) and change the gain by at most half.
      {"--gain-step", "600:5"},
      {"--gain-step", "-1:5"},
      {"--spectra", "5", "--gain-step", "5:1"},
      {"--gain-step", "5:50.5"},
      {"--gain-step", "5:-51"},
      {"--gain-step", "5:nan"},
      {"--gain-step", "5"},
      {"--gain-step", "5:"},
      {"--gain-step", ":5"},
      {"--gain-step", "5:3:1"},
      {"--gain-step", "5.5:3"},
      {"--gain-step", "5;3"},
      {"--gain-step"},
      {"--airborne", "1"}};
  for (const auto& args : bad) {
    // The second argument is added to the label only when the list has one.
    EXPECT_NE(parseSurveyCommandLine(args).error, "") << args[0] << " " << (args.size() > 1 ? args[1] : "");
  }
}

// An eID made of a prefix, an underscore and exactly four digits becomes an anchored pattern with
// the digits replaced by [0-9]{4}. Five digits, a hyphen in the prefix or no underscore leaves the
// eID unchanged, while an empty prefix still converts.
TEST(SensorDescription, SerialNumbersBecomePatterns) {
  const std::vector<std::pair<std::string, std::string>> cases = {{"SPECTRO_2716", "^SPECTRO_[0-9]{4}$"},
                                                                  {"DEPTH_0815", "^DEPTH_[0-9]{4}$"},
                                                                  {"GPS_external", "GPS_external"},
                                                                  {"SPECTRO_27160", "SPECTRO_27160"},
                                                                  {"GAMMA-X_2716", "GAMMA-X_2716"},
                                                                  {"_1234", "^_[0-9]{4}$"},
                                                                  {"1234", "1234"}};
  for (const auto& [eId, pattern] : cases) EXPECT_EQ(serialPattern(eId), pattern) << eId;
}

}  // namespace
}  // namespace ostra
