#ifndef OSTRA_GAMMATOOLS_MATRIX_H_
#define OSTRA_GAMMATOOLS_MATRIX_H_

// TMatrix: a dense two-dimensional array of doubles, indexed m[row][column],
// stored row by row. A vector is a matrix of one column.
//
// Reshaping never gives memory back, so a matrix reserved once at its
// largest shape is reshaped and inverted without allocating.

#include <cstddef>
#include <utility>
#include <vector>

namespace ostra {

class TMatrix {
 public:
  TMatrix() = default;
  TMatrix(size_t rows, size_t cols) { resize(rows, cols); }

  size_t rows() const { return _rows; }
  size_t cols() const { return _cols; }

  double* operator[](size_t row) { return _values.data() + row * _cols; }
  const double* operator[](size_t row) const { return _values.data() + row * _cols; }

  // Gives the matrix this shape with every element 0; a zero count on either
  // side makes it empty.
  void resize(size_t rows, size_t cols);

  // Makes room for a matrix of rows x cols (and for inverting one of that
  // size) without changing the shape.
  void reserve(size_t rows, size_t cols);

  // Becomes an element-by-element copy of source, reusing its storage.
  void copyFrom(const TMatrix& source);

  void swapRows(size_t r1, size_t r2);
  void swapCols(size_t c1, size_t c2);

  // Replaces a square matrix by its inverse: Gauss-Jordan elimination with
  // full pivoting. Returns false, leaving the matrix part-way, when a pivot's
  // absolute value falls below 1e-14 (the matrix counts as singular).
  bool invert();

 private:
  size_t _rows = 0;
  size_t _cols = 0;
  std::vector<double> _values;
  // Row and column of each elimination step's pivot, kept to undo the swaps.
  std::vector<std::pair<size_t, size_t>> _pivots;
};

// c[i][j] = sum over k of a[i][k] * b[k][j], summed from 0.0 in ascending k,
// for every row i of a and column j of b. c is neither a nor b and is
// already at least that large; its other elements are left alone.
void multiply(const TMatrix& a, const TMatrix& b, TMatrix& c);

// c = a^T * b over some rows, without forming a^T: c[i][j] = sum over the
// rows k (ascending row numbers of a and b) of a[k][i] * b[k][j], summed
// from 0.0 in that order, for every column i of a and j of b: the sums that
// multiply() of the transpose gives when the other rows add nothing. c is
// neither a nor b and is already at least that large; its other elements
// are left alone.
void multiplyTransposed(const TMatrix& a, const TMatrix& b, const std::vector<size_t>& rows, TMatrix& c);
// multiplyTransposed(a, a, rows, c), to the bit: c[i][j] and c[j][i] add the
// same products in the same order, so each pair is summed once, and all of
// them in one pass over the rows.
void multiplyTransposedSelf(const TMatrix& a, const std::vector<size_t>& rows, TMatrix& c);

}  // namespace ostra

#endif  // OSTRA_GAMMATOOLS_MATRIX_H_
