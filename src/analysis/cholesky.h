#ifndef OSTRA_ANALYSIS_CHOLESKY_H_
#define OSTRA_ANALYSIS_CHOLESKY_H_

// The small dense linear algebra of the fits: Cholesky factors, solves and
// inverses of symmetric positive definite matrices of a few rows, stored
// row-major in caller-owned buffers, so that a fit sized once allocates
// nothing per spectrum.

#include <cstddef>

namespace ostra {

// In-place Cholesky factor L (lower triangle, row-major m x m) of a
// symmetric matrix; false when it is not positive definite (a pivot below
// 1e-13 of its diagonal element counts as singular).
bool choleskyFactor(double* a, size_t m);

// Solves L L^T x = b in place for the factor of choleskyFactor.
void choleskySolve(const double* l, size_t m, double* b);

// inverse = (L L^T)^-1, column by column; `column` holds m values.
void choleskyInverse(const double* l, size_t m, double* column, double* inverse);

inline double dot(const double* a, const double* b, size_t n) {
  double s = 0;
  for (size_t i = 0; i < n; ++i) s += a[i] * b[i];
  return s;
}

}  // namespace ostra

#endif  // OSTRA_ANALYSIS_CHOLESKY_H_
