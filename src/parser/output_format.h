#ifndef OSTRA_PARSER_OUTPUT_FORMAT_H_
#define OSTRA_PARSER_OUTPUT_FORMAT_H_

// The output formats a run writes, each selected by the extension of the
// output name. The command line and the export dispatch read this one table,
// so a name the command line takes as an output is always exported.

#include <string>
#include <string_view>

namespace ostra {

class TOstraParser;

struct TOutputFormat {
  std::string_view extension;  // ".csv": lower case, the '.' included
  void (*exportTo)(TOstraParser& parser, const std::string& filename);
};

// The format whose extension is exactly `extension` (letter case counts);
// nullptr for any other extension.
const TOutputFormat* findOutputFormat(std::string_view extension);

// The two lists of the formats the command line prints. They have always
// differed in their order: the usage text starts "*.gsf, *.dvp, *.csv", the
// message about an invalid output name "*.csv, *.dvp, *.gsf"; the formats
// added since follow in both.
enum class TFormatListing { kUsageText, kInvalidFormatMessage };

// The formats' extensions ("*.gsf", ...) in the order of `listing`, joined
// by `separator`, the last two by `lastSeparator`.
std::string listOutputFormats(TFormatListing listing, std::string_view separator,
                              std::string_view lastSeparator);

}  // namespace ostra

#endif  // OSTRA_PARSER_OUTPUT_FORMAT_H_
