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

SmallBlockPool& SmallBlockPool::instance() {
  static SmallBlockPool* const pool = new SmallBlockPool;
  return *pool;
}

void* SmallBlockPool::allocate(size_t bytes) {
  if (!kPooled || bytes == 0 || bytes > kLargestBlock) return ::operator new(bytes);
  const size_t index = (bytes - 1) / kGranule;
  const std::lock_guard<std::mutex> lock(mutex_);
  if (FreeBlock* block = free_[index]) {
    free_[index] = block->next;
    return block;
  }
  return carve((index + 1) * kGranule);
}

void SmallBlockPool::release(void* block, size_t bytes) {
  if (block == nullptr) return;
  if (!kPooled || bytes == 0 || bytes > kLargestBlock) {
    ::operator delete(block);
    return;
  }
  const size_t index = (bytes - 1) / kGranule;
  auto* freed = static_cast<FreeBlock*>(block);
  const std::lock_guard<std::mutex> lock(mutex_);
  freed->next = free_[index];
  free_[index] = freed;
}

char* SmallBlockPool::carve(size_t classSize) {
  if (classSize > left_) {
    // The rest of the old chunk is too small for this class; blocks of
    // smaller classes do not go back for it.
    void* chunk = std::aligned_alloc(kHugePage, kHugePage);
    if (chunk == nullptr) throw std::bad_alloc();
    madvise(chunk, kHugePage, MADV_HUGEPAGE);  // advice only
    next_ = static_cast<char*>(chunk);
    left_ = kHugePage;
  }
  char* block = next_;
  next_ += classSize;
  left_ -= classSize;
  return block;
}

}  // namespace ostra
