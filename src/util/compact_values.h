#ifndef OSTRA_UTIL_COMPACT_VALUES_H_
#define OSTRA_UTIL_COMPACT_VALUES_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "util/chunk_arena.h"

namespace ostra {

// Up to 65535 32-bit float values, such as the channel counts of a spectrum,
// in one block of the narrowest width that holds every value exactly: 8-bit
// whole counts while every value is a whole number from 0 to 255 (as in the
// short spectra of a survey), 16-bit ones up to 65535, 32-bit ones below
// 2^32, and floats otherwise.
// Every value reads back as exactly the float stored (a negative zero is no
// whole count), so only the cost tells the widths apart.
//
// The block is the object's own, or, when assigned with an arena, the
// arena's: such values must not outlive that arena. Copies and any change
// of size or width take a block of their own.
class TCompactValues {
 public:
  enum class Width : uint8_t { kCount8, kCount16, kCount32, kFloat };

  TCompactValues() = default;
  ~TCompactValues();
  TCompactValues(const TCompactValues& other);
  TCompactValues& operator=(const TCompactValues& other);
  TCompactValues(TCompactValues&& other) noexcept;
  TCompactValues& operator=(TCompactValues&& other) noexcept;

  uint16_t size() const { return _size; }
  Width width() const { return _width; }
  // `index` must lie below size().
  float at(uint16_t index) const;
  // Values below the new size keep their contents, new values are 0.
  void resize(uint16_t size);
  // Widens the block first when `value` does not fit it; `index` must lie
  // below size().
  void set(uint16_t index, float value);
  // Replaces the values with `count` values, in the narrowest width.
  void assign(const float* values, uint16_t count, TChunkArena* arena = nullptr);
  // Replaces the values with `count` whole counts, each exactly a float (as
  // every count up to 2^24 is), in the narrowest width that holds `largest`,
  // the largest of them.
  void assignCounts(const uint32_t* counts, uint16_t count, uint32_t largest, TChunkArena* arena = nullptr);
  void copyTo(float* out) const { copyTo(out, 0, _size); }
  // Values first .. first + count - 1, which must exist, into `out`.
  void copyTo(float* out, size_t first, size_t count) const;
  // Adds the first `count` values, which must exist, onto `sums`, one 32-bit
  // float addition each.
  void addTo(float* sums, size_t count) const;
  // Copies values that live in an arena's block into a block of `arena`, so
  // that they no longer need the arena they were in; values in a block of
  // their own stay.
  void moveToArena(TChunkArena& arena);
  // appendFixedList of the values as floats, the same text.
  void appendTexts(std::string& out, int decimals, std::string_view delimiter) const;

  // Equal sizes and every value equal as a float.
  bool operator==(const TCompactValues& other) const;

 private:
  // Drops the block and takes one for `size` values of `width`; the caller
  // writes every value.
  void allocate(Width width, uint16_t size, TChunkArena* arena);
  void release();
  // Calls visit(i, value) for i from first to first + count - 1.
  template <typename Visit>
  void visit(size_t first, size_t count, Visit visit) const;
  uint8_t* counts8() const { return static_cast<uint8_t*>(_block); }
  uint16_t* counts16() const { return static_cast<uint16_t*>(_block); }
  uint32_t* counts32() const { return static_cast<uint32_t*>(_block); }
  float* floats() const { return static_cast<float*>(_block); }

  uint16_t _size = 0;
  Width _width = Width::kCount8;
  bool _ownsBlock = false;
  // _size values of _width; null when _size is 0.
  void* _block = nullptr;
};

}  // namespace ostra

#endif  // OSTRA_UTIL_COMPACT_VALUES_H_
