#ifndef OSTRA_MODEL_RECORD_SET_H_
#define OSTRA_MODEL_RECORD_SET_H_

#include <memory>
#include <string>

#include "model/record_generic.h"
#include "model/scalar_layout.h"

namespace ostra {

// A named group of data: every data item belongs to one set. A set may refer
// to the set it derives from (not owned). Every constructor leaves the id at
// 0, not -1, so a new set writes "id":0; a set read without an id has -1.
// Reading errors propagate to the caller. A set keeps the layouts of the
// compact scalar items in it, so it stays where it was made.
class TRecordSet : public TRecordGeneric {
 public:
  TRecordSet();
  explicit TRecordSet(TRecordSet* parent);
  TRecordSet(std::string sLabel, std::string description, TRecordSet* parent, bool raw,
             bool synchronized, bool processed);
  TRecordSet(const TRecordSet&) = delete;
  TRecordSet& operator=(const TRecordSet&) = delete;

  const std::string& sLabel() const { return FLabel; }
  void setSLabel(std::string value) { FLabel = std::move(value); }
  const std::string& description() const { return FDescription; }
  void setDescription(std::string value) { FDescription = std::move(value); }
  TRecordSet* parent() const { return FParent; }
  void setParent(TRecordSet* value) { FParent = value; }
  bool raw() const { return FRaw; }
  void setRaw(bool value) { FRaw = value; }
  bool synchronized() const { return FSynchronized; }
  void setSynchronized(bool value) { FSynchronized = value; }
  bool processed() const { return FProcessed; }
  void setProcessed(bool value) { FProcessed = value; }
  const std::string& script() const { return FScript; }
  void setScript(std::string value) { FScript = std::move(value); }

  void appendJSONString(std::string& out) const override;
  // id (default -1), label, description (default empty), raw (default true),
  // synchronized, processed (default false), script (default empty). The
  // parent is not read.
  bool readFromJSON(const json::Value& jsonValue) override;

  using TRecordGeneric::isIdentical;
  // Label, description and the three flags equal; id, parent and script play
  // no part.
  bool isIdentical(const TRecordSet& other) const;
  // A set read from this set's JSON text: same id, texts and flags, no parent.
  std::unique_ptr<TRecordSet> clone() const;

  // The empty layout of compact scalar items in this set, from which all
  // their layouts grow; it lives as long as the set.
  const TScalarLayout* emptyScalarLayout() const { return &_scalarLayouts; }

 private:
  std::string FLabel;
  std::string FDescription;
  TRecordSet* FParent = nullptr;
  bool FRaw = false;
  bool FSynchronized = false;
  bool FProcessed = false;
  std::string FScript;
  TScalarLayout _scalarLayouts{this};
};

}  // namespace ostra

#endif  // OSTRA_MODEL_RECORD_SET_H_
