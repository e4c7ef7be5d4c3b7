/*
 * Grows the layout tree of one set. Each new step copies its parent's quantities and adds one. The
 * root's Tree owns the step, and it is pushed onto the front of its parent's sibling list. Lookups
 * walk that list without a lock. A new step is made only under the tree mutex, after a second
 * look.
 */
#include "model/scalar_layout.h"

namespace ostra {

// Only the root makes a Tree and points _root at itself. Steps leave _tree null and share the
// root's.
TScalarLayout::TScalarLayout(TRecordSet* dSet) : _dSet(dSet), _root(this), _tree(std::make_unique<Tree>()) {}

TScalarLayout::TScalarLayout(const TScalarLayout& parent, TRecordQuantity* quantity)
    : _dSet(parent._dSet), _root(parent._root) {
  _quantities.reserve(parent._quantities.size() + 1);
  _quantities.assign(parent._quantities.begin(), parent._quantities.end());
  _quantities.push_back(quantity);
}

TScalarLayout::~TScalarLayout() = default;

const TScalarLayout* TScalarLayout::findStep(TRecordQuantity* quantity) const {
  for (const TScalarLayout* step = _firstStep.load(std::memory_order_acquire); step != nullptr;
       step = step->_nextSibling) {
    // Every step holds at least one quantity, so back() is defined. The root is never on a sibling
    // list.
    if (step->_quantities.back() == quantity) return step;
  }
  return nullptr;
}

const TScalarLayout* TScalarLayout::appended(TRecordQuantity* quantity) const {
  if (const TScalarLayout* step = findStep(quantity)) return step;
  Tree& tree = *_root->_tree;
  const std::lock_guard<std::mutex> lock(tree.mutex);
  // Another thread may have made the step since the look above.
  if (const TScalarLayout* step = findStep(quantity)) return step;
  // The limit counts only the steps in tree.layouts; the root is not among them.
  if (tree.layouts.size() >= kMaxLayouts) return nullptr;
  auto step = std::unique_ptr<TScalarLayout>(new TScalarLayout(*this, quantity));
  // A relaxed load is enough because _firstStep changes only under this mutex. The release store
  // publishes the fully built step to the acquire load in findStep. The pointer stays valid after
  // the unique_ptr moves into the vector.
  step->_nextSibling = _firstStep.load(std::memory_order_relaxed);
  _firstStep.store(step.get(), std::memory_order_release);
  tree.layouts.push_back(std::move(step));
  return tree.layouts.back().get();
}

}  // namespace ostra
