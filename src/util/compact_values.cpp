/*
 * Stores a run of float values in the narrowest of four element widths and converts between width
 * and float on every access. Every path that writes a new block goes through allocate, which drops
 * the old block and takes a fresh one, either from an arena (not owned, never freed here) or from
 * operator new (owned, and freed by release). Reads switch on _width. set and resize rebuild the
 * block by moving the object into a temporary and then writing its values back one by one.
 */
#include "util/compact_values.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "util/number_text.h"

namespace ostra {
namespace {

using Width = TCompactValues::Width;

// A value is a count only when it is at least 0, not negative zero, below 2^32 and whole. For
// 2.5f, the uint32_t is 2 and 2.0f differs from 2.5f, so the value needs kFloat; NaN fails the
// first test.
Width widthOf(float value) {
  const bool count = value >= 0.0f && value < 4294967296.0f && !std::signbit(value) &&
                     value == static_cast<float>(static_cast<uint32_t>(value));
  if (!count) return Width::kFloat;
  return value <= 255.0f ? Width::kCount8 : value <= 65535.0f ? Width::kCount16 : Width::kCount32;
}

Width widthOfCount(uint32_t largest) {
  return largest <= 255 ? Width::kCount8 : largest <= 65535 ? Width::kCount16 : Width::kCount32;
}

size_t bytesPerValue(Width width) {
  switch (width) {
    case Width::kCount8: return 1;
    case Width::kCount16: return 2;
    case Width::kCount32:
    case Width::kFloat: break;
  }
  return 4;
}

}  // namespace

TCompactValues::~TCompactValues() { release(); }

// The default member initialisers leave the object empty before the assignment runs, so release
// finds nothing to free.
TCompactValues::TCompactValues(const TCompactValues& other) { *this = other; }

TCompactValues& TCompactValues::operator=(const TCompactValues& other) {
  if (this == &other) return *this;
  // The copy always owns its block, even when other's block lives in an arena.
  allocate(other._width, other._size, nullptr);
  if (_size > 0) std::memcpy(_block, other._block, _size * bytesPerValue(_width));
  return *this;
}

TCompactValues::TCompactValues(TCompactValues&& other) noexcept { *this = std::move(other); }

TCompactValues& TCompactValues::operator=(TCompactValues&& other) noexcept {
  if (this == &other) return *this;
  // The moved-from object is left empty at kCount8 and owning nothing, so its destructor frees
  // nothing.
  release();
  _size = std::exchange(other._size, 0);
  _width = std::exchange(other._width, Width::kCount8);
  _ownsBlock = std::exchange(other._ownsBlock, false);
  _block = std::exchange(other._block, nullptr);
  return *this;
}

void TCompactValues::release() {
  // An arena's block is left to the arena, which frees it together with all its other blocks.
  if (_ownsBlock) ::operator delete(_block);
  _block = nullptr;
  _ownsBlock = false;
  _size = 0;
}

void TCompactValues::allocate(Width width, uint16_t size, TChunkArena* arena) {
  release();
  _width = width;
  // With size 0 the block stays null, but the width asked for is kept.
  if (size == 0) return;
  // At most 65535 × 4 = 262140 bytes.
  const size_t bytes = size * bytesPerValue(width);
  _block = arena != nullptr ? arena->allocate(bytes) : ::operator new(bytes);
  _ownsBlock = arena == nullptr;
  _size = size;
}

void TCompactValues::moveToArena(TChunkArena& arena) {
  // Only an arena's block is copied. The old block stays in the old arena, and _ownsBlock stays
  // false.
  if (_ownsBlock || _block == nullptr) return;
  const size_t bytes = _size * bytesPerValue(_width);
  void* block = arena.allocate(bytes);
  std::memcpy(block, _block, bytes);
  _block = block;
}

float TCompactValues::at(uint16_t index) const {
  switch (_width) {
    case Width::kCount8: return counts8()[index];
    case Width::kCount16: return counts16()[index];
    case Width::kCount32: return static_cast<float>(counts32()[index]);
    case Width::kFloat: break;
  }
  return floats()[index];
}

void TCompactValues::resize(uint16_t size) {
  if (size == _size) return;
  // Moving out leaves *this empty, so allocate takes a fresh owned block at the old width. The
  // memset gives 0 to the values past the old size, and set never widens here because each kept
  // value already fitted that width: {1, 2, 3} resized to 5 gives {1, 2, 3, 0, 0}.
  TCompactValues old = std::move(*this);
  allocate(old._width, size, nullptr);
  if (_size > 0) std::memset(_block, 0, _size * bytesPerValue(_width));
  const uint16_t kept = std::min(size, old._size);
  for (uint16_t i = 0; i < kept; ++i) set(i, old.at(i));
}

void TCompactValues::set(uint16_t index, float value) {
  // The enumerators run from narrow to wide, so max never narrows. For a kCount8 block holding {3,
  // 7}, set(1, 300.0f) gets kCount16 from widthOf, rebuilds the block at 16 bits holding 3 and 7,
  // and then writes 300.
  const Width needed = std::max(widthOf(value), _width);
  if (needed != _width) {
    TCompactValues old = std::move(*this);
    allocate(needed, old._size, nullptr);
    // These values all fitted the old, narrower width, so the nested calls never widen again.
    for (uint16_t i = 0; i < _size; ++i) set(i, old.at(i));
  }
  switch (_width) {
    case Width::kCount8: counts8()[index] = static_cast<uint8_t>(value); break;
    case Width::kCount16: counts16()[index] = static_cast<uint16_t>(value); break;
    case Width::kCount32: counts32()[index] = static_cast<uint32_t>(value); break;
    case Width::kFloat: floats()[index] = value; break;
  }
}

void TCompactValues::assign(const float* values, uint16_t count, TChunkArena* arena) {
  Width width = Width::kCount8;
  // The scan stops at the first value that needs floats, since no width is wider; {1, 256, 2}
  // gives kCount16.
  for (uint16_t i = 0; i < count && width != Width::kFloat; ++i) width = std::max(width, widthOf(values[i]));
  allocate(width, count, arena);
  switch (width) {
    // The float-to-integer conversions are exact because widthOf found every value whole and
    // within the chosen width.
    case Width::kCount8: std::copy_n(values, count, counts8()); break;
    case Width::kCount16: std::copy_n(values, count, counts16()); break;
    case Width::kCount32: std::copy_n(values, count, counts32()); break;
    case Width::kFloat: std::copy_n(values, count, floats()); break;
  }
}

void TCompactValues::assignCounts(const uint32_t* counts, uint16_t count, uint32_t largest, TChunkArena* arena) {
  // The width comes from `largest` alone, so `largest` must be at least every count in the array.
  allocate(widthOfCount(largest), count, arena);
  switch (_width) {
    case Width::kCount8: std::copy_n(counts, count, counts8()); break;
    case Width::kCount16: std::copy_n(counts, count, counts16()); break;
    case Width::kCount32: std::copy_n(counts, count, counts32()); break;
    case Width::kFloat: break;  // whole counts never need floats
  }
}

template <typename Visit>
void TCompactValues::visit(size_t first, size_t count, Visit visit) const {
  const size_t end = first + count;
  // The width is chosen once per call rather than once per value.
  switch (_width) {
    case Width::kCount8:
      for (size_t i = first; i < end; ++i) visit(i, static_cast<float>(counts8()[i]));
      break;
    case Width::kCount16:
      for (size_t i = first; i < end; ++i) visit(i, static_cast<float>(counts16()[i]));
      break;
    case Width::kCount32:
      for (size_t i = first; i < end; ++i) visit(i, static_cast<float>(counts32()[i]));
      break;
    case Width::kFloat:
      for (size_t i = first; i < end; ++i) visit(i, floats()[i]);
      break;
  }
}

void TCompactValues::copyTo(float* out, size_t first, size_t count) const {
  // out is indexed from zero: value `first` lands in out[0].
  visit(first, count, [out, first](size_t i, float value) { out[i - first] = value; });
}

void TCompactValues::addTo(float* sums, size_t count) const {
  // Each value becomes a float before the addition; sums must hold `count` floats.
  visit(0, count, [sums](size_t i, float value) { sums[i] += value; });
}

void TCompactValues::appendTexts(std::string& out, int decimals, std::string_view delimiter) const {
  // Each count width passes its integer array to appendCountList, and only the float block goes to
  // appendFixedList.
  switch (_width) {
    case Width::kCount8: appendCountList(out, counts8(), _size, decimals, delimiter); break;
    case Width::kCount16: appendCountList(out, counts16(), _size, decimals, delimiter); break;
    case Width::kCount32: appendCountList(out, counts32(), _size, decimals, delimiter); break;
    case Width::kFloat: appendFixedList(out, floats(), _size, decimals, delimiter); break;
  }
}

bool TCompactValues::operator==(const TCompactValues& other) const {
  if (_size != other._size) return false;
  for (uint16_t i = 0; i < _size; ++i) {
    // Compares as floats, so blocks of different widths are equal when their values are. Under
    // float comparison, 0.0 equals -0.0, and a NaN equals nothing, not even itself.
    if (at(i) != other.at(i)) return false;
  }
  return true;
}

}  // namespace ostra
