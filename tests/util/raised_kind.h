#ifndef OSTRA_TESTS_UTIL_RAISED_KIND_H_
#define OSTRA_TESTS_UTIL_RAISED_KIND_H_

// For tests of what a failure means: the kind of the OstraError an action
// raises, printed by name when an expectation fails.

#include <optional>
#include <ostream>

#include "util/error.h"

namespace ostra {

inline std::ostream& operator<<(std::ostream& out, TErrorKind kind) {
  switch (kind) {
    case TErrorKind::ekBadInput:
      return out << "ekBadInput";
    case TErrorKind::ekFailedWrite:
      return out << "ekFailedWrite";
    case TErrorKind::ekRefusedRun:
      return out << "ekRefusedRun";
    case TErrorKind::ekInternalFault:
      return out << "ekInternalFault";
  }
  return out << "TErrorKind(" << static_cast<int>(kind) << ")";
}

namespace testing {

// The kind of the OstraError that `action()` raises; nullopt when it raises
// none. Any other exception passes on, failing the test that expected a kind.
template <typename Action>
std::optional<TErrorKind> raisedKind(Action&& action) {
  try {
    action();
  } catch (const OstraError& error) {
    return error.kind();
  }
  return std::nullopt;
}

}  // namespace testing
}  // namespace ostra

#endif  // OSTRA_TESTS_UTIL_RAISED_KIND_H_
