#ifndef OSTRA_FUZZ_FINDING_H_
#define OSTRA_FUZZ_FINDING_H_

// Ends a fuzz target's run on a broken promise. libFuzzer takes the abort for
// a crash and keeps the input as its reproducer; the reason goes to stderr.

#include <cstdio>
#include <cstdlib>
#include <string>

namespace ostra {

[[noreturn]] inline void finding(const std::string& what) {
  std::fprintf(stderr, "FINDING: %s\n", what.c_str());
  std::abort();
}

}  // namespace ostra

#endif  // OSTRA_FUZZ_FINDING_H_
