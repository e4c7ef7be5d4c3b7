#include "analysis/processing_profile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string_view>
#include <tuple>
#include <utility>

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include "gammatools/nuclide_codes.h"
#include "util/error.h"
#include "util/file_name.h"
#include "util/json.h"

namespace ostra {
namespace {

// The components a profile names, in the order of the profile's arrays: the
// attenuation takes the first kNuclides, the aircraft background all of them.
constexpr const char* kComponentKeys[] = {"40-K", "238-U", "232-Th", "222-Rn"};
constexpr int32_t kComponentCodes[] = {kPotassium40, kUranium238, kThorium232, kRadon222};
constexpr size_t kNuclides = 3;
constexpr size_t kComponents = std::size(kComponentKeys);

constexpr const char* kTopKeys[] = {
    "nominal_height_m", "attenuation_per_m", "aircraft_background", "cosmic", "units", "height_range_m"};

template <typename Enum>
struct Choice {
  const char* text;
  Enum value;
};
constexpr Choice<TCosmicSource> kCosmicSources[] = {{"counts", TCosmicSource::csCounts},
                                                    {"running", TCosmicSource::csRunning},
                                                    {"fit", TCosmicSource::csFit}};
constexpr Choice<TReportingUnits> kUnits[] = {{"Bq/kg", TReportingUnits::ruBqPerKg},
                                              {"ppm", TReportingUnits::ruPpm}};

// A profile is a few hundred bytes. A file far larger is no profile, and a
// device given by mistake (/dev/zero) must not fill the memory.
constexpr size_t kMaxFileSize = 1 << 20;

// The position of `code` in kComponentKeys among the first `count`; `count`
// when it is not there.
size_t componentOf(int32_t code, size_t count) {
  return static_cast<size_t>(std::find(kComponentCodes, kComponentCodes + count, code) - kComponentCodes);
}

std::string pathOf(const std::string& parent, std::string_view key) {
  return parent.empty() ? std::string(key) : parent + "." + std::string(key);
}

// A key path as messages show it: quoted and escaped, and cut short (at a
// character's start) when a key taken from the text is long.
std::string quoted(std::string_view path) {
  constexpr size_t kShown = 64;
  if (path.size() <= kShown) return '"' + json::escapeText(path) + '"';
  size_t end = kShown;
  while (end > 0 && (static_cast<unsigned char>(path[end]) & 0xC0) == 0x80) --end;
  return '"' + json::escapeText(path.substr(0, end)) + "...\"";
}

// Where and why `text`, which json::parse refused, is no JSON, with line and
// column (in bytes) counted from 1.
std::string whyNotJson(std::string_view text) {
  // Iterative, so that a deeply nested text does not recurse.
  rapidjson::Reader reader;
  rapidjson::BaseReaderHandler<> ignore;
  rapidjson::MemoryStream stream(text.data(), text.size());
  const rapidjson::ParseResult result = reader.Parse<rapidjson::kParseIterativeFlag>(stream, ignore);
  if (!result) {
    const std::string_view before = text.substr(0, std::min(result.Offset(), text.size()));
    const size_t line = 1 + static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
    const size_t lastBreak = before.rfind('\n');
    const size_t lineStart = lastBreak == std::string_view::npos ? 0 : lastBreak + 1;
    // The library's sentence, such as "Missing a comma or '}' after an object member.", goes on this one.
    std::string reason = rapidjson::GetParseError_En(result.Code());
    if (!reason.empty() && reason.back() == '.') reason.pop_back();
    if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    return "it is not JSON at line " + std::to_string(line) + ", column " +
           std::to_string(before.size() - lineStart + 1) + ": " + reason;
  }
  // Grammatical JSON that the tool's reader still refuses: nested too deep,
  // an array too long, a lone surrogate.
  return "it is not JSON that the tool reads";
}

// Checks the members of a parsed profile and reads them; every fault throws
// the profile's OstraError, naming the key by its path.
class ProfileReader {
 public:
  explicit ProfileReader(const std::string& name) : _name(name) {}

  [[noreturn]] void refuse(const std::string& what) const {
    throw OstraError("The processing profile " + _name + " is invalid: " + what + ".",
                     TErrorKind::ekBadInput);
  }

  // Refuses the first member of `object` whose key is not among `keys` or
  // repeats an earlier one. With at most 32 keys allowed, the walk ends by
  // the 33rd member whatever the object holds.
  void checkKeys(const json::Value& object, const std::string& path, const char* const* keys,
                 size_t count) const {
    uint32_t seen = 0;
    for (const auto& member : object.GetObject()) {
      const std::string key = json::toText(member.name);
      const size_t k = static_cast<size_t>(std::find(keys, keys + count, key) - keys);
      if (k == count) refuse("unknown key " + quoted(pathOf(path, key)));
      if (seen & (1u << k)) refuse(quoted(pathOf(path, key)) + " is given twice");
      seen |= 1u << k;
    }
  }

  const json::Value& require(const json::Value& object, const std::string& path, const char* key) const {
    const json::Value* value = json::find(object, key);
    if (value != nullptr) return *value;
    refuse((path.empty() ? std::string("it") : quoted(path)) + " lacks " + quoted(key));
  }

  // The member `key` of `parent`: an object with no keys but the first
  // `count` of `keys`.
  const json::Value& object(const json::Value& parent, const char* key, const char* const* keys,
                            size_t count) const {
    const json::Value& value = require(parent, "", key);
    if (!value.IsObject()) refuse(quoted(key) + " must be an object");
    checkKeys(value, key, keys, count);
    return value;
  }

  // A number above 0, or with `zeroAllowed` of at least 0.
  double number(const json::Value& object, const std::string& path, const char* key, bool zeroAllowed) const {
    const json::Value& value = require(object, path, key);
    if (value.IsNumber()) {
      const double number = json::toDouble(value);
      if (zeroAllowed ? number >= 0 : number > 0) return number;
    }
    refuse(quoted(pathOf(path, key)) +
           (zeroAllowed ? " must be a number of at least 0" : " must be a number above 0"));
  }

  template <typename Enum, size_t N>
  Enum choice(const json::Value& object, const char* key, const Choice<Enum> (&choices)[N]) const {
    const json::Value& value = require(object, "", key);
    if (value.IsString()) {
      const std::string text = json::toText(value);
      for (const auto& choice : choices) {
        if (text == choice.text) return choice.value;
      }
    }
    std::string allowed;
    for (size_t i = 0; i < N; ++i) {
      allowed += (i == 0 ? "\"" : i + 1 < N ? ", \"" : " or \"") + std::string(choices[i].text) + '"';
    }
    refuse(quoted(key) + " must be " + allowed);
  }

  // The two ends of "height_range_m": 0 <= low < high, and `nominal` between them.
  std::pair<double, double> heightRange(const json::Value& range, double nominal) const {
    if (!range.IsArray() || range.Size() != 2 || !range[0].IsNumber() || !range[1].IsNumber()) {
      refuse("\"height_range_m\" must be an array of two numbers");
    }
    const double low = json::toDouble(range[0]);
    const double high = json::toDouble(range[1]);
    if (!(low >= 0 && low < high)) refuse("\"height_range_m\" must be [low, high] with 0 <= low < high");
    if (!(low <= nominal && nominal <= high)) refuse("\"height_range_m\" must contain \"nominal_height_m\"");
    return {low, high};
  }

 private:
  const std::string& _name;
};

// The whole file into `text`, or false when it cannot be opened or read.
// Reading stops once the text is longer than kMaxFileSize.
bool readFile(const std::string& path, std::string& text) {
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  const std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "rb"));
  if (!file) return false;
  char buffer[4096];
  size_t got = 0;
  while (text.size() <= kMaxFileSize && (got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    text.append(buffer, got);
  }
  return !std::ferror(file.get());
}

}  // namespace

TProcessingProfile TProcessingProfile::fromText(const std::string& text, const std::string& name) {
  const ProfileReader reader(name);
  json::Document doc;
  if (!json::parse(text, doc)) reader.refuse(whyNotJson(text));
  if (!doc.IsObject()) reader.refuse("its top level must be an object");
  reader.checkKeys(doc, "", kTopKeys, std::size(kTopKeys));

  TProcessingProfile profile;
  profile._nominalHeight = reader.number(doc, "", "nominal_height_m", false);
  const json::Value& attenuation = reader.object(doc, "attenuation_per_m", kComponentKeys, kNuclides);
  for (size_t i = 0; i < kNuclides; ++i) {
    profile._attenuation[i] = reader.number(attenuation, "attenuation_per_m", kComponentKeys[i], true);
  }
  const json::Value& background = reader.object(doc, "aircraft_background", kComponentKeys, kComponents);
  for (size_t i = 0; i < kComponents; ++i) {
    profile._aircraftBackground[i] =
        reader.number(background, "aircraft_background", kComponentKeys[i], true);
  }
  profile._cosmic = reader.choice(doc, "cosmic", kCosmicSources);
  profile._units = reader.choice(doc, "units", kUnits);
  if (const json::Value* range = json::find(doc, "height_range_m")) {
    std::tie(profile._lowestHeight, profile._highestHeight) =
        reader.heightRange(*range, profile._nominalHeight);
  } else {
    profile._lowestHeight = profile._nominalHeight / 2;
    profile._highestHeight = profile._nominalHeight * 2;
  }
  return profile;
}

TProcessingProfile TProcessingProfile::fromFile(const std::string& path) {
  const std::string name = fileNamePart(path);
  std::string text;
  if (!readFile(path, text)) {
    throw OstraError("The processing profile " + name + " cannot be read.", TErrorKind::ekBadInput);
  }
  if (text.size() > kMaxFileSize) ProfileReader(name).refuse("it is longer than 1 MiB");
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (std::string_view(text).substr(0, kByteOrderMark.size()) == kByteOrderMark)
    text.erase(0, kByteOrderMark.size());
  return fromText(text, name);
}

double TProcessingProfile::attenuation(int32_t code) const {
  const size_t i = componentOf(code, kNuclides);
  return i < kNuclides ? _attenuation[i] : 0;
}

double TProcessingProfile::aircraftBackground(int32_t code) const {
  const size_t i = componentOf(code, kComponents);
  return i < kComponents ? _aircraftBackground[i] : 0;
}

}  // namespace ostra
