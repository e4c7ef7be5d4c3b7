/*
 * Stores an array of floats in one of three forms: 16-bit counts, 32-bit counts or floats.
 * allocate drops the old storage and sets the form and size. set moves every value to a wider form
 * when a new value does not fit the current one, and at reads any form back as a float. assign and
 * assignCounts choose the form once from all the values, and copies and comparisons work through
 * these.
 */
#include "model/compact_values.h"

#include <algorithm>
#include <cmath>

#include "util/number_text.h"

namespace ostra {
namespace {

using Width = CompactValues::Width;

// A value is a count only when it is a whole float from +0 below 2^32, not -0; the range test
// comes before the cast, so the cast only sees values uint32_t holds. For example, 70000.0 gives
// kCount32, and 2.5 or -0.0 give kFloat.
Width widthOf(float value) {
  const bool count = value >= 0.0f && value < 4294967296.0f && !std::signbit(value) &&
                     value == static_cast<float>(static_cast<uint32_t>(value));
  if (!count) return Width::kFloat;
  return value <= 65535.0f ? Width::kCount16 : Width::kCount32;
}

}  // namespace

CompactValues::CompactValues(const CompactValues& other) { *this = other; }

CompactValues& CompactValues::operator=(const CompactValues& other) {
  if (this == &other) return *this;
  allocate(other.width_, other.size_);
  // An empty source has no storage to copy from.
  if (size_ == 0) return *this;
  switch (width_) {
    case Width::kCount16: std::copy_n(other.counts16_.get(), size_, counts16_.get()); break;
    case Width::kCount32: std::copy_n(other.counts32_.get(), size_, counts32_.get()); break;
    case Width::kFloat: std::copy_n(other.floats_.get(), size_, floats_.get()); break;
  }
  return *this;
}

void CompactValues::allocate(Width width, uint16_t size) {
  counts16_.reset();
  counts32_.reset();
  floats_.reset();
  width_ = width;
  size_ = size;
  if (size == 0) return;
  // Value-initialised: zeros.
  switch (width) {
    case Width::kCount16: counts16_ = std::make_unique<uint16_t[]>(size); break;
    case Width::kCount32: counts32_ = std::make_unique<uint32_t[]>(size); break;
    case Width::kFloat: floats_ = std::make_unique<float[]>(size); break;
  }
}

float CompactValues::at(uint16_t index) const {
  switch (width_) {
    case Width::kCount16: return counts16_[index];
    case Width::kCount32: return static_cast<float>(counts32_[index]);
    case Width::kFloat: break;
  }
  return floats_[index];
}

void CompactValues::resize(uint16_t size) {
  if (size == size_) return;
  // The old contents move out first, as allocate discards the storage; values past the new size
  // are lost, and new slots read as zero.
  CompactValues old = std::move(*this);
  allocate(old.width_, size);
  const uint16_t kept = std::min(size, old.size_);
  for (uint16_t i = 0; i < kept; ++i) set(i, old.at(i));
}

void CompactValues::set(uint16_t index, float value) {
  // std::max picks between the current form and the one the value needs, so a value that fits
  // leaves the form as it is.
  const Width needed = std::max(widthOf(value), width_);
  if (needed != width_) {
    CompactValues old = std::move(*this);
    allocate(needed, old.size_);
    // Each old value goes back through set, which finds the new form wide enough and writes it
    // directly.
    for (uint16_t i = 0; i < size_; ++i) set(i, old.at(i));
  }
  switch (width_) {
    case Width::kCount16: counts16_[index] = static_cast<uint16_t>(value); break;
    case Width::kCount32: counts32_[index] = static_cast<uint32_t>(value); break;
    case Width::kFloat: floats_[index] = value; break;
  }
}

void CompactValues::assign(const float* values, uint16_t count) {
  Width width = Width::kCount16;
  // The scan stops at the first value that needs floats; for example, {1, 70000, 3} gives
  // kCount32.
  for (uint16_t i = 0; i < count && width != Width::kFloat; ++i) width = std::max(width, widthOf(values[i]));
  allocate(width, count);
  switch (width) {
    case Width::kCount16: std::copy_n(values, count, counts16_.get()); break;
    case Width::kCount32: std::copy_n(values, count, counts32_.get()); break;
    case Width::kFloat: std::copy_n(values, count, floats_.get()); break;
  }
}

void CompactValues::assignCounts(const uint32_t* counts, uint16_t count, uint32_t largest) {
  // largest alone picks the form, so it has to be no smaller than any of the counts.
  allocate(largest <= 65535 ? Width::kCount16 : Width::kCount32, count);
  if (width_ == Width::kCount16) {
    std::copy_n(counts, count, counts16_.get());
  } else {
    std::copy_n(counts, count, counts32_.get());
  }
}

void CompactValues::copyTo(float* out) const {
  for (uint16_t i = 0; i < size_; ++i) out[i] = at(i);
}

void CompactValues::appendTexts(std::string& out, int decimals, std::string_view delimiter) const {
  switch (width_) {
    case Width::kCount16: appendCountList(out, counts16_.get(), size_, decimals, delimiter); break;
    case Width::kCount32: appendCountList(out, counts32_.get(), size_, decimals, delimiter); break;
    case Width::kFloat: appendFixedList(out, floats_.get(), size_, decimals, delimiter); break;
  }
}

// Values are compared, not forms: a kCount16 array equals a kFloat array holding the same whole
// numbers.
bool CompactValues::operator==(const CompactValues& other) const {
  if (size_ != other.size_) return false;
  for (uint16_t i = 0; i < size_; ++i) {
    if (at(i) != other.at(i)) return false;
  }
  return true;
}

}  // namespace ostra
