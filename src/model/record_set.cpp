/*
 * Makes, writes, reads, compares and clones record sets. The two short constructors delegate to
 * the full one, which sets the id to 0. The parent is written as its id but never read back. The
 * script is written and read, but isIdentical ignores it. Each set builds its own layout tree from
 * a pointer to itself; nothing here copies or clears it.
 */
#include "model/record_set.h"

#include "util/json_object_writer.h"

namespace ostra {

TRecordSet::TRecordSet() : TRecordSet(nullptr) {}

// Constructed sets start with raw false, while readFromJSON defaults raw to true. So a new set and
// one read from text without "raw" differ.
TRecordSet::TRecordSet(TRecordSet* parent) : TRecordSet("", "", parent, false, false, false) {}

TRecordSet::TRecordSet(std::string sLabel, std::string description, TRecordSet* parent,
                       bool raw, bool synchronized, bool processed)
    : FLabel(std::move(sLabel)),
      FDescription(std::move(description)),
      FParent(parent),
      FRaw(raw),
      FSynchronized(synchronized),
      FProcessed(processed) {
  // FId is a member of TRecordGeneric, so it cannot be set in this constructor's initializer list.
  FId = 0;
}

void TRecordSet::appendJSONString(std::string& out) const {
  TJSONObjectWriter writer(out);
  writer.id(FId);
  // The parent is never read back, so a set read from this text has no parent.
  if (FParent != nullptr) writer.integer("parent", FParent->id());
  writer.text("label", FLabel);
  writer.text("description", FDescription);
  writer.flag("raw", FRaw);
  writer.flag("synchronized", FSynchronized);
  writer.flag("processed", FProcessed);
  writer.text("script", FScript);
  writer.close();
}

bool TRecordSet::readFromJSON(const json::Value& jsonValue) {
  FId = json::readInt32(jsonValue, "id", -1);
  FLabel = json::readText(jsonValue, "label", "");
  FDescription = json::readText(jsonValue, "description", "");
  FRaw = json::readBool(jsonValue, "raw", true);
  FSynchronized = json::readBool(jsonValue, "synchronized", false);
  FProcessed = json::readBool(jsonValue, "processed", false);
  FScript = json::readText(jsonValue, "script", "");
  return true;
}

bool TRecordSet::isIdentical(const TRecordSet& other) const {
  return FLabel == other.FLabel && FDescription == other.FDescription &&
         FRaw == other.FRaw && FSynchronized == other.FSynchronized &&
         FProcessed == other.FProcessed;
}

std::unique_ptr<TRecordSet> TRecordSet::clone() const {
  auto copy = std::make_unique<TRecordSet>();
  // The copy gets its own empty layout tree; the layouts grown in this set are not carried over.
  copyThroughJSON(*copy);
  return copy;
}

}  // namespace ostra
