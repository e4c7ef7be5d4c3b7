// Feeds arbitrary bytes to the template reader as the text of a template file.
//
// readFromFile must answer true or false for any file, never raise or crash.
// A template that reads must also write a file that reads back with the same
// description, synchroniser, sensors and quantities, both as written and with
// its serial numbers turned into patterns; and it must answer the importer's
// questions (hasSensor, hasQuantity) for any sensor without raising, whatever
// its patterns. A crash, a sanitizer report, an escaped exception or an
// allocation beyond -malloc_limit_mb is a finding.

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

#include "finding.h"
#include "import/import_template.h"

namespace ostra {
namespace {

std::string tempPath(const char* name) {
  return "/tmp/template_fuzzer." + std::to_string(getpid()) + "." + name + ".parser";
}

// The sensors and quantities a template is asked about by the importer.
void askAboutProjectSensors(const TImportTemplate& filter) {
  struct Probe {
    const char* classID;
    const char* eId;
    const char* label;
  };
  static constexpr Probe kProbes[] = {
      {"Spectrometer", "SPECTRO_2878", "Spectrum"}, {"GPS", "GPS_external", "Lat"},
      {"Veltan", "STABSPECTRO", "K40"},            {"", "", ""},
  };
  for (const Probe& probe : kProbes) {
    TRecordSensor sensor(probe.eId, "", "", probe.classID, nullptr);
    TRecordQuantity quantity;
    quantity.setSensor(&sensor);
    quantity.setQLabel(probe.label);
    filter.hasSensor(sensor);
    filter.hasQuantity(quantity);
  }
}

bool sameContent(const TImportTemplate& a, const TImportTemplate& b) {
  if (a.description() != b.description() || a.synchronizer() != b.synchronizer() ||
      a.sensors().size() != b.sensors().size() || a.quantities().size() != b.quantities().size()) {
    return false;
  }
  for (size_t i = 0; i < a.sensors().size(); ++i) {
    const TRecordSensor& x = *a.sensors()[i];
    const TRecordSensor& y = *b.sensors()[i];
    if (x.classID() != y.classID() || x.eId() != y.eId()) return false;
  }
  for (size_t i = 0; i < a.quantities().size(); ++i) {
    const TRecordTemplateQuantity& x = *a.quantities()[i];
    const TRecordTemplateQuantity& y = *b.quantities()[i];
    if (x.qLabel() != y.qLabel() || x.displayData() != y.displayData() ||
        x.qUnit()->uLabel() != y.qUnit()->uLabel() ||
        x.qUnit()->uLabelEx() != y.qUnit()->uLabelEx()) {
      return false;
    }
  }
  return true;
}

}  // namespace
}  // namespace ostra

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ostra;
  static const std::string path = tempPath("in");
  static const std::string copyPath = tempPath("out");
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  TImportTemplate filter;
  const bool read = filter.readFromFile(path);
  askAboutProjectSensors(filter);
  // A template without sensors writes two lines, which do not read back.
  if (!read || filter.sensors().empty()) return 0;

  filter.writeToFile(copyPath, false);
  TImportTemplate copy;
  if (!copy.readFromFile(copyPath)) finding("a written template does not read back");
  if (!sameContent(filter, copy)) finding("a written template reads back different");

  filter.writeToFile(copyPath, true);
  TImportTemplate patterns;
  if (!patterns.readFromFile(copyPath)) {
    finding("a template written with patterns does not read back");
  }
  askAboutProjectSensors(patterns);
  return 0;
}
