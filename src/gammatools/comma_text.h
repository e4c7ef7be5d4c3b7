#ifndef OSTRA_GAMMATOOLS_COMMA_TEXT_H_
#define OSTRA_GAMMATOOLS_COMMA_TEXT_H_

// The comma-separated form in which binary calibration sections store lists
// of lines, as the acquisition software's string lists write and read it.
//
// Writing: lines joined by commas; a line holding a character at or below
// the blank, a comma or a double quote is enclosed in double quotes, inner
// quotes doubled. A list of one empty line gives "" (two quotes), an empty
// list an empty text.
//
// Reading: items end at commas and at unquoted characters at or below the
// blank, which are skipped between items; a quoted item loses its quotes
// (doubled inner quotes become one) and runs to its closing quote or to the
// end of the text; a comma at the very end adds one empty line. A NUL
// character ends the text.

#include <string>
#include <string_view>
#include <vector>

namespace ostra {

std::string toCommaText(const std::vector<std::string>& lines);
std::vector<std::string> fromCommaText(std::string_view text);

}  // namespace ostra

#endif  // OSTRA_GAMMATOOLS_COMMA_TEXT_H_
