#ifndef OSTRA_MODEL_SCALAR_LAYOUT_H_
#define OSTRA_MODEL_SCALAR_LAYOUT_H_

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace ostra {

class TRecordQuantity;
class TRecordSet;

// The set and the quantities, in order, of a run of scalar items: shared by
// every measurement whose compact scalars are such a run, so that each of
// them keeps its values only. A survey's GPS lines name the same few
// quantities a hundred thousand times; one layout serves them all.
//
// The layouts of a set form a tree grown from its empty layout, which owns
// them all and lives as long as the set: appended() walks one step down,
// making the step the first time it is asked for. A layout never changes, so
// equal runs of quantities always get the same layout, and appended() may be
// called from any thread: finding a step takes no lock, making one takes the
// tree's. A tree holds at most kMaxLayouts layouts: lines whose members come
// in ever new orders would otherwise grow it by a layout per line and member.
class TScalarLayout {
 public:
  static constexpr size_t kMaxLayouts = 4096;

  // The empty layout of `dSet`, the root of the set's tree.
  explicit TScalarLayout(TRecordSet* dSet);
  ~TScalarLayout();
  TScalarLayout(const TScalarLayout&) = delete;
  TScalarLayout& operator=(const TScalarLayout&) = delete;

  TRecordSet* dSet() const { return _dSet; }
  size_t size() const { return _quantities.size(); }
  // `index` must lie below size().
  TRecordQuantity* quantity(size_t index) const { return _quantities[index]; }
  // This layout's quantities followed by `quantity`; nullptr when that
  // layout is new and the tree is full, and the items are then to be held
  // otherwise.
  const TScalarLayout* appended(TRecordQuantity* quantity) const;
  // The empty layout of this layout's set.
  const TScalarLayout* root() const { return _root; }

 private:
  // What the root keeps for the whole tree.
  struct Tree {
    std::mutex mutex;  // held while a step is made
    std::vector<std::unique_ptr<TScalarLayout>> layouts;
  };

  TScalarLayout(const TScalarLayout& parent, TRecordQuantity* quantity);
  const TScalarLayout* findStep(TRecordQuantity* quantity) const;

  TRecordSet* _dSet;
  const TScalarLayout* _root;
  std::vector<TRecordQuantity*> _quantities;
  // The steps made from this layout, newest first, linked by _nextSibling;
  // a step is whole before it is published here.
  mutable std::atomic<const TScalarLayout*> _firstStep{nullptr};
  const TScalarLayout* _nextSibling = nullptr;
  std::unique_ptr<Tree> _tree;  // the root's only
};

}  // namespace ostra

#endif  // OSTRA_MODEL_SCALAR_LAYOUT_H_
