// Feeds arbitrary bytes to the data-file importer as the text of data files.
// The input is one file, or two files separated by a line holding only
// "#==NEXT FILE==#": the second is imported into the same project after the
// first, so lines of another system meet a project that already has one.
//
// Every input is imported twice into a fresh project holding one set: once
// without a template and with the default settings, once through a template
// with no error limit and paused lines kept.
//
// The promise under test: nothing in a data file crashes or hangs the import,
// and every bad line ends as one of the importer's messages. A crash, a
// sanitizer report, an allocation beyond -malloc_limit_mb, a message of any
// other text (an exception that escaped the importer is reported with its
// own text), a line number that disagrees with its message, more line errors
// than the limit, or a message after the file was given up is a finding.
// Every record the import made must also write a JSON text that parses.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <regex>
#include <string>
#include <string_view>

#include "import/import_template.h"
#include "import/importer_json.h"
#include "model/veltan_project.h"
#include "util/json.h"

namespace ostra {
namespace {

constexpr std::string_view kFileSeparator = "\n#==NEXT FILE==#\n";

// The template of tests/fixtures/import/survey.parser: a spectrometer by
// pattern, a GPS sensor by a pattern that admits GPS_external, and quantities
// of which one is not displayed.
constexpr const char* kTemplateSensors[] = {
    R"j(Spectrometer={"classID":"Spectrometer","eID":"^SPECTRO_[0-9]{4}$","objectVersion":"1",)j"
    R"j("sensorConfig":{"Channels":1024},"sensorMeasures":[)j"
    R"j({"measureLabel":"Spectrum","measureType":"array","measureAccuracy":1,)j"
    R"j("measureUnit":"cnts","measureUnitEx":"count(s)"},)j"
    R"j({"measureLabel":"Livetime","measureAccuracy":0.001,"measureUnit":"s","measureUnitEx":"second(s)"},)j"
    R"j({"measureLabel":"Realtime","measureAccuracy":0.001,"measureUnit":"s","measureUnitEx":"second(s)",)j"
    R"j("displayData":false}]})j",
    R"j(GPS={"classID":"GPS","eID":"GPS","objectVersion":"1","sensorConfig":{},"sensorMeasures":[)j"
    R"j({"measureLabel":"Lat","measureAccuracy":1e-7,"measureUnit":"degree","measureUnitEx":"degree"},)j"
    R"j({"measureLabel":"Lon","measureAccuracy":1e-7,"measureUnit":"degree","measureUnitEx":"degree"}]})j",
    R"j(Veltan={"classID":"Veltan","eID":"STAB","sensorConfig":{},"sensorMeasures":[)j"
    R"j({"measureLabel":"K40"},{"measureLabel":"StabSpectrum","displayData":true}]})j",
    R"j(External={"classID":"External","eID":"_external$","sensorConfig":null,"sensorMeasures":[)j"
    R"j({"measureLabel":"a"},{"measureLabel":"Depth"}]})j",
};

const TImportTemplate& surveyTemplate() {
  static const TImportTemplate* const filter = [] {
    auto* t = new TImportTemplate();
    t->setSynchronizer("^SPECTRO_[0-9]{4}$");
    for (const char* line : kTemplateSensors) {
      if (!t->sensorFromString(line)) std::abort();
    }
    return t;
  }();
  return *filter;
}

[[noreturn]] void finding(const std::string& what) {
  std::fprintf(stderr, "FINDING: %s\n", what.c_str());
  std::abort();
}

std::string tempPath(const char* name) {
  return "/tmp/importer_fuzzer." + std::to_string(getpid()) + "." + name + ".json";
}

void writeFile(const std::string& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) finding("cannot write " + path);
}

// Checks every message of one importer as it arrives.
class MessageCheck {
 public:
  MessageCheck(const std::string& fileName, int32_t limit) : fileName_(fileName), limit_(limit) {}

  void check(uint32_t lineNr, const std::string& text) {
    if (stopped_) finding("message after the file was given up: " + text);
    std::smatch m;
    static const std::regex lineError(
        R"((Invalid data|Unknown data|Invalid timestamp) on line ([0-9]+) of file (.*)\.)");
    static const std::regex abort(
        R"(([0-9]+) errors encountered in file (.*), further processing is aborted\.)");
    static const std::regex stop(
        R"(The file (.*) (is encrypted and will be skipped|)"
        R"(contains data from a different system\. Mixing data is not allowed)\.)");
    if (std::regex_match(text, m, lineError)) {
      if (m[3] != fileName_ || std::stoull(m[2]) != static_cast<uint64_t>(lineNr) + 1) {
        finding("line error with a wrong number or file (" + std::to_string(lineNr) + "): " + text);
      }
      if (++lineErrors_ > limit_) finding("more line errors than the limit: " + text);
    } else if (std::regex_match(text, m, abort)) {
      if (m[2] != fileName_ || std::stol(m[1]) != limit_ || lineErrors_ != limit_) {
        finding("abort message does not match the count: " + text);
      }
      stopped_ = true;
    } else if (std::regex_match(text, m, stop)) {
      if (m[1] != fileName_ || lineNr != 0) finding("stop message with a wrong file or line: " + text);
      stopped_ = true;
    } else {
      finding("unexpected message (" + std::to_string(lineNr) + "): " + text);
    }
  }

 private:
  std::string fileName_;
  int32_t limit_;
  int32_t lineErrors_ = 0;
  bool stopped_ = false;
};

struct ImportSettings {
  const TImportTemplate* filter;
  int32_t maxLineErrorCount;
  bool skipPaused;
};

void importFile(TVeltanProject& project, const std::string& path, int32_t fileNr,
                const ImportSettings& settings) {
  const std::string fileName = path.substr(path.rfind('/') + 1);
  MessageCheck messages(fileName, settings.maxLineErrorCount);
  TImporterJSON importer(project);
  importer.setFileNr(fileNr);
  importer.setTemplate(settings.filter);
  importer.setMaxLineErrorCount(settings.maxLineErrorCount);
  importer.setSkipPaused(settings.skipPaused);
  importer.setOnError([&messages](TImporterGeneric&, uint32_t lineNr, const std::string& text) {
    messages.check(lineNr, text);
  });
  importer.start(path);
  importer.waitFor();
}

// An exception raised here escapes and is a finding as well.
void requireJSON(const TRecordGeneric& record) {
  json::Document doc;
  const std::string text = record.asJSONString();
  if (!json::parse(text, doc) || !doc.IsObject()) finding("a record writes text that is no JSON: " + text);
}

// Whatever was imported must serialise: the project-file exporter writes it,
// and the default template copies sensors through their texts.
void checkProject(TVeltanProject& project) {
  project.reIndex();
  requireJSON(project.system());
  for (const auto& sensor : project.sensors()) {
    requireJSON(*sensor);
    sensor->clone();
  }
  for (const auto& unit : project.units()) requireJSON(*unit);
  for (const auto& quantity : project.quantities()) requireJSON(*quantity);
  for (const auto& measurement : project.measurements()) requireJSON(*measurement);
}

void importAll(const std::string& first, const std::string* second,
               const ImportSettings& settings) {
  TVeltanProject project;
  project.sets().push_back(
      std::make_unique<TRecordSet>("Imported data.", "", nullptr, true, false, false));
  importFile(project, first, 0, settings);
  if (second != nullptr) importFile(project, *second, 1, settings);
  checkProject(project);
}

}  // namespace
}  // namespace ostra

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ostra;
  static const std::string firstPath = tempPath("a");
  static const std::string secondPath = tempPath("b");
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find(kFileSeparator);
  writeFile(firstPath, input.substr(0, split));
  const bool twoFiles = split != std::string_view::npos;
  if (twoFiles) writeFile(secondPath, input.substr(split + kFileSeparator.size()));
  const std::string* second = twoFiles ? &secondPath : nullptr;

  importAll(firstPath, second, {nullptr, 10, true});
  importAll(firstPath, second, {&surveyTemplate(), std::numeric_limits<int32_t>::max(), false});
  return 0;
}
