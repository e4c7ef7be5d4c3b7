// Runs the whole program on arbitrary bytes: import, synchronisation and the
// export to every output format.
//
// Input layout: the text of the parsing template, then for each data file a
// line holding only "#==NEXT FILE==#" followed by the file's text:
//
//   <template text>\n#==NEXT FILE==#\n<data file 1>\n#==NEXT FILE==#\n<data file 2>...
//
// An empty template text runs without -t, so the template is derived from the
// first data file. The texts are written into a fresh folder under /dev/shm
// (template.parser, data_1.json, data_2.json, ...), the front end runs with
// the data files, -t template.parser, -q and -o out.csv out.gpx out.dvp
// out.gsf out.geojson out.html in that folder, and the folder is removed
// afterwards.
//
// The promise under test: a run ends with the exit status 0 or 1, whatever
// the files hold. A crash, a sanitizer report, an escaped exception, an
// allocation beyond -malloc_limit_mb or another status is a finding; so is,
// after a run that succeeded, a project file (.dvp) or GeoJSON file that is
// no JSON text (a NaN or an infinity included), a report that is not a closed
// page or a GSF file that does not read back. A run that never ends is a
// timeout finding (-timeout).

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/front_end.h"
#include "finding.h"
#include "gammatools/gsf.h"
#include "gammatools/memory_stream.h"
#include "util/json.h"

namespace ostra {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFileSeparator = "\n#==NEXT FILE==#\n";

// A folder made for one input and removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/dev/shm/whole_run_fuzzer.XXXXXX";
    if (mkdtemp(pattern) == nullptr) finding("cannot make a folder under /dev/shm");
    path_ = pattern;
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code error;
    fs::remove_all(path_, error);
  }

  std::string file(const std::string& name) const { return path_ + "/" + name; }

  std::string write(const std::string& name, std::string_view bytes) const {
    const std::string path = file(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) finding("cannot write " + path);
    return path;
  }

 private:
  std::string path_;
};

std::vector<std::string_view> split(std::string_view input) {
  std::vector<std::string_view> parts;
  for (size_t at = input.find(kFileSeparator); at != std::string_view::npos; at = input.find(kFileSeparator)) {
    parts.push_back(input.substr(0, at));
    input.remove_prefix(at + kFileSeparator.size());
  }
  parts.push_back(input);
  return parts;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The outputs of a run that succeeded must read: errors raised here escape.
void checkOutputs(const TempFolder& folder) {
  std::error_code error;
  for (const char* name : {"out.dvp", "out.geojson"}) {
    if (!fs::exists(folder.file(name), error)) continue;
    json::Document doc;
    if (!json::parse(readFile(folder.file(name)), doc)) finding(std::string(name) + " is no JSON text");
  }
  if (fs::exists(folder.file("out.html"), error)) {
    const std::string page = readFile(folder.file("out.html"));
    constexpr std::string_view kEnd = "</body></html>\n";
    if (page.size() < kEnd.size() || page.compare(page.size() - kEnd.size(), kEnd.size(), kEnd) != 0) {
      finding("out.html is not a closed page");
    }
  }
  if (fs::exists(folder.file("out.gsf"), error)) {
    const std::string bytes = readFile(folder.file("out.gsf"));
    TMemoryStream stream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    TGSF gsf;
    gsf.serializeFromStream(stream);
  }
}

}  // namespace
}  // namespace ostra

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ostra;
  const std::vector<std::string_view> parts = split({reinterpret_cast<const char*>(data), size});
  const TempFolder folder;
  std::vector<std::string> arguments;
  for (size_t i = 1; i < parts.size(); ++i) {
    arguments.push_back(folder.write("data_" + std::to_string(i) + ".json", parts[i]));
  }
  if (!parts[0].empty()) {
    arguments.push_back("-t");
    arguments.push_back(folder.write("template.parser", parts[0]));
  }
  arguments.push_back("-q");
  arguments.push_back("-o");
  for (const char* output : {"out.csv", "out.gpx", "out.dvp", "out.gsf", "out.geojson", "out.html"}) arguments.push_back(folder.file(output));

  std::ostringstream console;
  const int status = TFrontEnd(console).run(arguments);
  if (status != 0 && status != 1) finding("exit status " + std::to_string(status) + ": " + console.str());
  if (status == 0) checkOutputs(folder);
  return 0;
}
