#include "survey_gen/survey_options.h"

#include <gtest/gtest.h>

#include "survey_gen/sensor_description.h"

namespace ostra {
namespace {

TEST(SurveyOptions, ReadsEveryOption) {
  const ParsedCommandLine p = parseSurveyCommandLine({"--spectra", "20000", "--channels", "512", "--files",
                                                      "4", "--seed", "18446744073709551615", "-o", "out",
                                                      "--depth", "--template", "t.parser", "--radon",
                                                      "--detector", "2.5"});
  ASSERT_EQ(p.error, "");
  EXPECT_FALSE(p.help);
  EXPECT_EQ(p.options.spectra, 20000);
  EXPECT_EQ(p.options.channels, 512);
  EXPECT_EQ(p.options.files, 4);
  EXPECT_EQ(p.options.seed, 18446744073709551615ULL);
  EXPECT_EQ(p.options.outputDir, "out");
  EXPECT_TRUE(p.options.depthSensor);
  EXPECT_EQ(p.options.templateFile, "t.parser");
  EXPECT_TRUE(p.options.radon);
  EXPECT_EQ(p.options.detector, 2.5);
  EXPECT_EQ(parseSurveyCommandLine({"--output", "x"}).options.outputDir, "x");
  for (const char* edge : {"0.05", "10"}) {
    EXPECT_EQ(parseSurveyCommandLine({"--detector", edge}).error, "") << edge;
  }
}

TEST(SurveyOptions, DefaultsAndHelp) {
  const ParsedCommandLine p = parseSurveyCommandLine({});
  EXPECT_EQ(p.error, "");
  EXPECT_EQ(p.options.channels, 1024);
  EXPECT_FALSE(p.options.depthSensor);
  EXPECT_FALSE(p.options.radon);
  EXPECT_EQ(p.options.detector, 1.0);
  // Arguments are read in order: an error before --help stops the reading.
  EXPECT_NE(parseSurveyCommandLine({"--spectra", "x", "--help"}).error, "");
  EXPECT_TRUE(parseSurveyCommandLine({"--help", "--spectra", "x"}).help);
  EXPECT_NE(surveyUsage().find("--channels"), std::string::npos);
}

TEST(SurveyOptions, RefusesBadCommandLines) {
  const std::vector<std::vector<std::string>> bad = {
      {"--spectra", "0"},        {"--spectra", "12a"},     {"--spectra", "-5"},
      {"--channels", "256"},     {"--files", "0"},         {"--files", "1000", "--spectra", "5000"},
      {"--files", "5", "--spectra", "4"}, {"--seed", "-1"}, {"--seed"},
      {"-o", ""},                {"--frobnicate"},         {"survey"},
      {"--detector", "0.04"},    {"--detector", "10.5"},   {"--detector", "nan"},
      {"--detector", "1,5"},     {"--detector"}};
  for (const auto& args : bad) {
    EXPECT_NE(parseSurveyCommandLine(args).error, "") << args[0] << " " << (args.size() > 1 ? args[1] : "");
  }
}

TEST(SensorDescription, SerialNumbersBecomePatterns) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SPECTRO_2716", "^SPECTRO_[0-9]{4}$"}, {"DEPTH_0815", "^DEPTH_[0-9]{4}$"},
      {"GPS_external", "GPS_external"},       {"SPECTRO_27160", "SPECTRO_27160"},
      {"GAMMA-X_2716", "GAMMA-X_2716"},      {"_1234", "^_[0-9]{4}$"},
      {"1234", "1234"}};
  for (const auto& [eId, pattern] : cases) EXPECT_EQ(serialPattern(eId), pattern) << eId;
}

}  // namespace
}  // namespace ostra
