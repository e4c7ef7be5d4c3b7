#include "util/chunk_arena.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>
#include <utility>

namespace ostra {
namespace {

// Huge pages are 2 MiB on the machines the tool runs on; a chunk is a few of
// them, so that a small survey does not reserve much.
constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kChunkSize = 4 * kHugePage;
constexpr size_t kAlignment = 16;

size_t roundUp(size_t value, size_t unit) { return (value + unit - 1) / unit * unit; }

}  // namespace

void TChunkArena::ChunkDeleter::operator()(char* chunk) const { std::free(chunk); }

void* TChunkArena::allocate(size_t bytes) {
  bytes = roundUp(bytes == 0 ? 1 : bytes, kAlignment);
  if (bytes > _left) {
    // A block larger than a quarter chunk gets a chunk of its own, which
    // leaves the current one to the blocks after it.
    if (bytes > kChunkSize / 4) return newChunk(bytes);
    _next = newChunk(kChunkSize);
    _left = kChunkSize;
  }
  char* block = _next;
  _next += bytes;
  _left -= bytes;
  return block;
}

char* TChunkArena::newChunk(size_t bytes) {
  const size_t size = roundUp(bytes, kHugePage);
  void* memory = std::aligned_alloc(kHugePage, size);
  if (memory == nullptr) throw std::bad_alloc();
  // Advice only: without huge pages the chunk works as well, just slower.
  Chunk chunk(static_cast<char*>(memory));
  madvise(memory, size, MADV_HUGEPAGE);
  _chunks.push_back(std::move(chunk));
  _reserved += size;
  return _chunks.back().get();
}

void TChunkArena::absorb(TChunkArena& other) {
  for (Chunk& chunk : other._chunks) _chunks.push_back(std::move(chunk));
  _reserved += other._reserved;
  other._chunks.clear();
  other._next = nullptr;
  other._left = 0;
  other._reserved = 0;
}

void TChunkArena::clear() {
  _chunks.clear();
  _next = nullptr;
  _left = 0;
  _reserved = 0;
}

}  // namespace ostra
