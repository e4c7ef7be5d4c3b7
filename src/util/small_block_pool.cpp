/*
 * Serves small blocks from per-thread stores. allocate maps a size to a 16-byte class and pops
 * that class's list or carves from the thread's chunk; refill turns to the shared lists under the
 * mutex before carving. release pushes onto the releasing thread's lists. A ThreadStore destructor
 * moves the lists and chunk rest into the shared store, and later calls on that thread use the
 * shared store under the lock.
 */
#include "util/small_block_pool.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

#include "util/address_sanitizer.h"

namespace ostra {
namespace {

// Under AddressSanitizer every block is the sanitizer's own allocation.
constexpr bool kPooled = !addressSanitized();

// Chunk size and alignment, 2 MiB, so each chunk can be backed by one huge page.
constexpr size_t kHugePage = size_t{2} << 20;

}  // namespace

// Gives the thread's store back to the pool when the thread ends.
class TSmallBlockPool::ThreadStore {
 public:
  ~ThreadStore() {
    TSmallBlockPool::instance().giveBack(_store);
    tEnded = true;
  }
  Store& store() { return _store; }
  // Set once the store is gone: blocks released while the thread's other
  // objects are destroyed go to the pool's own store.
  static thread_local bool tEnded;

 private:
  Store _store;
};

thread_local bool TSmallBlockPool::ThreadStore::tEnded = false;

TSmallBlockPool& TSmallBlockPool::instance() {
  // Allocated and never deleted, so it outlives the thread_local and static destructors that still
  // release blocks.
  static TSmallBlockPool* const pool = new TSmallBlockPool;
  return *pool;
}

TSmallBlockPool::Store* TSmallBlockPool::threadStore() {
  // The flag is checked before the thread_local is touched, so a block freed after the store's
  // destructor does not reach a destroyed store.
  if (ThreadStore::tEnded) return nullptr;
  thread_local ThreadStore store;
  return &store.store();
}

void TSmallBlockPool::FreeList::push(FreeBlock* block) {
  block->next = head;
  head = block;
  // tail is kept only so take can splice a whole list in constant time; push sets it only when the
  // list was empty.
  if (tail == nullptr) tail = block;
}

TSmallBlockPool::FreeBlock* TSmallBlockPool::FreeList::pop() {
  FreeBlock* block = head;
  if (block == nullptr) return nullptr;
  head = block->next;
  if (head == nullptr) tail = nullptr;
  return block;
}

void TSmallBlockPool::FreeList::take(FreeList& other) {
  if (other.head == nullptr) return;
  other.tail->next = head;
  if (tail == nullptr) tail = other.tail;
  head = other.head;
  other = FreeList();
}

void* TSmallBlockPool::allocate(size_t bytes) {
  if (!kPooled || bytes == 0 || bytes > kLargestBlock) return ::operator new(bytes);
  // Example: 1..16 bytes give index 0, 17..32 give index 1, and 256 gives index 15; each block is
  // (index + 1) * 16 bytes.
  const size_t index = (bytes - 1) / kGranule;
  Store* store = threadStore();
  if (store == nullptr) {
    const std::lock_guard<std::mutex> lock(_mutex);
    if (FreeBlock* block = _shared.free[index].pop()) return block;
    return carve(_shared, (index + 1) * kGranule);
  }
  if (FreeBlock* block = store->free[index].pop()) return block;
  return refill(*store, index);
}

void TSmallBlockPool::release(void* block, size_t bytes) {
  if (block == nullptr) return;
  if (!kPooled || bytes == 0 || bytes > kLargestBlock) {
    ::operator delete(block);
    return;
  }
  const size_t index = (bytes - 1) / kGranule;
  auto* freed = static_cast<FreeBlock*>(block);
  if (Store* store = threadStore()) {
    store->free[index].push(freed);
    return;
  }
  const std::lock_guard<std::mutex> lock(_mutex);
  _shared.free[index].push(freed);
}

void* TSmallBlockPool::refill(Store& store, size_t index) {
  const size_t classSize = (index + 1) * kGranule;
  // Carving from a chunk with room needs no lock; only when the chunk runs short are ended
  // threads' blocks taken.
  if (classSize <= store.left) return carve(store, classSize);
  const std::lock_guard<std::mutex> lock(_mutex);
  store.free[index].take(_shared.free[index]);
  if (FreeBlock* block = store.free[index].pop()) return block;
  return carve(store, classSize);
}

char* TSmallBlockPool::carve(Store& store, size_t classSize) {
  if (classSize > store.left) {
    // This branch touches _rests and is only reached with the mutex held. The current chunk's
    // remainder is dropped, and only the last saved rest is tried.
    if (!_rests.empty() && _rests.back().second >= classSize) {
      store.next = _rests.back().first;
      store.left = _rests.back().second;
      _rests.pop_back();
    } else {
      void* chunk = std::aligned_alloc(kHugePage, kHugePage);
      if (chunk == nullptr) throw std::bad_alloc();
      madvise(chunk, kHugePage, MADV_HUGEPAGE);  // advice only
      store.next = static_cast<char*>(chunk);
      store.left = kHugePage;
    }
  }
  char* block = store.next;
  store.next += classSize;
  store.left -= classSize;
  return block;
}

void TSmallBlockPool::giveBack(Store& store) {
  const std::lock_guard<std::mutex> lock(_mutex);
  for (size_t index = 0; index < kClasses; ++index) _shared.free[index].take(store.free[index]);
  // Only rests of at least kLargestBlock bytes are kept, so a kept rest fits any class.
  if (store.left >= kLargestBlock) _rests.emplace_back(store.next, store.left);
  store = Store();
}

}  // namespace ostra
