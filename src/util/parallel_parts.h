#ifndef OSTRA_UTIL_PARALLEL_PARTS_H_
#define OSTRA_UTIL_PARALLEL_PARTS_H_

// Work on a run of items split into consecutive parts, one thread each, the
// calling thread taking the first part: each part's work depends on its own
// items alone, so the results are the same for any number of threads.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace ostra {

// How many parts runInParts makes of `count` items: at most `threads`, none
// of fewer than `leastPerPart` items, and at least one.
size_t partsFor(size_t count, int32_t threads, size_t leastPerPart);

// The first item of part `part` of `parts` of `count` items; part `parts`
// gives `count`.
inline size_t partStart(size_t count, size_t parts, size_t part) { return count * part / parts; }

// Calls work(part, from, to) for each part, items from .. to - 1, on
// partsFor(count, threads, leastPerPart) threads. An exception of any part
// passes on once every part has ended (that of the earliest part).
void runInParts(size_t count, int32_t threads, size_t leastPerPart,
                const std::function<void(size_t part, size_t from, size_t to)>& work);

}  // namespace ostra

#endif  // OSTRA_UTIL_PARALLEL_PARTS_H_
