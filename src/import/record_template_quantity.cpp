#include "import/record_template_quantity.h"

namespace ostra {

bool TRecordTemplateQuantity::readFromJSON(const json::Value& jsonValue) {
  TRecordQuantity::readFromJSON(jsonValue);
  FDisplayData = json::readBool(jsonValue, "displayData", true);
  return true;
}

std::string TRecordTemplateQuantity::getAsTemplateJSONString() const {
  std::string text = asJSONString();
  text.pop_back();  // the closing brace
  // The unit labels are escaped like every other text, so a label holding a
  // quote still gives a template that reads back.
  text += ",\"measureUnit\":\"";
  json::appendEscapedText(text, qUnit()->uLabel());
  text += "\",\"measureUnitEx\":\"";
  json::appendEscapedText(text, qUnit()->uLabelEx());
  text += "\",\"displayData\":";
  text += FDisplayData ? "true" : "false";
  text += '}';
  return text;
}

}  // namespace ostra
