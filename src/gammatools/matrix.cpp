#include "gammatools/matrix.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace ostra {

namespace {

constexpr double kSingularPivot = 1e-14;

constexpr size_t kLanes = 4;

// The indices first, first + 1, ... of up to kLanes lanes below `end`;
// lanes past the end repeat the last index, so that every lane reads
// something, and are not stored.
struct Lanes {
  size_t index[kLanes];
  size_t width;  // lanes in use
  size_t operator[](size_t lane) const { return index[lane]; }
};

Lanes lanesFrom(size_t first, size_t end) {
  Lanes lanes{};
  for (size_t lane = 0; lane < kLanes; ++lane) lanes.index[lane] = std::min(first + lane, end - 1);
  lanes.width = std::min(kLanes, end - first);
  return lanes;
}

// multiplyTransposedSelf for kCols columns: the sums of the upper triangle
// stay in registers through the pass.
template <size_t kCols>
void multiplyTransposedSelfOf(const TMatrix& a, const std::vector<size_t>& rows, TMatrix& c) {
  double sums[kCols][kCols] = {};
  for (size_t k : rows) {
    const double* ak = a[k];
    for (size_t i = 0; i < kCols; ++i) {
      for (size_t j = i; j < kCols; ++j) sums[i][j] += ak[i] * ak[j];
    }
  }
  for (size_t i = 0; i < kCols; ++i) {
    for (size_t j = i; j < kCols; ++j) c[i][j] = c[j][i] = sums[i][j];
  }
}

}  // namespace

void TMatrix::resize(size_t rows, size_t cols) {
  if (rows == 0 || cols == 0) rows = cols = 0;
  _rows = rows;
  _cols = cols;
  _values.assign(rows * cols, 0.0);
}

void TMatrix::reserve(size_t rows, size_t cols) {
  _values.reserve(rows * cols);
  _pivots.reserve(std::max(rows, cols));
}

void TMatrix::copyFrom(const TMatrix& source) {
  if (&source == this) return;
  _rows = source._rows;
  _cols = source._cols;
  _values.assign(source._values.begin(), source._values.end());
}

void TMatrix::swapRows(size_t r1, size_t r2) {
  if (r1 == r2) return;
  std::swap_ranges((*this)[r1], (*this)[r1] + _cols, (*this)[r2]);
}

void TMatrix::swapCols(size_t c1, size_t c2) {
  if (c1 == c2) return;
  for (size_t r = 0; r < _rows; ++r) std::swap((*this)[r][c1], (*this)[r][c2]);
}

bool TMatrix::invert() {
  assert(_rows == _cols);
  const size_t n = _rows;
  TMatrix& m = *this;
  _pivots.clear();
  for (size_t s = 0; s < n; ++s) {
    // The first element of strictly largest magnitude, scanning row by row.
    size_t pivotRow = s;
    size_t pivotCol = s;
    double largest = std::fabs(m[s][s]);
    for (size_t r = s; r < n; ++r) {
      for (size_t c = s; c < n; ++c) {
        if (std::fabs(m[r][c]) > largest) {
          largest = std::fabs(m[r][c]);
          pivotRow = r;
          pivotCol = c;
        }
      }
    }
    if (largest < kSingularPivot) return false;
    _pivots.emplace_back(pivotRow, pivotCol);
    swapRows(pivotRow, s);
    swapCols(pivotCol, s);

    const double pivot = m[s][s];
    m[s][s] = 1.0;
    for (size_t l = 0; l < n; ++l) m[s][l] /= pivot;
    for (size_t k = 0; k < n; ++k) {
      if (k == s) continue;
      const double factor = m[k][s];
      m[k][s] = 0.0;
      for (size_t l = 0; l < n; ++l) m[k][l] -= factor * m[s][l];
    }
  }
  // Row swaps of the elimination permute the inverse's columns and column
  // swaps its rows, so each is undone on the other axis, last step first.
  for (size_t i = n; i-- > 0;) swapRows(_pivots[i].second, i);
  for (size_t j = n; j-- > 0;) swapCols(_pivots[j].first, j);
  return true;
}

// Both products keep kLanes sums going side by side, in registers, rather
// than finishing one sum before starting the next; each sum still adds its
// terms in order, so the results are those of the plain loops.
void multiply(const TMatrix& a, const TMatrix& b, TMatrix& c) {
  assert(a.rows() == 0 || b.cols() == 0 ||
         (b.rows() >= a.cols() && c.rows() >= a.rows() && c.cols() >= b.cols()));
  for (size_t first = 0; first < a.rows(); first += kLanes) {
    const Lanes rows = lanesFrom(first, a.rows());
    const double* aRows[kLanes];
    for (size_t lane = 0; lane < kLanes; ++lane) aRows[lane] = a[rows[lane]];
    for (size_t j = 0; j < b.cols(); ++j) {
      double sums[kLanes] = {};
      for (size_t k = 0; k < a.cols(); ++k) {
        const double bkj = b[k][j];
        for (size_t lane = 0; lane < kLanes; ++lane) sums[lane] += aRows[lane][k] * bkj;
      }
      for (size_t lane = 0; lane < rows.width; ++lane) c[first + lane][j] = sums[lane];
    }
  }
}

void multiplyTransposed(const TMatrix& a, const TMatrix& b, const std::vector<size_t>& rows, TMatrix& c) {
  assert(a.cols() == 0 || b.cols() == 0 || (c.rows() >= a.cols() && c.cols() >= b.cols()));
  for (size_t first = 0; first < a.cols(); first += kLanes) {
    const Lanes columns = lanesFrom(first, a.cols());
    for (size_t j = 0; j < b.cols(); ++j) {
      double sums[kLanes] = {};
      for (size_t k : rows) {
        const double* ak = a[k];
        const double bkj = b[k][j];
        for (size_t lane = 0; lane < kLanes; ++lane) sums[lane] += ak[columns[lane]] * bkj;
      }
      for (size_t lane = 0; lane < columns.width; ++lane) c[first + lane][j] = sums[lane];
    }
  }
}

void multiplyTransposedSelf(const TMatrix& a, const std::vector<size_t>& rows, TMatrix& c) {
  assert(a.cols() == 0 || (c.rows() >= a.cols() && c.cols() >= a.cols()));
  // The counts of standard spectra a calibration has, as a rule.
  switch (a.cols()) {
    case 3: return multiplyTransposedSelfOf<3>(a, rows, c);
    case 4: return multiplyTransposedSelfOf<4>(a, rows, c);
    case 5: return multiplyTransposedSelfOf<5>(a, rows, c);
    default: return multiplyTransposed(a, a, rows, c);
  }
}

}  // namespace ostra
