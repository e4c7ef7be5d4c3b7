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

void ChunkArena::ChunkDeleter::operator()(char* chunk) const { std::free(chunk); }

void* ChunkArena::allocate(size_t bytes) {
  bytes = roundUp(bytes == 0 ? 1 : bytes, kAlignment);
  if (bytes > left_) {
    // A block larger than a quarter chunk gets a chunk of its own, which
    // leaves the current one to the blocks after it.
    if (bytes > kChunkSize / 4) return newChunk(bytes);
    next_ = newChunk(kChunkSize);
    left_ = kChunkSize;
  }
  char* block = next_;
  next_ += bytes;
  left_ -= bytes;
  return block;
}

char* ChunkArena::newChunk(size_t bytes) {
  const size_t size = roundUp(bytes, kHugePage);
  void* memory = std::aligned_alloc(kHugePage, size);
  if (memory == nullptr) throw std::bad_alloc();
  // Advice only: without huge pages the chunk works as well, just slower.
  Chunk chunk(static_cast<char*>(memory));
  madvise(memory, size, MADV_HUGEPAGE);
  chunks_.push_back(std::move(chunk));
  reserved_ += size;
  return chunks_.back().get();
}

void ChunkArena::absorb(ChunkArena& other) {
  for (Chunk& chunk : other.chunks_) chunks_.push_back(std::move(chunk));
  reserved_ += other.reserved_;
  other.chunks_.clear();
  other.next_ = nullptr;
  other.left_ = 0;
  other.reserved_ = 0;
}

void ChunkArena::clear() {
  chunks_.clear();
  next_ = nullptr;
  left_ = 0;
  reserved_ = 0;
}

}  // namespace ostra
