/*
 * Checks TMatrix and the free functions that multiply matrices. invert() works in place and
 * returns false for matrices it refuses as singular. resize() zeroes the cells, and rows and
 * columns can be swapped. The product functions write only the product region of a larger output
 * and must match plain nested loops bit for bit. Each test builds its input from a nested-vector
 * literal with fromRows, runs the operation and checks the result with expectNear or a bitwise
 * comparison.
 */
#include "gammatools/matrix.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace ostra {
namespace {

using Rows = std::vector<std::vector<double>>;

// Builds a matrix whose column count is the length of the first row, so every row is expected to
// have that length; an empty list gives a 0×0 matrix.
TMatrix fromRows(const Rows& rows) {
  TMatrix m(rows.size(), rows.empty() ? 0 : rows[0].size());
  for (size_t i = 0; i < rows.size(); ++i) {
    for (size_t j = 0; j < rows[i].size(); ++j) m[i][j] = rows[i][j];
  }
  return m;
}

// Checks the shape first, then each cell. An ASSERT failure leaves only this helper, and the
// calling test goes on. A tolerance of 0 demands exact equality.
void expectNear(const TMatrix& m, const Rows& expected, double tolerance) {
  ASSERT_EQ(m.rows(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(m.cols(), expected[i].size());
    for (size_t j = 0; j < expected[i].size(); ++j) {
      EXPECT_NEAR(m[i][j], expected[i][j], tolerance) << "[" << i << "][" << j << "]";
    }
  }
}

// Each expected inverse can be checked by hand. For {{4,7},{2,6}} the determinant is 24 - 14 = 10,
// so the inverse is {{6,-7},{-2,4}} / 10. The last matrix has determinant 1, so its inverse is all
// integers.
TEST(MatrixTest, InvertsKnownMatrices) {
  struct Case {
    Rows matrix;
    Rows inverse;
  };
  const Case cases[] = {
      {{{4}}, {{0.25}}},
      {{{0, 1}, {1, 0}}, {{0, 1}, {1, 0}}},
      {{{4, 7}, {2, 6}}, {{0.6, -0.7}, {-0.2, 0.4}}},
      // Zero diagonal and the largest element off it: needs row and column swaps.
      {{{0, 2, 0}, {0, 0, 3}, {5, 0, 0}}, {{0, 0, 0.2}, {0.5, 0, 0}, {0, 1.0 / 3, 0}}},
      {{{2, -1, 0}, {-1, 2, -1}, {0, -1, 2}},
       {{0.75, 0.5, 0.25}, {0.5, 1, 0.5}, {0.25, 0.5, 0.75}}},
      {{{1, 2, 3}, {0, 1, 4}, {5, 6, 0}}, {{-24, 18, 5}, {20, -15, -4}, {-5, 4, 1}}},
  };
  for (const Case& c : cases) {
    TMatrix m = fromRows(c.matrix);
    // invert() overwrites m with its inverse, so the comparison below reads the result from m
    // itself.
    ASSERT_TRUE(m.invert());
    expectNear(m, c.inverse, 1e-12);
  }
}

TEST(MatrixTest, InverseOfAWellConditionedMatrixRestoresTheIdentity) {
  const Rows rows = {{3, 1, 0.5, -2, 0},
                     {1, 6, -1, 0.25, 2},
                     {0.5, -1, 5, 1, -1},
                     {-2, 0.25, 1, 7, 0.5},
                     {0, 2, -1, 0.5, 4}};
  // Inverts one copy and multiplies a fresh copy of the original by it, so the product must come
  // out as the identity.
  TMatrix inverse = fromRows(rows);
  ASSERT_TRUE(inverse.invert());
  TMatrix identity(5, 5);
  multiply(fromRows(rows), inverse, identity);
  expectNear(identity, {{1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, 1, 0}, {0, 0, 0, 0, 1}},
             1e-13);
}

TEST(MatrixTest, SingularMatricesAreRefused) {
  // Includes nonzero but tiny pivots (1e-15) alongside exactly singular ones; the rows of the 3×3
  // case are linearly dependent.
  const Rows cases[] = {
      {{1e-15}},
      {{0}},
      {{1, 2}, {2, 4}},
      {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}},
      {{1e-15, 0}, {0, 1e-15}},
  };
  for (const Rows& rows : cases) {
    TMatrix m = fromRows(rows);
    // The row count is streamed only to tell the failing case apart.
    EXPECT_FALSE(m.invert()) << rows.size();
  }
  // The threshold is absolute: a small but regular matrix is refused too.
  TMatrix tiny = fromRows({{1e-13, 0}, {0, 1e-15}});
  EXPECT_FALSE(tiny.invert());
}

TEST(MatrixTest, ResizeZeroesAndAnEmptySideEmptiesTheMatrix) {
  TMatrix m = fromRows({{1, 2}, {3, 4}});
  // The old values are not kept: growing to 3×1 leaves every cell zero.
  m.resize(3, 1);
  expectNear(m, {{0}, {0}, {0}}, 0);
  // One zero side makes both sides zero.
  m.resize(0, 4);
  EXPECT_EQ(m.rows(), 0u);
  EXPECT_EQ(m.cols(), 0u);
  EXPECT_TRUE(m.invert());  // nothing to eliminate
}

TEST(MatrixTest, MultiplyWritesOnlyTheProductRegion) {
  const TMatrix a = fromRows({{1, 2, 3}, {4, 5, 6}});
  const TMatrix b = fromRows({{1}, {0}, {-1}});
  TMatrix c = fromRows({{9, 9}, {9, 9}, {9, 9}});
  // a (2×3) times b (3×1) gives 1 - 3 = -2 and 4 - 6 = -2 in column 0. The rest of the 3×2 output
  // keeps its 9s.
  multiply(a, b, c);
  expectNear(c, {{-2, 9}, {-2, 9}, {9, 9}}, 0);
}

// The products keep several sums going at once; each must still add its
// terms from 0.0 in ascending order, as the plain loops do, for any shape.
TEST(MatrixTest, ProductsMatchThePlainLoopsToTheBit) {
  // Fixed seed, so a failure reproduces with the same values.
  std::mt19937 random(5);
  std::uniform_real_distribution<double> value(-3, 3);
  auto filled = [&](size_t rows, size_t cols) {
    TMatrix m(rows, cols);
    for (size_t i = 0; i < rows; ++i) {
      for (size_t j = 0; j < cols; ++j) m[i][j] = value(random);
    }
    return m;
  };
  // Varies all three dimensions, so very small, odd and larger sizes all pass through the grouped
  // sums.
  for (size_t n = 1; n <= 9; ++n) {
    for (size_t inner : {1u, 2u, 7u, 30u}) {
      for (size_t cols : {1u, 3u, 5u}) {
        const TMatrix a = filled(n, inner);
        const TMatrix b = filled(inner, cols);
        // One row and one column larger than the product, so writes outside the n×cols region
        // would show.
        TMatrix c(n + 1, cols + 1);
        multiply(a, b, c);
        for (size_t i = 0; i < n; ++i) {
          for (size_t j = 0; j < cols; ++j) {
            double sum = 0.0;
            for (size_t k = 0; k < inner; ++k) sum += a[i][k] * b[k][j];
            // A bitwise comparison, so any change in summation order fails even when the values
            // agree to rounding.
            ASSERT_EQ(std::memcmp(&c[i][j], &sum, sizeof sum), 0) << n << " " << inner << " " << cols;
          }
        }

        // a^T b over every other row of two matrices of `inner` rows.
        const TMatrix t = filled(inner, n);
        std::vector<size_t> rows;
        // Even row indices only; for inner = 7 these are 0, 2, 4, 6, and for inner = 1 just row 0.
        for (size_t k = 0; k < inner; k += 2) rows.push_back(k);
        TMatrix d(n + 1, cols + 1);
        // A sentinel outside the n×cols result, which multiplyTransposed must leave untouched.
        d[n][cols] = 9;
        // t is inner×n, so the transposed product over the selected rows is n×cols.
        multiplyTransposed(t, b, rows, d);
        EXPECT_EQ(d[n][cols], 9);
        for (size_t i = 0; i < n; ++i) {
          for (size_t j = 0; j < cols; ++j) {
            double sum = 0.0;
            for (size_t k : rows) sum += t[k][i] * b[k][j];
            ASSERT_EQ(std::memcmp(&d[i][j], &sum, sizeof sum), 0) << n << " " << inner << " " << cols;
          }
        }

        // a^T a likewise, with its symmetric half mirrored.
        TMatrix e(n + 1, n + 1);
        e[n][n] = 9;
        // Same row selection; the result is n×n and must equal the loops in both halves.
        multiplyTransposedSelf(t, rows, e);
        EXPECT_EQ(e[n][n], 9);
        for (size_t i = 0; i < n; ++i) {
          for (size_t j = 0; j < n; ++j) {
            double sum = 0.0;
            for (size_t k : rows) sum += t[k][i] * t[k][j];
            ASSERT_EQ(std::memcmp(&e[i][j], &sum, sizeof sum), 0) << n << " " << inner << " self";
          }
        }
      }
    }
  }
}

TEST(MatrixTest, SwapsRowsAndColumns) {
  TMatrix m = fromRows({{1, 2, 3}, {4, 5, 6}});
  // Swapping the rows gives {{4,5,6},{1,2,3}}, then swapping columns 0 and 2 reverses each row.
  m.swapRows(0, 1);
  m.swapCols(0, 2);
  expectNear(m, {{6, 5, 4}, {3, 2, 1}}, 0);
}

}  // namespace
}  // namespace ostra
