/*
 * Takes the CPU count of the process's affinity mask, or 1 if the mask cannot be read, then lowers
 * it to OSTRA_THREADS when that holds a smaller positive integer.
 */
#include "util/thread_count.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string_view>

namespace ostra {

int32_t availableThreads() {
  int32_t threads = 1;
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof mask, &mask) == 0) threads = std::max(1, CPU_COUNT(&mask));
  if (const char* limit = std::getenv("OSTRA_THREADS")) {
    const std::string_view text(limit);
    int32_t wanted = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), wanted);
    // The whole text must parse, so "4x" or " 4" is ignored, as is 16 when the mask gives 8.
    if (error == std::errc() && end == text.data() + text.size() && wanted > 0 && wanted < threads) {
      threads = wanted;
    }
  }
  return threads;
}

}  // namespace ostra
