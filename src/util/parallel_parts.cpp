/*
 * Splits `count` items into consecutive parts run at once, one thread each, with the caller
 * running part 0. Each part's exception is caught into its own slot, and the earliest one is
 * rethrown only after every thread has joined.
 */
#include "util/parallel_parts.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

namespace ostra {

size_t partsFor(size_t count, int32_t threads, size_t leastPerPart) {
  const auto most = static_cast<size_t>(std::max(threads, 1));
  // Example: 1000 items, 8 threads and at least 300 a part give 1000 / 300 = 3 parts; 100 items
  // give 0, raised to 1.
  return std::max<size_t>(1, std::min(most, count / std::max<size_t>(leastPerPart, 1)));
}

void runInParts(size_t count, int32_t threads, size_t leastPerPart,
                const std::function<void(size_t part, size_t from, size_t to)>& work) {
  const size_t parts = partsFor(count, threads, leastPerPart);
  std::vector<std::exception_ptr> errors(parts);
  const auto run = [&](size_t part) {
    try {
      work(part, partStart(count, parts, part), partStart(count, parts, part + 1));
    } catch (...) {
      errors[part] = std::current_exception();
    }
  };
  std::vector<std::thread> helpers;
  helpers.reserve(parts - 1);
  for (size_t part = 1; part < parts; ++part) helpers.emplace_back(run, part);
  run(0);
  for (std::thread& helper : helpers) helper.join();
  for (const std::exception_ptr& error : errors) {
    if (error) std::rethrow_exception(error);
  }
}

}  // namespace ostra
