#include "util/compact_values.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "util/number_text.h"

namespace ostra {
namespace {

using Width = CompactValues::Width;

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

CompactValues::~CompactValues() { release(); }

CompactValues::CompactValues(const CompactValues& other) { *this = other; }

CompactValues& CompactValues::operator=(const CompactValues& other) {
  if (this == &other) return *this;
  allocate(other.width_, other.size_, nullptr);
  if (size_ > 0) std::memcpy(block_, other.block_, size_ * bytesPerValue(width_));
  return *this;
}

CompactValues::CompactValues(CompactValues&& other) noexcept { *this = std::move(other); }

CompactValues& CompactValues::operator=(CompactValues&& other) noexcept {
  if (this == &other) return *this;
  release();
  size_ = std::exchange(other.size_, 0);
  width_ = std::exchange(other.width_, Width::kCount8);
  ownsBlock_ = std::exchange(other.ownsBlock_, false);
  block_ = std::exchange(other.block_, nullptr);
  return *this;
}

void CompactValues::release() {
  if (ownsBlock_) ::operator delete(block_);
  block_ = nullptr;
  ownsBlock_ = false;
  size_ = 0;
}

void CompactValues::allocate(Width width, uint16_t size, ChunkArena* arena) {
  release();
  width_ = width;
  if (size == 0) return;
  const size_t bytes = size * bytesPerValue(width);
  block_ = arena != nullptr ? arena->allocate(bytes) : ::operator new(bytes);
  ownsBlock_ = arena == nullptr;
  size_ = size;
  std::memset(block_, 0, bytes);
}

float CompactValues::at(uint16_t index) const {
  switch (width_) {
    case Width::kCount8: return counts8()[index];
    case Width::kCount16: return counts16()[index];
    case Width::kCount32: return static_cast<float>(counts32()[index]);
    case Width::kFloat: break;
  }
  return floats()[index];
}

void CompactValues::resize(uint16_t size) {
  if (size == size_) return;
  CompactValues old = std::move(*this);
  allocate(old.width_, size, nullptr);
  const uint16_t kept = std::min(size, old.size_);
  for (uint16_t i = 0; i < kept; ++i) set(i, old.at(i));
}

void CompactValues::set(uint16_t index, float value) {
  const Width needed = std::max(widthOf(value), width_);
  if (needed != width_) {
    CompactValues old = std::move(*this);
    allocate(needed, old.size_, nullptr);
    for (uint16_t i = 0; i < size_; ++i) set(i, old.at(i));
  }
  switch (width_) {
    case Width::kCount8: counts8()[index] = static_cast<uint8_t>(value); break;
    case Width::kCount16: counts16()[index] = static_cast<uint16_t>(value); break;
    case Width::kCount32: counts32()[index] = static_cast<uint32_t>(value); break;
    case Width::kFloat: floats()[index] = value; break;
  }
}

void CompactValues::assign(const float* values, uint16_t count, ChunkArena* arena) {
  Width width = Width::kCount8;
  for (uint16_t i = 0; i < count && width != Width::kFloat; ++i) width = std::max(width, widthOf(values[i]));
  allocate(width, count, arena);
  switch (width) {
    case Width::kCount8: std::copy_n(values, count, counts8()); break;
    case Width::kCount16: std::copy_n(values, count, counts16()); break;
    case Width::kCount32: std::copy_n(values, count, counts32()); break;
    case Width::kFloat: std::copy_n(values, count, floats()); break;
  }
}

void CompactValues::assignCounts(const uint32_t* counts, uint16_t count, uint32_t largest, ChunkArena* arena) {
  allocate(widthOfCount(largest), count, arena);
  switch (width_) {
    case Width::kCount8: std::copy_n(counts, count, counts8()); break;
    case Width::kCount16: std::copy_n(counts, count, counts16()); break;
    case Width::kCount32: std::copy_n(counts, count, counts32()); break;
    case Width::kFloat: break;  // whole counts never need floats
  }
}

template <typename Visit>
void CompactValues::visit(size_t first, size_t count, Visit visit) const {
  const size_t end = first + count;
  switch (width_) {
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

void CompactValues::copyTo(float* out, size_t first, size_t count) const {
  visit(first, count, [out, first](size_t i, float value) { out[i - first] = value; });
}

void CompactValues::addTo(float* sums, size_t count) const {
  visit(0, count, [sums](size_t i, float value) { sums[i] += value; });
}

void CompactValues::appendTexts(std::string& out, int decimals, std::string_view delimiter) const {
  switch (width_) {
    case Width::kCount8: appendCountList(out, counts8(), size_, decimals, delimiter); break;
    case Width::kCount16: appendCountList(out, counts16(), size_, decimals, delimiter); break;
    case Width::kCount32: appendCountList(out, counts32(), size_, decimals, delimiter); break;
    case Width::kFloat: appendFixedList(out, floats(), size_, decimals, delimiter); break;
  }
}

bool CompactValues::operator==(const CompactValues& other) const {
  if (size_ != other.size_) return false;
  for (uint16_t i = 0; i < size_; ++i) {
    if (at(i) != other.at(i)) return false;
  }
  return true;
}

}  // namespace ostra
