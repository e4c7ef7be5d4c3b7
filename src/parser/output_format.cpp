#include "parser/output_format.h"

#include "parser/ostra_parser.h"

namespace ostra {
namespace {

constexpr TOutputFormat kOutputFormats[] = {
    {".csv", [](TOstraParser& p, const std::string& f) { p.exportToCSV(f, ";", ",", -1, true); }},
    {".gsf", [](TOstraParser& p, const std::string& f) { p.exportToGSF(f); }},
    {".dvp", [](TOstraParser& p, const std::string& f) { p.exportToDVP(f); }},
    {".gpx", [](TOstraParser& p, const std::string& f) { p.exportToGPX(f); }},
    {".geojson", [](TOstraParser& p, const std::string& f) { p.exportToGeoJSON(f); }},
    {".html", [](TOstraParser& p, const std::string& f) { p.exportToHTML(f); }},
};

}  // namespace

const TOutputFormat* findOutputFormat(std::string_view extension) {
  for (const TOutputFormat& format : kOutputFormats) {
    if (format.extension == extension) return &format;
  }
  return nullptr;
}

}  // namespace ostra
