#ifndef OSTRA_IMPORT_ENCIPHERED_LINE_H_
#define OSTRA_IMPORT_ENCIPHERED_LINE_H_

#include <functional>
#include <string>

#include "util/json.h"

namespace ostra {

// Deciphers a line that is not JSON, taken as 8-bit text, with each key of the
// cipher key list in turn; true as soon as one result parses as JSON that
// `accept` takes. The importer and the legacy fixer both recognise enciphered
// lines this way.
bool isEncipheredLine(const std::string& line, const std::function<bool(const json::Document&)>& accept);

}  // namespace ostra

#endif  // OSTRA_IMPORT_ENCIPHERED_LINE_H_
