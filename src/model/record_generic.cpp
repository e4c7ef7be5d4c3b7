/*
 * Gives records shared default behaviour: the text, the parsed document, identity and copying all
 * derive from appendJSONString, so a subclass that overrides it and readFromJSON gets the rest.
 */
#include "model/record_generic.h"

namespace ostra {

std::string TRecordGeneric::asJSONString() const {
  std::string text;
  appendJSONString(text);
  return text;
}

void TRecordGeneric::appendJSONString(std::string&) const {}

std::unique_ptr<json::Document> TRecordGeneric::asJSONValue() const {
  auto document = std::make_unique<json::Document>();
  if (!json::parse(asJSONString(), *document)) return nullptr;
  return document;
}

bool TRecordGeneric::isIdentical(const TRecordGeneric& other) const {
  return asJSONString() == other.asJSONString();
}

bool TRecordGeneric::readFromJSON(const json::Value&) { return true; }

void TRecordGeneric::copyThroughJSON(TRecordGeneric& target) const {
  json::Document document;
  // An unparsable text becomes an empty object, so target reads its defaults.
  if (!json::parse(asJSONString(), document)) document.SetObject();
  target.readFromJSON(document);
}

}  // namespace ostra
