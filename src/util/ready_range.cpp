/*
 * A mutex guards the ready mark, the next item to hand out and the abandoned flag. release and
 * abandon wake every taker waiting on the condition variable.
 */
#include "util/ready_range.h"

#include <algorithm>

namespace ostra {

TReadyRange::TReadyRange(size_t count, size_t pieceSize) : _count(count), _pieceSize(std::max<size_t>(pieceSize, 1)) {}

void TReadyRange::release(size_t ready) {
  {
    const std::lock_guard<std::mutex> lock(_mutex);
    ready = std::min(ready, _count);
    if (ready <= _ready) return;
    _ready = ready;
  }
  _moreReady.notify_all();
}

void TReadyRange::abandon() {
  {
    const std::lock_guard<std::mutex> lock(_mutex);
    _abandoned = true;
  }
  _moreReady.notify_all();
}

TReadyRange::Piece TReadyRange::take() {
  std::unique_lock<std::mutex> lock(_mutex);
  _moreReady.wait(lock, [this] { return _abandoned || _next >= _count || _next < _ready; });
  if (_abandoned || _next >= _count) return {_next, _next};
  // With _next 10, _pieceSize 8 and _ready 14, the piece is 10..14: a piece never reaches past the
  // ready mark.
  const Piece piece{_next, std::min(_next + _pieceSize, _ready)};
  _next = piece.end;
  return piece;
}

size_t TReadyRange::handedOut() {
  const std::lock_guard<std::mutex> lock(_mutex);
  return _next;
}

}  // namespace ostra
