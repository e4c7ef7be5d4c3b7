#ifndef OSTRA_UTIL_SMALL_BLOCK_POOL_H_
#define OSTRA_UTIL_SMALL_BLOCK_POOL_H_

#include <cstddef>
#include <mutex>
#include <vector>

namespace ostra {

// Memory for the millions of small objects of a survey (records, their item
// lists): blocks of up to kLargestBlock bytes in size classes of 16 bytes,
// cut from chunks that the system is asked to back with huge pages, without a
// header per block. A released block goes to the free list of its class for
// the next request; chunks are kept until the process ends. Larger blocks
// come from ::operator new. Thread-safe.
//
// Under AddressSanitizer every block comes from ::operator new, so that the
// sanitizer sees each one.
class TSmallBlockPool {
 public:
  static constexpr size_t kLargestBlock = 256;

  // The process's pool; it is never destroyed, so that objects freed while
  // the process ends still find it.
  static TSmallBlockPool& instance();

  void* allocate(size_t bytes);
  // `bytes` must be the size the block was allocated with.
  void release(void* block, size_t bytes);

 private:
  static constexpr size_t kGranule = 16;
  static constexpr size_t kClasses = kLargestBlock / kGranule;
  struct FreeBlock {
    FreeBlock* next;
  };

  TSmallBlockPool() = default;
  // A block of `classSize` bytes from the current chunk or a new one.
  char* carve(size_t classSize);

  std::mutex _mutex;
  FreeBlock* _free[kClasses] = {};
  char* _next = nullptr;
  size_t _left = 0;
};

// An allocator for standard containers that takes small blocks from the pool.
template <typename T>
struct SmallBlockAllocator {
  using value_type = T;

  SmallBlockAllocator() = default;
  template <typename U>
  SmallBlockAllocator(const SmallBlockAllocator<U>&) {}  // NOLINT: converts like std::allocator

  T* allocate(size_t count) { return static_cast<T*>(TSmallBlockPool::instance().allocate(count * sizeof(T))); }
  void deallocate(T* block, size_t count) { TSmallBlockPool::instance().release(block, count * sizeof(T)); }

  template <typename U>
  bool operator==(const SmallBlockAllocator<U>&) const { return true; }
  template <typename U>
  bool operator!=(const SmallBlockAllocator<U>&) const { return false; }
};

}  // namespace ostra

#endif  // OSTRA_UTIL_SMALL_BLOCK_POOL_H_
