/*
 * Factors a symmetric positive definite row-major matrix in place into its lower Cholesky factor,
 * reading and writing only the lower triangle. It then solves with that factor by forward and back
 * substitution, or inverts it one unit column at a time.
 */
#include "analysis/cholesky.h"

#include <algorithm>
#include <cmath>

namespace ostra {
namespace {

// A pivot below this fraction of its diagonal element marks the matrix as
// singular.
constexpr double kPivotFloor = 1e-13;

}  // namespace

bool choleskyFactor(double* a, size_t m) {
  for (size_t j = 0; j < m; ++j) {
    double* row = a + j * m;
    const double diagonal = row[j];
    double d = diagonal;
    for (size_t k = 0; k < j; ++k) d -= row[k] * row[k];
    // The negated test also rejects a NaN pivot and a diagonal of 0 or below. For example, a
    // diagonal of 4 left at 1e-14 is below 4e-13, so the matrix counts as singular.
    if (!(d > kPivotFloor * diagonal)) return false;
    row[j] = std::sqrt(d);
    for (size_t i = j + 1; i < m; ++i) {
      double* other = a + i * m;
      double s = other[j];
      for (size_t k = 0; k < j; ++k) s -= other[k] * row[k];
      other[j] = s / row[j];
    }
  }
  return true;
}

void choleskySolve(const double* l, size_t m, double* b) {
  for (size_t i = 0; i < m; ++i) {
    double s = b[i];
    for (size_t k = 0; k < i; ++k) s -= l[i * m + k] * b[k];
    b[i] = s / l[i * m + i];
  }
  // Counts an unsigned index down from m-1 to 0 without wrapping around.
  for (size_t i = m; i-- > 0;) {
    double s = b[i];
    // Applies L^T by reading column i of L, so no transposed copy is needed.
    for (size_t k = i + 1; k < m; ++k) s -= l[k * m + i] * b[k];
    b[i] = s / l[i * m + i];
  }
}

// `column` is scratch space, refilled with each unit vector, so the call allocates nothing.
void choleskyInverse(const double* l, size_t m, double* column, double* inverse) {
  for (size_t c = 0; c < m; ++c) {
    std::fill(column, column + m, 0.0);
    column[c] = 1.0;
    choleskySolve(l, m, column);
    for (size_t r = 0; r < m; ++r) inverse[r * m + c] = column[r];
  }
}

}  // namespace ostra
