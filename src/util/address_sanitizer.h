#ifndef OSTRA_UTIL_ADDRESS_SANITIZER_H_
#define OSTRA_UTIL_ADDRESS_SANITIZER_H_

namespace ostra {

// Whether this build runs under AddressSanitizer. The memory pools of the
// tool hand out blocks the sanitizer cannot tell apart, so under it they give
// every block its own allocation: a read past a block's end or after its
// release is then reported rather than landing in a neighbour.
constexpr bool addressSanitized() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#else
  return false;
#endif
}

}  // namespace ostra

#endif  // OSTRA_UTIL_ADDRESS_SANITIZER_H_
