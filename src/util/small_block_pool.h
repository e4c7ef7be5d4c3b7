#ifndef OSTRA_UTIL_SMALL_BLOCK_POOL_H_
#define OSTRA_UTIL_SMALL_BLOCK_POOL_H_

#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

namespace ostra {

// Memory for the millions of small objects of a survey (records, their item
// lists): blocks of up to kLargestBlock bytes in size classes of 16 bytes,
// cut from chunks that the system is asked to back with huge pages, without a
// header per block. A released block goes to the free list of its class for
// the next request; chunks are kept until the process ends. Larger blocks
// come from ::operator new. Thread-safe.
//
// Each thread allocates from and releases to lists and a chunk of its own,
// without a lock, so that files read at once do not queue for memory; a
// block may be released by another thread than the one that took it. When a
// thread ends, what it holds goes back to the pool for the threads after it.
//
// Under AddressSanitizer every block comes from ::operator new, so that the
// sanitizer sees each one.
class TSmallBlockPool {
 public:
  static constexpr size_t kLargestBlock = 256;
  // Blocks are handed out in multiples of this size.
  static constexpr size_t kGranule = 16;

  // The process's pool; it is never destroyed, so that objects freed while
  // the process ends still find it.
  static TSmallBlockPool& instance();

  void* allocate(size_t bytes);
  // `bytes` must be the size the block was allocated with.
  void release(void* block, size_t bytes);

 private:
  static constexpr size_t kClasses = kLargestBlock / kGranule;
  struct FreeBlock {
    FreeBlock* next;
  };
  // A free list that can take another whole.
  struct FreeList {
    FreeBlock* head = nullptr;
    FreeBlock* tail = nullptr;
    void push(FreeBlock* block);
    FreeBlock* pop();
    // Puts every block of `other` on this list and empties it.
    void take(FreeList& other);
  };
  // What one thread allocates from: free lists and the rest of a chunk.
  struct Store {
    FreeList free[kClasses];
    char* next = nullptr;
    size_t left = 0;
  };
  class ThreadStore;

  TSmallBlockPool() = default;
  // The calling thread's store; nullptr once the thread is ending.
  static Store* threadStore();
  // A block of class `index` for `store`: from the lists of ended threads,
  // else cut from its chunk or a new one.
  void* refill(Store& store, size_t index);
  // A block of `classSize` bytes from the store's chunk, or from another
  // one when the rest is too small (blocks of smaller classes do not go
  // back for it). Needs the lock when `store` is the pool's own.
  char* carve(Store& store, size_t classSize);
  // Takes in what an ending thread's store holds.
  void giveBack(Store& store);

  std::mutex _mutex;
  // Under the lock: the blocks and chunk rests of ended threads, and the
  // store of threads already ending.
  Store _shared;
  std::vector<std::pair<char*, size_t>> _rests;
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
