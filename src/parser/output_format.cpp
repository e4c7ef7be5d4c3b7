/*
 * Each output extension maps to one export call on the parser. findOutputFormat looks an extension
 * up in this table, and listOutputFormats joins the extensions for the command line's texts,
 * either in table order or in kMessageOrder's. The CSV entry fixes ";" between values, "," within
 * spectra, -1 for the spectrum length and rounded channels.
 */
#include "parser/output_format.h"

#include <iterator>

#include "parser/ostra_parser.h"

namespace ostra {
namespace {

// In the order the usage text has always listed them.
constexpr TOutputFormat kOutputFormats[] = {
    {".gsf", [](TOstraParser& p, const std::string& f) { p.exportToGSF(f); }},
    {".dvp", [](TOstraParser& p, const std::string& f) { p.exportToDVP(f); }},
    {".csv", [](TOstraParser& p, const std::string& f) { p.exportToCSV(f, ";", ",", -1, true); }},
    {".gpx", [](TOstraParser& p, const std::string& f) { p.exportToGPX(f); }},
    {".geojson", [](TOstraParser& p, const std::string& f) { p.exportToGeoJSON(f); }},
    {".html", [](TOstraParser& p, const std::string& f) { p.exportToHTML(f); }},
};

// The table's indexes in the order of the message about an invalid name.
constexpr size_t kMessageOrder[] = {2, 1, 0, 3, 4, 5};
// Adding a format without adding its index to kMessageOrder fails this check at compile time.
static_assert(std::size(kMessageOrder) == std::size(kOutputFormats));

}  // namespace

const TOutputFormat* findOutputFormat(std::string_view extension) {
  for (const TOutputFormat& format : kOutputFormats) {
    if (format.extension == extension) return &format;
  }
  return nullptr;
}

std::string listOutputFormats(TFormatListing listing, std::string_view separator,
                              std::string_view lastSeparator) {
  std::string list;
  const size_t count = std::size(kOutputFormats);
  for (size_t i = 0; i < count; ++i) {
    // With ", " and " or ", the six formats read "*.gsf, *.dvp, *.csv, *.gpx, *.geojson or
    // *.html".
    if (i > 0) list += i + 1 == count ? lastSeparator : separator;
    list += '*';
    // In the message order, indexes 2, 1, 0 put ".csv", ".dvp", ".gsf" first.
    list += kOutputFormats[listing == TFormatListing::kUsageText ? i : kMessageOrder[i]].extension;
  }
  return list;
}

}  // namespace ostra
