#ifndef OSTRA_UTIL_THREAD_COUNT_H_
#define OSTRA_UTIL_THREAD_COUNT_H_

// How many threads a run may keep busy: the CPUs of the process's affinity
// mask, which taskset, cgroups and batch schedulers (Slurm, GNU parallel's
// --cpus) set, lowered by the environment variable OSTRA_THREADS when it
// names a smaller positive whole number. Never below 1.

#include <cstdint>

namespace ostra {

int32_t availableThreads();

}  // namespace ostra

#endif  // OSTRA_UTIL_THREAD_COUNT_H_
