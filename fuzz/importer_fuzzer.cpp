// Feeds arbitrary bytes to the data-file importer as the text of data files.
// The input is one file, or two files separated by a line holding only
// "#==NEXT FILE==#": the second is imported into the same project after the
// first, so lines of another system meet a project that already has one.
//
// Every input is imported once into an emptied project holding one set: an
// input of even length without a template and with the default settings, one
// of odd length through a template with no error limit and paused lines kept.
//
// Speed: the files go to /dev/shm (a tmpfs), the project is emptied and used
// again, and each import runs on the fuzzing thread rather than a worker
// thread of its own: starting, ending and sanitising a thread per file cost
// far more than importing a small file. Run it with -max_len=4096.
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
#include <exception>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "finding.h"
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

// A file under /dev/shm named after the process, removed when the fuzzer
// exits.
class ShmFile {
 public:
  explicit ShmFile(const char* name)
      : path_("/dev/shm/importer_fuzzer." + std::to_string(getpid()) + "." + name + ".json") {}
  ShmFile(const ShmFile&) = delete;
  ShmFile& operator=(const ShmFile&) = delete;
  ~ShmFile() { std::remove(path_.c_str()); }

  const std::string& path() const { return path_; }

  void write(std::string_view bytes) const {
    std::ofstream file(path_, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) finding("cannot write " + path_);
  }

 private:
  std::string path_;
};

// Checks every message of one importer as it arrives. The messages that may
// come are known in full from the file name, the line number and the limit,
// so each is compared whole (a pattern matcher compiled into the target would
// also add its own branches to the coverage the fuzzer chases).
class MessageCheck {
 public:
  MessageCheck(const std::string& fileName, int32_t limit)
      : fileName_(fileName),
        limit_(limit),
        abort_(std::to_string(limit) + " errors encountered in file " + fileName +
               ", further processing is aborted."),
        encrypted_("The file " + fileName + " is encrypted and will be skipped."),
        otherSystem_("The file " + fileName +
                     " contains data from a different system. Mixing data is not allowed.") {}

  void check(uint32_t lineNr, const std::string& text) {
    if (stopped_) finding("message after the file was given up: " + text);
    const std::string where =
        " on line " + std::to_string(static_cast<uint64_t>(lineNr) + 1) + " of file " + fileName_ + ".";
    if (text == "Invalid data" + where || text == "Unknown data" + where ||
        text == "Invalid timestamp" + where) {
      if (++lineErrors_ > limit_) finding("more line errors than the limit: " + text);
    } else if (text == abort_ && lineErrors_ == limit_) {
      stopped_ = true;
    } else if ((text == encrypted_ || text == otherSystem_) && lineNr == 0) {
      stopped_ = true;
    } else {
      finding("unexpected message, or one with a wrong line number, file or count (" +
              std::to_string(lineNr) + "): " + text);
    }
  }

 private:
  std::string fileName_;
  int32_t limit_;
  std::string abort_;
  std::string encrypted_;
  std::string otherSystem_;
  int32_t lineErrors_ = 0;
  bool stopped_ = false;
};

struct ImportSettings {
  const TImportTemplate* filter;
  int32_t maxLineErrorCount;
  bool skipPaused;
};

// An importer that imports on the calling thread. A worker whose completion
// has been waited for never starts its thread, so start() only takes the path
// and the import runs here, its escaping exceptions reported as the worker
// thread would report them.
class InlineImporter : public TImporterJSON {
 public:
  using TImporterJSON::TImporterJSON;

  void import(const std::string& path) {
    waitFor();
    start(path);
    run();
  }
};

void importFile(TVeltanProject& project, const std::string& path, int32_t fileNr,
                const ImportSettings& settings) {
  const std::string fileName = path.substr(path.rfind('/') + 1);
  MessageCheck messages(fileName, settings.maxLineErrorCount);
  InlineImporter importer(project);
  importer.setFileNr(fileNr);
  importer.setTemplate(settings.filter);
  importer.setMaxLineErrorCount(settings.maxLineErrorCount);
  importer.setSkipPaused(settings.skipPaused);
  importer.setOnError([&messages](TImporterGeneric&, uint32_t lineNr, const std::string& text, TErrorKind) {
    messages.check(lineNr, text);
  });
  importer.import(path);
}

// An exception raised here escapes and is a finding as well. One document
// serves every record: a fresh one allocates its pool for each text.
void requireJSON(const TRecordGeneric& record) {
  static json::ReusableDocument parsed;
  parsed.reset();
  json::Document& doc = parsed.document();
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

void importAll(const std::string& first, const std::string* second, const ImportSettings& settings) {
  static TVeltanProject project;
  project.sets().push_back(std::make_unique<TRecordSet>("Imported data.", "", nullptr, true, false, false));
  importFile(project, first, 0, settings);
  if (second != nullptr) importFile(project, *second, 1, settings);
  checkProject(project);
  // Emptied here, so that an input frees what it allocated and libFuzzer's
  // leak check has nothing to look into.
  project.clear();
}

}  // namespace
}  // namespace ostra

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ostra;
  static const ShmFile first("a");
  static const ShmFile second("b");
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find(kFileSeparator);
  first.write(input.substr(0, split));
  const bool twoFiles = split != std::string_view::npos;
  if (twoFiles) second.write(input.substr(split + kFileSeparator.size()));
  const std::string* secondPath = twoFiles ? &second.path() : nullptr;

  // The length picks the settings: importing every input both ways would
  // halve the executions, and a mutation by one byte tries the other way.
  if (size % 2 == 0) {
    importAll(first.path(), secondPath, {nullptr, 10, true});
  } else {
    importAll(first.path(), secondPath, {&surveyTemplate(), std::numeric_limits<int32_t>::max(), false});
  }
  return 0;
}
