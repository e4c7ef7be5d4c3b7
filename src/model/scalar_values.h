#ifndef OSTRA_MODEL_SCALAR_VALUES_H_
#define OSTRA_MODEL_SCALAR_VALUES_H_

#include <cstddef>

#include "model/scalar_layout.h"

namespace ostra {

// The values of a run of scalar items whose set and quantities a shared
// layout holds: one block with the layout and a value per quantity, room for
// more kept at its end. Empty (no layout) until given values.
class TScalarValues {
 public:
  TScalarValues() = default;
  ~TScalarValues() { release(); }
  TScalarValues(const TScalarValues& other);
  TScalarValues& operator=(const TScalarValues& other) = delete;
  TScalarValues(TScalarValues&& other) noexcept : _block(other._block) { other._block = nullptr; }
  TScalarValues& operator=(TScalarValues&& other) noexcept;

  bool empty() const { return layout() == nullptr; }
  // The layout; nullptr when empty.
  const TScalarLayout* layout() const { return _block != nullptr ? _block->layout : nullptr; }
  size_t size() const { return empty() ? 0 : _block->layout->size(); }
  // `index` must lie below size().
  double value(size_t index) const { return values()[index]; }
  // Replaces the values with layout->size() of `values`.
  void assign(const TScalarLayout* layout, const double* values);
  // Extends the run by one value: `layout` must be the current layout (or
  // the root of a set when empty) with one quantity appended.
  void append(const TScalarLayout* layout, double value);
  // Keeps the values at the positions `keep(index)` accepts, under `layout`,
  // which must list just their quantities.
  template <typename Keep>
  void retain(const TScalarLayout* layout, Keep&& keep);
  // Same values under `layout`, which must be as long as the current one.
  void relayout(const TScalarLayout* layout) { _block->layout = layout; }
  void clear() { release(); }

 private:
  struct Block {
    const TScalarLayout* layout;
    size_t capacity;
  };
  static_assert(sizeof(Block) % alignof(double) == 0, "the values follow the block's head");

  double* values() const { return reinterpret_cast<double*>(_block + 1); }
  // A block for `capacity` values, holding the current ones.
  void regrow(size_t capacity);
  void release();

  Block* _block = nullptr;
};

template <typename Keep>
void TScalarValues::retain(const TScalarLayout* layout, Keep&& keep) {
  if (_block == nullptr) return;
  double* all = values();
  size_t kept = 0;
  for (size_t i = 0; i < size(); ++i) {
    if (keep(i)) all[kept++] = all[i];
  }
  if (kept == 0) {
    release();
    return;
  }
  _block->layout = layout;
}

}  // namespace ostra

#endif  // OSTRA_MODEL_SCALAR_VALUES_H_
