/*
 * Turns the generator's command-line arguments into SurveyOptions and supplies the usage text.
 * parseSurveyCommandLine walks the arguments once. Flags are set directly, and the value after
 * each value-taking option is read through readNumber, readGainStep or readMemberOrder. The first
 * unknown option, missing value or unreadable value ends the walk with its message in
 * ParsedCommandLine::error. Only after the whole list is read does checked test ranges and
 * combinations, and placeId then inserts the id into the member order.
 */
#include "survey_gen/survey_options.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace ostra {
namespace {

constexpr int32_t kMaxSpectra = 10'000'000;
constexpr int32_t kMaxFiles = 999;
constexpr double kMinDetector = 0.05;
constexpr double kMaxDetector = 10.0;
constexpr double kMaxBroadening = 4.0;
constexpr double kMaxGainStepPercent = 50.0;

// Accepts the text only when from_chars consumes all of it. "12x" fails on the leftover "x", ""
// fails with an error code, and "+5" fails because from_chars takes no plus sign. "-1" fails for
// the unsigned seed but is read for a signed or floating type.
template <typename Number>
bool readNumber(const std::string& text, Number& value) {
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  return result.ec == std::errc() && result.ptr == end;
}

// "S:P": the survey's spectrum the step starts at and the change in percent.
bool readGainStep(const std::string& text, std::optional<GainStep>& step) {
  // Splits at the first colon: "1800:-3" gives fromSpectrum 1800 and percent -3. Without a colon,
  // or with either side unreadable, `step` keeps its previous value and false is returned.
  const size_t colon = text.find(':');
  GainStep read;
  if (colon == std::string::npos || !readNumber(text.substr(0, colon), read.fromSpectrum) ||
      !readNumber(text.substr(colon + 1), read.percent)) {
    return false;
  }
  step = read;
  return true;
}

// Returns the message of the first rule that fails, or an empty string when every rule holds. The
// caller takes an empty string to mean the options are accepted.
std::string checked(const SurveyOptions& o) {
  if (o.spectra < 1 || o.spectra > kMaxSpectra) return "--spectra must lie between 1 and 10000000.";
  if (o.channels != 512 && o.channels != 1024) return "--channels must be 512 or 1024.";
  if (o.files < 1 || o.files > kMaxFiles) return "--files must lie between 1 and 999.";
  // Tested after both ranges hold, so a too-large --files is reported by its own range message
  // first.
  if (o.files > o.spectra) return "--files must not exceed --spectra.";
  if (o.outputDir.empty()) return "--output needs a folder.";
  // Written so that NaN fails too.
  if (!(o.detector >= kMinDetector && o.detector <= kMaxDetector)) {
    return "--detector must lie between 0.05 and 10.";
  }
  // The negated form also rejects NaN, which from_chars can read from "nan".
  if (!(o.peakBroadening >= 1.0 && o.peakBroadening <= kMaxBroadening)) {
    return "--broaden must lie between 1 and 4.";
  }
  // Counted from 0 over all files, so with 600 spectra a step may start at 0 through 599.
  if (o.gainStep && (o.gainStep->fromSpectrum < 0 || o.gainStep->fromSpectrum >= o.spectra)) {
    return "--gain-step must start at a spectrum of the survey, from 0 to one less than --spectra.";
  }
  // Both -50 and 50 are accepted, and NaN fails through the negation.
  if (o.gainStep && !(std::abs(o.gainStep->percent) <= kMaxGainStepPercent)) {
    return "--gain-step must change the gain by -50 to 50 percent.";
  }
  const auto& order = o.layout.order;
  // The id member may appear in the order only when --ids asks for ids to be written.
  if (!o.layout.ids && std::find(order.begin(), order.end(), LineLayout::Member::kId) != order.end()) {
    return "--member-order names id, which only --ids writes.";
  }
  return "";
}

// With --ids and an order that does not place the id, it follows the eID.
void placeId(LineLayout& layout) {
  // The id goes just after kEId: the default order eID,v,vT becomes eID,id,v,vT. Nothing changes
  // without --ids or when the order already places the id.
  auto& order = layout.order;
  if (!layout.ids || std::find(order.begin(), order.end(), LineLayout::Member::kId) != order.end()) return;
  order.insert(std::find(order.begin(), order.end(), LineLayout::Member::kEId) + 1, LineLayout::Member::kId);
}

}  // namespace

// Options start at the SurveyOptions defaults. A repeated value option overwrites the earlier
// value, and a flag can only be switched on.
ParsedCommandLine parseSurveyCommandLine(const std::vector<std::string>& args) {
  ParsedCommandLine parsed;
  SurveyOptions& o = parsed.options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Help returns at once, so later arguments are never read, checked never runs and error stays
    // empty.
    if (arg == "-h" || arg == "--help") {
      parsed.help = true;
      return parsed;
    }
    if (arg == "--depth") {
      o.depthSensor = true;
      continue;
    }
    if (arg == "--radon") {
      o.radon = true;
      continue;
    }
    if (arg == "--airborne") {
      o.airborne = true;
      continue;
    }
    if (arg == "--ids") {
      o.layout.ids = true;
      continue;
    }
    if (arg == "--spaces") {
      o.layout.spaces = true;
      continue;
    }
    if (arg == "--duplicate") {
      o.duplicateFirstFile = true;
      continue;
    }
    // Only these options consume the next argument; any other argument not matched above is
    // unknown.
    const bool takesValue = arg == "--spectra" || arg == "--channels" || arg == "--files" ||
                            arg == "--seed" || arg == "-o" || arg == "--output" || arg == "--template" ||
                            arg == "--detector" || arg == "--member-order" || arg == "--broaden" ||
                            arg == "--gain-step";
    if (!takesValue) {
      parsed.error = "Unknown option " + arg + ".";
      return parsed;
    }
    if (i + 1 == args.size()) {
      parsed.error = arg + " needs a value.";
      return parsed;
    }
    // The next argument is always taken as the value, even when it looks like an option: "-o
    // --depth" makes the output folder "--depth".
    const std::string& value = args[++i];
    bool ok = true;
    // `ok` changes only for the numeric option matching `arg`, so string options such as --output
    // always leave it true.
    if (arg == "--spectra") ok = readNumber(value, o.spectra);
    if (arg == "--channels") ok = readNumber(value, o.channels);
    if (arg == "--files") ok = readNumber(value, o.files);
    if (arg == "--seed") ok = readNumber(value, o.seed);
    if (arg == "--detector") ok = readNumber(value, o.detector);
    if (arg == "--broaden") ok = readNumber(value, o.peakBroadening);
    if (arg == "-o" || arg == "--output") o.outputDir = value;
    if (arg == "--template") o.templateFile = value;
    if (arg == "--member-order" && !readMemberOrder(value, o.layout.order)) {
      parsed.error =
          "--member-order needs eID, v and vT, and may add id, each once and separated by commas, not " +
          value + ".";
      return parsed;
    }
    if (arg == "--gain-step" && !readGainStep(value, o.gainStep)) {
      parsed.error =
          "--gain-step needs S:P, the survey's spectrum the step starts at (from 0) and the change "
          "of the gain in percent, as in 1800:5 or 1800:-3, not " +
          value + ".";
      return parsed;
    }
    if (!ok) {
      parsed.error = "Invalid number " + value + " for " + arg + ".";
      return parsed;
    }
  }
  // Cross checks such as --files against --spectra run only here, after the whole list, so the
  // order of the options does not matter.
  parsed.error = checked(o);
  // Runs after checked, so the check sees the member order exactly as the user gave it.
  placeId(o.layout);
  return parsed;
}

// The defaults in parentheses repeat the initialisers of SurveyOptions, so a changed default must
// be changed in both places.
std::string surveyUsage() {
  return "Writes a synthetic survey of the Ostra acquisition system: data files of a\n"
         "gamma-ray spectrometer, an external GPS receiver and optionally a depth sensor\n"
         "along a lawnmower track, with pause markers and the enciphered calibration.\n"
         "\n"
         "Usage: ostra_survey_gen [options]\n"
         "\n"
         "  --spectra N        number of spectra in all files, one per second (600)\n"
         "  --channels N       channels per spectrum, 512 or 1024 (1024)\n"
         "  --files N          number of data files the survey is split into (1)\n"
         "  --seed N           seed of the pseudo-random numbers (1); a seed always\n"
         "                     gives the same files\n"
         "  -o, --output DIR   output folder, created when missing (survey)\n"
         "  --depth            add a depth sensor of one reading per second\n"
         "  --template FILE    also write a parsing template for the survey's sensors\n"
         "  --radon            add radon in the air (2 to 30 Bq/m^3, varying along the\n"
         "                     track and in time) and its standard spectrum\n"
         "  --detector F       response of the detector relative to a 3x3 inch\n"
         "                     crystal, 0.05 to 10 (1)\n"
         "  --airborne         fly the survey at 40 to 150 m above the ground (80 m\n"
         "                     nominal): ground radiation attenuated with height, the\n"
         "                     aircraft's background, a Cosmics count per spectrum\n"
         "  --member-order L   order of the members of measurement lines and markers,\n"
         "                     a list of eID, v, vT and, with --ids, id (eID,v,vT)\n"
         "  --ids              give each spectrum line an \"id\", its number in its\n"
         "                     file from 0; placed after eID unless the order says\n"
         "  --spaces           write a space after every ':' and ',' of measurement\n"
         "                     lines and markers\n"
         "  --broaden F        draw the spectra with photopeaks F times as wide as the\n"
         "                     calibration's resolution, 1 to 4 (1): a detector gone bad\n"
         "  --gain-step S:P    from spectrum S of the survey on (from 0, over all files)\n"
         "                     the gain changes by P percent, -50 to 50 (none)\n"
         "  --duplicate        also write a copy of the first file, \"survey_001 (1).json\"\n"
         "  -h, --help         print this text\n"
         "\n"
         "Writes DIR/survey_001.json ... and DIR/true_gain.csv, the true gain a1 of\n"
         "every spectrum (timestamp_ms,a1; 10 keV bins per channel of a 512-channel\n"
         "spectrum, the scale of the calibration); with --radon also DIR/true_radon.csv,\n"
         "the radon every spectrum was drawn with (timestamp_ms,radon; Bq/m^3); with\n"
         "--airborne also DIR/true_ground.csv, the height, the ground's K40, U238 and\n"
         "Th232 (Bq/kg), the cosmic component and the radon of every spectrum.\n";
}

}  // namespace ostra
