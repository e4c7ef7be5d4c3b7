#ifndef OSTRA_UTIL_READY_RANGE_H_
#define OSTRA_UTIL_READY_RANGE_H_

// The items 0 .. count - 1 of a piece of work that one thread makes ready
// in order (the rows whose gains a re-stabilisation has settled, say) while
// other threads work on those ready: take() hands out the next piece of
// ready items to each thread that asks, once, in order, and waits while none
// is ready. Every member may be called from any thread.

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace ostra {

class TReadyRange {
 public:
  // Consecutive items from `first` up to, not including, `end`; empty when
  // they are equal.
  struct Piece {
    size_t first;
    size_t end;
    bool empty() const { return first == end; }
  };

  // `count` items, handed out at most `pieceSize` (at least 1) at a time;
  // none ready yet.
  TReadyRange(size_t count, size_t pieceSize);

  // Items below `ready` (at most count) are ready; a smaller value than
  // before changes nothing.
  void release(size_t ready);
  // Hands out nothing more: waiting and later take() calls return an empty
  // piece. For a producer that fails, or a taker whose work failed.
  void abandon();
  // The next piece of ready items, waiting until there is one; an empty
  // piece once every item is handed out, or after abandon().
  Piece take();
  // Items handed out so far.
  size_t handedOut();

 private:
  std::mutex _mutex;
  std::condition_variable _moreReady;
  const size_t _count;
  const size_t _pieceSize;
  size_t _ready = 0;
  size_t _next = 0;
  bool _abandoned = false;
};

}  // namespace ostra

#endif  // OSTRA_UTIL_READY_RANGE_H_
