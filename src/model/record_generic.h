#ifndef OSTRA_MODEL_RECORD_GENERIC_H_
#define OSTRA_MODEL_RECORD_GENERIC_H_

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "util/json.h"
#include "util/small_block_pool.h"

namespace ostra {

// Base of every record of a project. A record has an integer id (-1: none),
// writes itself as one compact JSON object text and reads itself from a parsed
// JSON value. Records are not copyable; each class offers clone() instead.
//
// isIdentical: the virtual overload taking a TRecordGeneric compares the JSON
// texts (ids included). Each subclass adds a non-virtual overload taking its
// own class, which applies that class's rule; a call through the subclass's
// own type therefore uses the class rule, a call through the base type the
// text comparison.
class TRecordGeneric {
 public:
  TRecordGeneric() = default;
  virtual ~TRecordGeneric() = default;
  TRecordGeneric(const TRecordGeneric&) = delete;
  TRecordGeneric& operator=(const TRecordGeneric&) = delete;

  // A survey holds millions of small records (its data items above all):
  // they take their memory from the small-block pool.
  static void* operator new(size_t bytes) { return TSmallBlockPool::instance().allocate(bytes); }
  static void operator delete(void* block, size_t bytes) { TSmallBlockPool::instance().release(block, bytes); }

  int32_t id() const { return FId; }
  void setId(int32_t id) { FId = id; }

  // The record's JSON object text.
  std::string asJSONString() const;
  // Appends the record's JSON object text to `out`. The base appends nothing.
  virtual void appendJSONString(std::string& out) const;
  // The JSON text parsed into a new document; nullptr when the text is not
  // valid JSON.
  std::unique_ptr<json::Document> asJSONValue() const;

  virtual bool isIdentical(const TRecordGeneric& other) const;
  // Reads the record's fields from a JSON object. The base reads nothing and
  // returns true. Subclasses raise JsonConversionError for a value that is no
  // object, unless their contract says they catch errors.
  virtual bool readFromJSON(const json::Value& jsonValue);

 protected:
  // Reads `target` from this record's own JSON text; a text that does not
  // parse reads as the empty object, so `target` gets its defaults. Records
  // that copy themselves through their text use it in clone().
  void copyThroughJSON(TRecordGeneric& target) const;

  int32_t FId = -1;
};

// Builds a T with its parameterless constructor and reads it from `jsonValue`.
// The result of reading is ignored; errors raised while reading propagate.
template <class T>
std::unique_ptr<T> createFromJSON(const json::Value& jsonValue) {
  static_assert(std::is_base_of_v<TRecordGeneric, T>, "T must be a record");
  auto record = std::make_unique<T>();
  record->readFromJSON(jsonValue);
  return record;
}

// Compares two references that may be absent by the class rule of T: identical
// when both are absent, or both present and identical by that rule. Keeps the
// class rules of records that refer to others safe for unset references.
template <class T>
bool identicalReferences(const T* a, const T* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return a->isIdentical(*b);
}

}  // namespace ostra

#endif  // OSTRA_MODEL_RECORD_GENERIC_H_
