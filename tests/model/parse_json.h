#ifndef OSTRA_TESTS_MODEL_PARSE_JSON_H_
#define OSTRA_TESTS_MODEL_PARSE_JSON_H_

#include <memory>
#include <stdexcept>
#include <string_view>

#include "util/json.h"

namespace ostra {

// Parses JSON text written in a test; invalid text is a fault of the test.
inline std::unique_ptr<json::Document> parseJSON(std::string_view text) {
  auto document = std::make_unique<json::Document>();
  if (!json::parse(text, *document)) throw std::logic_error("test JSON does not parse");
  return document;
}

}  // namespace ostra

#endif  // OSTRA_TESTS_MODEL_PARSE_JSON_H_
