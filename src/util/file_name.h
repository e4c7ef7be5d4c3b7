#ifndef OSTRA_UTIL_FILE_NAME_H_
#define OSTRA_UTIL_FILE_NAME_H_

// The parts of a path as the command line and the messages see them, with '/'
// as the only separator. Messages name files by their file-name part alone.

#include <string>
#include <string_view>

namespace ostra {

// Up to and including the last '/'; empty when there is none.
std::string directoryPart(std::string_view path);
// What follows the last '/'.
std::string fileNamePart(std::string_view path);
// The file-name part from its last '.', the '.' included; empty when it has
// none. A name that is only an extension (".csv") is all extension.
std::string extensionOf(std::string_view path);
// The text with the ASCII letters A to Z in lower case, everything else kept.
std::string asciiLowerCase(std::string_view text);

}  // namespace ostra

#endif  // OSTRA_UTIL_FILE_NAME_H_
