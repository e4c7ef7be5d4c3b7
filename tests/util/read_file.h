#ifndef OSTRA_TESTS_UTIL_READ_FILE_H_
#define OSTRA_TESTS_UTIL_READ_FILE_H_

// The whole content of a file, byte for byte, for tests that compare what
// the tool wrote; empty when it cannot be read.

#include <fstream>
#include <iterator>
#include <string>

namespace ostra {
namespace testing {

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace testing
}  // namespace ostra

#endif  // OSTRA_TESTS_UTIL_READ_FILE_H_
