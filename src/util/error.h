#ifndef OSTRA_UTIL_ERROR_H_
#define OSTRA_UTIL_ERROR_H_

#include <stdexcept>
#include <string>

namespace ostra {

// What a failure means for the run. Callers decide from the kind, never from
// the message text or from the stage that happened to be running: bad input
// is reported and the run goes on (its outputs are still complete for what
// could be read); the other kinds mean an output that was asked for is
// missing or broken, and the run ends with a failure status.
enum class TErrorKind {
  ekBadInput,       // a data file, template or calibration that cannot be used as it is
  ekFailedWrite,    // an output file could not be written
  ekRefusedRun,     // the run, or one export of it, was refused before it started
  ekInternalFault,  // a broken invariant, or a resource (memory) running out
};

// True for the kinds after which the run counts as failed.
inline bool failsRun(TErrorKind kind) { return kind != TErrorKind::ekBadInput; }

// The one exception type the system raises; what() is the user-facing message.
// Every raise names its kind: what follows a failure is decided from it, and
// a kind left to a default would let a broken invariant pass for bad input.
class OstraError : public std::runtime_error {
 public:
  explicit OstraError(const std::string& message, TErrorKind kind) : std::runtime_error(message), FKind(kind) {}

  TErrorKind kind() const { return FKind; }

 private:
  TErrorKind FKind;
};

// A required JSON member is missing: bad input.
class JsonNotFoundError : public OstraError {
 public:
  explicit JsonNotFoundError(const std::string& message) : OstraError(message, TErrorKind::ekBadInput) {}
};

// A JSON value does not convert to the type a field needs: bad input.
class JsonConversionError : public OstraError {
 public:
  explicit JsonConversionError(const std::string& message) : OstraError(message, TErrorKind::ekBadInput) {}
};

}  // namespace ostra

#endif  // OSTRA_UTIL_ERROR_H_
