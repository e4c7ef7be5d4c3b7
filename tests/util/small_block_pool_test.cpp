#include "util/small_block_pool.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "util/address_sanitizer.h"
#include "util/chunk_arena.h"

namespace ostra {
namespace {

// Blocks of every size keep what is written to them until released, whatever
// other threads allocate and release meanwhile, and come aligned for any
// record.
TEST(TSmallBlockPool, BlocksOfEverySizeStayApartAcrossThreads) {
  const auto work = [](unsigned char fill) {
    TSmallBlockPool& pool = TSmallBlockPool::instance();
    for (int round = 0; round < 20; ++round) {
      std::vector<std::pair<unsigned char*, size_t>> blocks;
      for (size_t bytes = 1; bytes <= TSmallBlockPool::kLargestBlock + 64; bytes += 7) {
        auto* block = static_cast<unsigned char*>(pool.allocate(bytes));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
        std::memset(block, fill, bytes);
        blocks.emplace_back(block, bytes);
      }
      for (const auto& [block, bytes] : blocks) {
        for (size_t i = 0; i < bytes; ++i) ASSERT_EQ(block[i], fill);
        pool.release(block, bytes);
      }
    }
  };
  std::thread other(work, 0x5A);
  work(0xA5);
  other.join();
}

// Files are read on threads that end while their records live on: a block
// outlives the thread that took it, another thread releases it, and what an
// ended thread held serves the threads after it without handing out a block
// twice.
TEST(TSmallBlockPool, BlocksOutliveTheThreadsThatTookThem) {
  constexpr size_t kBytes = 48;
  TSmallBlockPool& pool = TSmallBlockPool::instance();
  std::vector<unsigned char*> kept;
  for (unsigned char reader = 1; reader <= 8; ++reader) {
    std::vector<unsigned char*> taken;
    std::thread([&pool, &taken, reader] {
      for (int i = 0; i < 500; ++i) {
        taken.push_back(static_cast<unsigned char*>(pool.allocate(kBytes)));
        std::memset(taken.back(), reader, kBytes);
        if (i % 3 == 0) pool.release(pool.allocate(kBytes * 2), kBytes * 2);  // a thread's own free list
      }
    }).join();
    for (size_t i = 0; i < taken.size(); ++i) {
      ASSERT_EQ(taken[i][0], reader);
      ASSERT_EQ(taken[i][kBytes - 1], reader);
      if (i % 2 == 0) {
        pool.release(taken[i], kBytes);
      } else {
        kept.push_back(taken[i]);
      }
    }
  }
  std::vector<unsigned char*> fresh[2];
  const auto take = [&pool](std::vector<unsigned char*>& blocks, unsigned char fill) {
    for (int i = 0; i < 3000; ++i) {
      blocks.push_back(static_cast<unsigned char*>(pool.allocate(kBytes)));
      std::memset(blocks.back(), fill, kBytes);
    }
  };
  std::thread other(take, std::ref(fresh[1]), 0xEE);
  take(fresh[0], 0xDD);
  other.join();
  std::set<unsigned char*> live(kept.begin(), kept.end());
  for (const auto& blocks : fresh) {
    for (unsigned char* block : blocks) EXPECT_TRUE(live.insert(block).second);
  }
  for (unsigned char* block : kept) EXPECT_LE(block[0], 8) << "a kept block was handed out again";
  for (unsigned char* block : fresh[1]) EXPECT_EQ(block[kBytes - 1], 0xEE);
  for (unsigned char* block : live) pool.release(block, kBytes);
}

TEST(TSmallBlockPool, ServesStandardContainers) {
  std::vector<int, SmallBlockAllocator<int>> values;
  for (int i = 0; i < 1000; ++i) values.push_back(i);  // grows past the pooled sizes
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(values[i], i);
}

TEST(TChunkArena, CutsAlignedBlocksThatStayApart) {
  TChunkArena arena;
  std::vector<std::pair<unsigned char*, size_t>> blocks;
  for (size_t bytes : {size_t{1}, size_t{2048}, size_t{3} << 20, size_t{17}, size_t{4} << 20}) {
    auto* block = static_cast<unsigned char*>(arena.allocate(bytes));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    std::memset(block, static_cast<int>(blocks.size() + 1), bytes);
    blocks.emplace_back(block, bytes);
  }
  for (size_t b = 0; b < blocks.size(); ++b) {
    const auto [block, bytes] = blocks[b];
    EXPECT_EQ(block[0], b + 1);
    EXPECT_EQ(block[bytes - 1], b + 1);
  }
  EXPECT_GE(arena.reserved(), (size_t{7} << 20));
  arena.clear();
  EXPECT_EQ(arena.reserved(), 0u);
}

// In the sanitizer build the pools must not hide their blocks from it: a
// block read past its end or after its release is reported, as a block of
// the system allocator would be. Elsewhere there is nothing to check.
class PooledBlocksUnderTheSanitizer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!addressSanitized()) GTEST_SKIP() << "not an AddressSanitizer build";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
  // Reads a byte through a pointer the compiler cannot see through.
  static unsigned char read(const unsigned char* byte) {
    const unsigned char* volatile through = byte;
    return *through;
  }
};

TEST_F(PooledBlocksUnderTheSanitizer, ReportsReadsPastTheEndAndAfterRelease) {
  TSmallBlockPool& pool = TSmallBlockPool::instance();
  for (size_t bytes : {size_t{8}, size_t{40}, TSmallBlockPool::kLargestBlock}) {
    SCOPED_TRACE(bytes);
    auto* block = static_cast<unsigned char*>(pool.allocate(bytes));
    EXPECT_DEATH(read(block + bytes), "heap-buffer-overflow");
    pool.release(block, bytes);
    EXPECT_DEATH(read(block), "heap-use-after-free");
  }
}

TEST_F(PooledBlocksUnderTheSanitizer, ReportsReadsPastAnArenaBlock) {
  TChunkArena arena;
  arena.allocate(24);
  auto* block = static_cast<unsigned char*>(arena.allocate(40));
  arena.allocate(24);
  EXPECT_DEATH(read(block + 40), "heap-buffer-overflow");
}

}  // namespace
}  // namespace ostra
