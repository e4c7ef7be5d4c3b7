/*
 * Splits '/'-separated paths into directory, file name and extension, and lower-cases ASCII
 * letters.
 */
#include "util/file_name.h"

namespace ostra {

std::string directoryPart(std::string_view path) {
  const size_t slash = path.rfind('/');
  // The slash stays with the directory, so "a/b.csv" gives "a/" and "b.csv".
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string fileNamePart(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string extensionOf(std::string_view path) {
  const std::string name = fileNamePart(path);
  const size_t dot = name.rfind('.');
  // Searches the file name only, so "x.d/data" has no extension, and "a.tar.gz" gives ".gz".
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string asciiLowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    // Bytes outside A to Z, including the bytes of multi-byte UTF-8 characters, are left
    // unchanged.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace ostra
