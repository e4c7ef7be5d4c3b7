#include "util/chunk_arena.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

#include "util/address_sanitizer.h"

namespace ostra {
namespace {

// Huge pages are 2 MiB on the machines the tool runs on; a chunk is a few of
// them. The first chunk is small, so that a small file (one of thousands
// read one by one) neither reserves nor zeroes much; the second is one huge
// page, so that a larger one soon fills huge pages rather than 4 KiB ones.
constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kChunkSize = 4 * kHugePage;
constexpr size_t kFirstChunkSize = size_t{64} << 10;
constexpr size_t kAlignment = 16;

size_t roundUp(size_t value, size_t unit) { return (value + unit - 1) / unit * unit; }

}  // namespace

TChunkArena::TChunkArena() : _nextChunkSize(kFirstChunkSize) {}

void TChunkArena::ChunkDeleter::operator()(char* chunk) const { std::free(chunk); }

void* TChunkArena::allocate(size_t bytes) {
  if (addressSanitized()) return ownBlock(bytes);
  bytes = roundUp(bytes == 0 ? 1 : bytes, kAlignment);
  _used += bytes;
  if (bytes > _left) {
    // A block larger than a quarter chunk gets a chunk of its own, which
    // leaves the current one to the blocks after it.
    if (bytes > kChunkSize / 4) return newChunk(bytes);
    const size_t size = std::max(bytes, _nextChunkSize);
    _next = newChunk(size);
    _left = size;
    _nextChunkSize = _nextChunkSize < kHugePage ? kHugePage : kChunkSize;
  }
  char* block = _next;
  _next += bytes;
  _left -= bytes;
  return block;
}

char* TChunkArena::newChunk(size_t bytes) {
  const bool huge = bytes >= kHugePage;
  const size_t alignment = huge ? kHugePage : kAlignment;
  const size_t size = roundUp(bytes, alignment);
  void* memory = std::aligned_alloc(alignment, size);
  if (memory == nullptr) throw std::bad_alloc();
  Chunk chunk(static_cast<char*>(memory));
  // Advice only: without huge pages the chunk works as well, just slower.
  if (huge) madvise(memory, size, MADV_HUGEPAGE);
  _chunks.push_back(std::move(chunk));
  _reserved += size;
  return _chunks.back().get();
}

void* TChunkArena::ownBlock(size_t bytes) {
  void* memory = nullptr;
  if (posix_memalign(&memory, kAlignment, bytes == 0 ? 1 : bytes) != 0) throw std::bad_alloc();
  _chunks.emplace_back(static_cast<char*>(memory));
  _reserved += bytes;
  _used += bytes;
  return memory;
}

void TChunkArena::absorb(TChunkArena& other) {
  for (Chunk& chunk : other._chunks) _chunks.push_back(std::move(chunk));
  _reserved += other._reserved;
  _used += other._used;
  other._chunks.clear();
  other.clear();
}

void TChunkArena::clear() {
  _chunks.clear();
  _next = nullptr;
  _left = 0;
  _reserved = 0;
  _used = 0;
  _nextChunkSize = kFirstChunkSize;
}

}  // namespace ostra
