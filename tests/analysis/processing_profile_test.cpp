/*
 * Checks how TProcessingProfile reads a JSON processing profile from text and from a file. The
 * helper `changed` makes one edit to the good profile text kGood. The helper `refusal` runs a
 * read, requires any OstraError it throws to be bad input, and returns its message. Each refusal
 * case can therefore compare the whole message the reader builds from the source name and the
 * reason. The cases cover the values read back, zero for codes the profile does not set, the
 * default height range, each refusal reason, and how a file is named when it is missing, a folder,
 * oversized or starts with a byte-order mark.
 */
#include "analysis/processing_profile.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include "gammatools/nuclide_codes.h"
#include "util/error.h"

namespace ostra {
namespace {

namespace fs = std::filesystem;

// These checks run at compile time, so a member that stops the profile being copied breaks the
// build of this file rather than a run.
static_assert(std::is_copy_constructible_v<TProcessingProfile> &&
              std::is_copy_assignable_v<TProcessingProfile>);

// The first test reads this file and expects the same values that kGood holds.
const std::string kExample = std::string(OSTRA_FIXTURES_DIR) + "/../../examples/airborne.profile.json";

// The example profile on one line, for cases that change one part of it.
const std::string kGood =
    R"({"nominal_height_m": 80, "attenuation_per_m": {"40-K": 0.009, "238-U": 0.008, "232-Th": 0.0068}, )"
    R"("aircraft_background": {"40-K": 30, "238-U": 2, "232-Th": 1, "222-Rn": 0}, )"
    R"("cosmic": "counts", "units": "ppm", "height_range_m": [40, 160]})";

// `text` with its first `from` replaced by `to`.
std::string changed(const std::string& from, const std::string& to, std::string text = kGood) {
  // Only the first match is replaced, so `from` must pick out the intended spot. For example, "80"
  // first occurs in kGood as the nominal height, since the text starts with it, so changed("80",
  // "0") edits only that value.
  const size_t at = text.find(from);
  // A pattern that is absent fails the test with the pattern printed. The text is returned
  // unchanged, so the case then also fails on its expected refusal.
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The message a refused profile throws, "" when it is read. Every refusal is bad input.
template <typename Read>
std::string refusal(Read read) {
  // Exceptions other than OstraError are not caught here, so gtest reports them as a failure of
  // the test.
  try {
    read();
  } catch (const OstraError& error) {
    // A refusal of any other kind still returns its message, so the message comparison runs as
    // well.
    EXPECT_EQ(error.kind(), TErrorKind::ekBadInput) << error.what();
    return error.what();
  }
  // An empty string means the read succeeded. No refusal case expects an empty message, so an
  // accepted profile fails that case.
  return "";
}

std::string refusalOfText(const std::string& text) {
  // Every text case uses the source name "air.json", which each expected message repeats.
  return refusal([&] { TProcessingProfile::fromText(text, "air.json"); });
}

TEST(ProcessingProfile, TheExampleFileReadsBackEveryValue) {
  const TProcessingProfile profile = TProcessingProfile::fromFile(kExample);
  EXPECT_EQ(profile.nominalHeight(), 80);
  // An exact comparison holds because 0.0090 in the file and here parse to the same double.
  EXPECT_EQ(profile.attenuation(kPotassium40), 0.0090);
  EXPECT_EQ(profile.attenuation(kUranium238), 0.0080);
  EXPECT_EQ(profile.attenuation(kThorium232), 0.0068);
  EXPECT_EQ(profile.aircraftBackground(kPotassium40), 30.0);
  EXPECT_EQ(profile.aircraftBackground(kUranium238), 2.0);
  EXPECT_EQ(profile.aircraftBackground(kThorium232), 1.0);
  EXPECT_EQ(profile.aircraftBackground(kRadon222), 0.0);
  EXPECT_EQ(profile.cosmic(), TCosmicSource::csCounts);
  EXPECT_EQ(profile.units(), TReportingUnits::ruPpm);
  EXPECT_EQ(profile.lowestHeight(), 40);
  EXPECT_EQ(profile.highestHeight(), 160);
  // Codes the profile does not set, radon's attenuation among them.
  for (int32_t code : {kRadon222, 99001, 0, 19041}) {
    EXPECT_EQ(profile.attenuation(code), 0) << code;
    // Radon's background is given (as 0), so only its attenuation counts as unset.
    if (code != kRadon222) {
      EXPECT_EQ(profile.aircraftBackground(code), 0) << code;
    }
  }
}

TEST(ProcessingProfile, EveryChoiceAndMemberOrderReads) {
  // Members come in another order with spaces around the colons and an exponent number (1e-2), and
  // the other choices of units and cosmic source are used.
  const TProcessingProfile profile = TProcessingProfile::fromText(
      R"( { "units" : "Bq/kg", "cosmic": "running", "height_range_m": [80, 80.5],
            "aircraft_background": {"222-Rn": 4.5, "232-Th": 0, "238-U": 0, "40-K": 0},
            "attenuation_per_m": {"232-Th": 0, "238-U": 0.01, "40-K": 1e-2},
            "nominal_height_m": 80 } )",
      "air.json");
  EXPECT_EQ(profile.units(), TReportingUnits::ruBqPerKg);
  EXPECT_EQ(profile.cosmic(), TCosmicSource::csRunning);
  EXPECT_EQ(profile.aircraftBackground(kRadon222), 4.5);
  EXPECT_EQ(profile.attenuation(kPotassium40), 0.01);
  EXPECT_EQ(profile.attenuation(kThorium232), 0);
  // The range may end at the nominal height.
  EXPECT_EQ(profile.lowestHeight(), 80);
  EXPECT_EQ(profile.highestHeight(), 80.5);
  // `changed` works on kGood by default, so only the cosmic source differs from the example.
  EXPECT_EQ(TProcessingProfile::fromText(changed(R"("counts")", R"("fit")"), "air.json").cosmic(),
            TCosmicSource::csFit);
}

TEST(ProcessingProfile, WithoutARangeRowsFromHalfToTwiceTheNominalHeightAreCorrected) {
  // The height is changed first, then the range member is removed together with its leading comma,
  // so the JSON stays valid. The default range is then 121 / 2 = 60.5 to 121 * 2 = 242.
  const TProcessingProfile profile = TProcessingProfile::fromText(
      changed(R"(, "height_range_m": [40, 160])", "", changed("80", "121")), "air.json");
  EXPECT_EQ(profile.nominalHeight(), 121);
  EXPECT_EQ(profile.lowestHeight(), 60.5);
  EXPECT_EQ(profile.highestHeight(), 242);
}

TEST(ProcessingProfile, RefusesAFaultyProfileNamingTheKey) {
  struct Case {
    std::string text;
    std::string what;
  };
  // Each case makes one edit. Nested keys are named by a dot path such as
  // "aircraft_background.40-k", and key names and choices are matched case for case. A key is
  // shown with its quotes and control characters escaped and is cut to 64 characters plus "...".
  // JSON faults give a 1-based line and column: "1e400" starts at column 22 after
  // `{"nominal_height_m": `, and the trailing `{}` starts at column kGood.size() + 2 after the
  // space.
  const Case cases[] = {
      // Unknown keys, at the top and inside an object.
      {changed(R"("nominal_height_m")", R"("nominal_height")"), R"(unknown key "nominal_height")"},
      {changed(R"("40-K": 30)", R"("40-k": 30)"), R"(unknown key "aircraft_background.40-k")"},
      {changed(R"("units": "ppm")", R"("units": "ppm", "comment": "")"), R"(unknown key "comment")"},
      {changed(R"("units")", R"("a\u0001\"b")"), R"(unknown key "a\u0001\"b")"},
      {changed(R"("units")", '"' + std::string(100, 'x') + '"'),
       "unknown key \"" + std::string(64, 'x') + "...\""},
      // A key given twice says two things.
      {changed(R"("units": "ppm")", R"("units": "ppm", "units": "Bq/kg")"), R"("units" is given twice)"},
      {changed(R"("222-Rn": 0)", R"("222-Rn": 0, "40-K": 30)"),
       R"("aircraft_background.40-K" is given twice)"},
      // Missing keys and elements.
      {changed(R"(, "units": "ppm")", ""), R"(it lacks "units")"},
      {changed(R"("238-U": 0.008, )", ""), R"("attenuation_per_m" lacks "238-U")"},
      {changed(R"(, "222-Rn": 0)", ""), R"("aircraft_background" lacks "222-Rn")"},
      {changed("[40, 160]", "[40]"), R"("height_range_m" must be an array of two numbers)"},
      {changed("[40, 160]", "[]"), R"("height_range_m" must be an array of two numbers)"},
      // Wrong types.
      {changed("80", R"("80")"), R"("nominal_height_m" must be a number above 0)"},
      {changed("80", "null"), R"("nominal_height_m" must be a number above 0)"},
      {changed("0.008", "true"), R"("attenuation_per_m.238-U" must be a number of at least 0)"},
      {changed(R"({"40-K": 0.009, "238-U": 0.008, "232-Th": 0.0068})", "[0.009, 0.008, 0.0068]"),
       R"("attenuation_per_m" must be an object)"},
      {changed(R"("counts")", "1"), R"("cosmic" must be "counts", "running" or "fit")"},
      {changed("[40, 160]", R"({"low": 40})"), R"("height_range_m" must be an array of two numbers)"},
      {changed("[40, 160]", R"([40, "160"])"), R"("height_range_m" must be an array of two numbers)"},
      // Values out of range.
      {changed("80", "0"), R"("nominal_height_m" must be a number above 0)"},
      {changed("80", "-80"), R"("nominal_height_m" must be a number above 0)"},
      {changed(R"("222-Rn": 0)", R"("222-Rn": -0.5)"),
       R"("aircraft_background.222-Rn" must be a number of at least 0)"},
      {changed(R"("counts")", R"("Counts")"), R"("cosmic" must be "counts", "running" or "fit")"},
      {changed(R"("ppm")", R"("PPM")"), R"("units" must be "Bq/kg" or "ppm")"},
      {changed("[40, 160]", "[40, 160, 320]"), R"("height_range_m" must be an array of two numbers)"},
      {changed("[40, 160]", "[160, 40]"), R"("height_range_m" must be [low, high] with 0 <= low < high)"},
      {changed("[40, 160]", "[80, 80]"), R"("height_range_m" must be [low, high] with 0 <= low < high)"},
      {changed("[40, 160]", "[-1, 160]"), R"("height_range_m" must be [low, high] with 0 <= low < high)"},
      {changed("[40, 160]", "[90, 160]"), R"("height_range_m" must contain "nominal_height_m")"},
      {changed("[40, 160]", "[40, 79.5]"), R"("height_range_m" must contain "nominal_height_m")"},
      // Not JSON, or not a JSON object.
      {"", "it is not JSON at line 1, column 1: the document is empty"},
      {"{\n  \"nominal_height_m\": 80,\n  \"cosmic\" \"counts\"\n}",
       "it is not JSON at line 3, column 12: missing a colon after a name of object member"},
      {kGood + " {}", "it is not JSON at line 1, column " + std::to_string(kGood.size() + 2) +
                          ": the document root must not be followed by other values"},
      {changed("80", "1e400"), "it is not JSON at line 1, column 22: number too big to be stored in double"},
      {std::string(300, '[') + std::string(300, ']'), "it is not JSON that the tool reads"},
      {"[1, 2]", "its top level must be an object"},
      {"80", "its top level must be an object"},
  };
  for (const auto& c : cases) {
    // Every refusal is prefixed with the source name and ends with a period, so each case lists
    // only its reason.
    EXPECT_EQ(refusalOfText(c.text), "The processing profile air.json is invalid: " + c.what + ".") << c.text;
  }
}

TEST(ProcessingProfile, AFileIsNamedByItsNameAndAnUnreadableOneIsRefused) {
  // The temporary folder is removed and remade, so files from an earlier run cannot change the
  // outcome.
  const fs::path dir = fs::path(::testing::TempDir()) / "processing_profile";
  fs::remove_all(dir);
  // A folder with a JSON name is refused with the same "cannot be read" message as a missing file.
  fs::create_directories(dir / "folder.json");
  const auto write = [&](const std::string& name, const std::string& text) {
    // Binary mode writes the bytes unchanged, byte-order mark included.
    std::ofstream(dir / name, std::ios::binary) << text;
    return (dir / name).string();
  };
  struct Case {
    std::string path;
    std::string message;
  };
  // The huge file is kGood followed by 1 << 20 = 1,048,576 spaces, so it is still valid JSON but
  // over 1 MiB. It is refused for its length alone. Each message names only the file's name, never
  // the temporary folder. The marked file expects an empty message, meaning it is read.
  const Case cases[] = {
      {(dir / "missing.json").string(), "The processing profile missing.json cannot be read."},
      {(dir / "folder.json").string(), "The processing profile folder.json cannot be read."},
      {write("bad.json", changed("80", "0")),
       R"(The processing profile bad.json is invalid: "nominal_height_m" must be a number above 0.)"},
      {write("huge.json", kGood + std::string(1 << 20, ' ')),
       "The processing profile huge.json is invalid: it is longer than 1 MiB."},
      // A byte-order mark, as some editors write, is no fault.
      {write("marked.json", "\xEF\xBB\xBF" + kGood), ""},
  };
  for (const auto& c : cases) {
    // The path is captured by reference, so each case reads its own file.
    EXPECT_EQ(refusal([&] { TProcessingProfile::fromFile(c.path); }), c.message) << c.path;
  }
}

}  // namespace
}  // namespace ostra
