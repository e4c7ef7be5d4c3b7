#ifndef OSTRA_TESTS_GAMMATOOLS_ALLOCATION_COUNTER_H_
#define OSTRA_TESTS_GAMMATOOLS_ALLOCATION_COUNTER_H_

// Replaces the global allocation functions of the test program that includes
// this header (exactly one source file of it may) with ones that count every
// allocation, for tests that check a hot path allocates nothing.

#include <atomic>
#include <cstdlib>
#include <new>

namespace ostra::testing {
inline std::atomic<long> allocations{0};
}  // namespace ostra::testing

void* operator new(std::size_t size) {
  ++ostra::testing::allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

#endif  // OSTRA_TESTS_GAMMATOOLS_ALLOCATION_COUNTER_H_
