#include "util/small_block_pool.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace ostra {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPooled = false;
#else
constexpr bool kPooled = true;
#endif

constexpr size_t kHugePage = size_t{2} << 20;

}  // namespace

TSmallBlockPool& TSmallBlockPool::instance() {
  static TSmallBlockPool* const pool = new TSmallBlockPool;
  return *pool;
}

void* TSmallBlockPool::allocate(size_t bytes) {
  if (!kPooled || bytes == 0 || bytes > kLargestBlock) return ::operator new(bytes);
  const size_t index = (bytes - 1) / kGranule;
  const std::lock_guard<std::mutex> lock(_mutex);
  if (FreeBlock* block = _free[index]) {
    _free[index] = block->next;
    return block;
  }
  return carve((index + 1) * kGranule);
}

void TSmallBlockPool::release(void* block, size_t bytes) {
  if (block == nullptr) return;
  if (!kPooled || bytes == 0 || bytes > kLargestBlock) {
    ::operator delete(block);
    return;
  }
  const size_t index = (bytes - 1) / kGranule;
  auto* freed = static_cast<FreeBlock*>(block);
  const std::lock_guard<std::mutex> lock(_mutex);
  freed->next = _free[index];
  _free[index] = freed;
}

char* TSmallBlockPool::carve(size_t classSize) {
  if (classSize > _left) {
    // The rest of the old chunk is too small for this class; blocks of
    // smaller classes do not go back for it.
    void* chunk = std::aligned_alloc(kHugePage, kHugePage);
    if (chunk == nullptr) throw std::bad_alloc();
    madvise(chunk, kHugePage, MADV_HUGEPAGE);  // advice only
    _next = static_cast<char*>(chunk);
    _left = kHugePage;
  }
  char* block = _next;
  _next += classSize;
  _left -= classSize;
  return block;
}

}  // namespace ostra
