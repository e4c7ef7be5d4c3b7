/*
 * Appends one compact JSON object to the caller's string. Each member call goes through member,
 * which writes a comma unless it is the first member, then the key unescaped and a colon; the
 * caller appends the value. Text values are escaped, floats get appendGeneral's text, and close
 * adds the brace.
 */
#include "util/json_object_writer.h"

#include <charconv>

#include "util/json.h"
#include "util/number_text.h"

namespace ostra {

TJSONObjectWriter::TJSONObjectWriter(std::string& out) : _out(out) { _out += '{'; }

void TJSONObjectWriter::id(int32_t value) {
  // A negative id writes nothing.
  if (value >= 0) integer("id", value);
}

void TJSONObjectWriter::text(std::string_view key, std::string_view value) {
  member(key) += '"';
  json::appendEscapedText(_out, value);
  _out += '"';
}

void TJSONObjectWriter::integer(std::string_view key, int64_t value) {
  // Any int64 fits 24 bytes, at most 20 characters.
  char buf[24];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  member(key).append(buf, result.ptr);
}

void TJSONObjectWriter::general(std::string_view key, float value) {
  appendGeneral(member(key), static_cast<double>(value));
}

void TJSONObjectWriter::flag(std::string_view key, bool value) {
  member(key) += value ? "true" : "false";
}

std::string& TJSONObjectWriter::member(std::string_view key) {
  // _empty keeps a comma off the first member.
  if (!_empty) _out += ',';
  _empty = false;
  _out += '"';
  _out += key;
  _out += "\":";
  return _out;
}

void TJSONObjectWriter::close() { _out += '}'; }

}  // namespace ostra
