#ifndef OSTRA_UTIL_CHUNK_ARENA_H_
#define OSTRA_UTIL_CHUNK_ARENA_H_

#include <cstddef>
#include <memory>
#include <vector>

namespace ostra {

// Memory for many small blocks that all live as long as the arena: a survey's
// spectra, say. Blocks are cut from large chunks, which the system is asked to
// back with huge pages, so that filling hundreds of megabytes costs a few
// hundred page faults instead of one per 4 KiB; nothing is freed before the
// arena ends. One thread at a time may allocate. Under AddressSanitizer each
// block is an allocation of its own, of its exact size, so that the sanitizer
// sees reads past its end.
class TChunkArena {
 public:
  TChunkArena();
  TChunkArena(const TChunkArena&) = delete;
  TChunkArena& operator=(const TChunkArena&) = delete;

  // `bytes` bytes aligned to 16 bytes; never null (bad_alloc when memory is
  // out).
  void* allocate(size_t bytes);
  // Frees every block at once.
  void clear();
  // Takes over the chunks of `other`, which is left empty; blocks of both
  // stay where they are and now live as long as this arena.
  void absorb(TChunkArena& other);
  // Bytes taken from the system so far.
  size_t reserved() const { return _reserved; }
  // Bytes handed out in blocks so far (alignment included).
  size_t used() const { return _used; }

 private:
  struct ChunkDeleter {
    void operator()(char* chunk) const;
  };
  using Chunk = std::unique_ptr<char, ChunkDeleter>;

  char* newChunk(size_t bytes);
  // A block of exactly `bytes` bytes in a chunk of its own.
  void* ownBlock(size_t bytes);

  std::vector<Chunk> _chunks;
  char* _next = nullptr;
  size_t _left = 0;
  size_t _reserved = 0;
  size_t _used = 0;
  size_t _nextChunkSize;
};

}  // namespace ostra

#endif  // OSTRA_UTIL_CHUNK_ARENA_H_
