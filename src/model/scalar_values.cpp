/*
 * Keeps a run of doubles in one block from the shared small-block pool: a head (layout, capacity),
 * then the values. assign reuses a block that is large enough or takes one of exactly the needed
 * size. append grows by about half, rounded to the pool's granule. regrow copies the old values
 * before release returns the old block.
 */
#include "model/scalar_values.h"

#include <algorithm>

#include "util/small_block_pool.h"

namespace ostra {
namespace {

// Values plus two double-sized slots for the head; allocation and release both size the block
// here, so they always agree.
size_t blockBytes(size_t capacity) { return sizeof(double) * (capacity + 2); }

// Room for half as many values again, and for as many more as fill the
// pool's block: the resampled values of a spectrum arrive one by one.
size_t grownCapacity(size_t count) {
  // At least 4; for count 10, 10 + 5 + 1 = 16.
  const size_t wanted = std::max<size_t>(4, count + count / 2 + 1);
  const size_t granule = TSmallBlockPool::kGranule / sizeof(double);
  return (wanted + 2 + granule - 1) / granule * granule - 2;
}

}  // namespace

TScalarValues::TScalarValues(const TScalarValues& other) {
  if (other._block != nullptr) assign(other.layout(), other.values());
}

TScalarValues& TScalarValues::operator=(TScalarValues&& other) noexcept {
  if (this != &other) {
    release();
    _block = other._block;
    other._block = nullptr;
  }
  return *this;
}

void TScalarValues::assign(const TScalarLayout* layout, const double* values) {
  const size_t count = layout->size();
  if (_block == nullptr || _block->capacity < count) {
    // Released first, so regrow copies no values that would be overwritten at once.
    release();
    regrow(count);
  }
  _block->layout = layout;
  std::copy(values, values + count, this->values());
}

void TScalarValues::append(const TScalarLayout* layout, double value) {
  const size_t count = size();
  if (_block == nullptr || _block->capacity == count) regrow(grownCapacity(count));
  values()[count] = value;
  _block->layout = layout;
}

void TScalarValues::regrow(size_t capacity) {
  void* memory = TSmallBlockPool::instance().allocate(blockBytes(capacity));
  auto* block = static_cast<Block*>(memory);
  block->capacity = capacity;
  block->layout = nullptr;
  if (_block != nullptr) {
    block->layout = _block->layout;
    std::copy(values(), values() + size(), reinterpret_cast<double*>(block + 1));
    release();
  }
  _block = block;
}

void TScalarValues::release() {
  if (_block == nullptr) return;
  TSmallBlockPool::instance().release(_block, blockBytes(_block->capacity));
  _block = nullptr;
}

}  // namespace ostra
