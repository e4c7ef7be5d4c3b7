#ifndef OSTRA_UTIL_JSON_OBJECT_WRITER_H_
#define OSTRA_UTIL_JSON_OBJECT_WRITER_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace ostra {

// Appends one compact JSON object (no whitespace at all) to a text, member by
// member, the way every record writes itself. The constructor writes the
// opening brace, close() the closing one. Keys are written as given; text
// values are escaped, floats get the general number text.
class TJSONObjectWriter {
 public:
  explicit TJSONObjectWriter(std::string& out);

  // The record id comes first and only when it is 0 or greater.
  void id(int32_t value);
  void text(std::string_view key, std::string_view value);
  void integer(std::string_view key, int64_t value);
  void general(std::string_view key, float value);
  void flag(std::string_view key, bool value);
  // Writes the separator and the key; the caller appends the value itself.
  std::string& member(std::string_view key);
  void close();

 private:
  std::string& _out;
  bool _empty = true;
};

}  // namespace ostra

#endif  // OSTRA_UTIL_JSON_OBJECT_WRITER_H_
