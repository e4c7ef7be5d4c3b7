#ifndef OSTRA_UTIL_ERROR_H_
#define OSTRA_UTIL_ERROR_H_

#include <stdexcept>

namespace ostra {

// The one exception type the system raises; what() is the user-facing message.
class OstraError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A required JSON member is missing.
class JsonNotFoundError : public OstraError {
 public:
  using OstraError::OstraError;
};

// A JSON value does not convert to the type a field needs.
class JsonConversionError : public OstraError {
 public:
  using OstraError::OstraError;
};

}  // namespace ostra

#endif  // OSTRA_UTIL_ERROR_H_
