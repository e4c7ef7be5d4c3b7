#include "gammatools/matrix.h"

#include <gtest/gtest.h>

#include <vector>

namespace ostra {
namespace {

using Rows = std::vector<std::vector<double>>;

TMatrix fromRows(const Rows& rows) {
  TMatrix m(rows.size(), rows.empty() ? 0 : rows[0].size());
  for (size_t i = 0; i < rows.size(); ++i) {
    for (size_t j = 0; j < rows[i].size(); ++j) m[i][j] = rows[i][j];
  }
  return m;
}

void expectNear(const TMatrix& m, const Rows& expected, double tolerance) {
  ASSERT_EQ(m.rows(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(m.cols(), expected[i].size());
    for (size_t j = 0; j < expected[i].size(); ++j) {
      EXPECT_NEAR(m[i][j], expected[i][j], tolerance) << "[" << i << "][" << j << "]";
    }
  }
}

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
  TMatrix inverse = fromRows(rows);
  ASSERT_TRUE(inverse.invert());
  TMatrix identity(5, 5);
  multiply(fromRows(rows), inverse, identity);
  expectNear(identity, {{1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, 1, 0}, {0, 0, 0, 0, 1}},
             1e-13);
}

TEST(MatrixTest, SingularMatricesAreRefused) {
  const Rows cases[] = {
      {{1e-15}},
      {{0}},
      {{1, 2}, {2, 4}},
      {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}},
      {{1e-15, 0}, {0, 1e-15}},
  };
  for (const Rows& rows : cases) {
    TMatrix m = fromRows(rows);
    EXPECT_FALSE(m.invert()) << rows.size();
  }
  // The threshold is absolute: a small but regular matrix is refused too.
  TMatrix tiny = fromRows({{1e-13, 0}, {0, 1e-15}});
  EXPECT_FALSE(tiny.invert());
}

TEST(MatrixTest, ResizeZeroesAndAnEmptySideEmptiesTheMatrix) {
  TMatrix m = fromRows({{1, 2}, {3, 4}});
  m.resize(3, 1);
  expectNear(m, {{0}, {0}, {0}}, 0);
  m.resize(0, 4);
  EXPECT_EQ(m.rows(), 0u);
  EXPECT_EQ(m.cols(), 0u);
  EXPECT_TRUE(m.invert());  // nothing to eliminate
}

TEST(MatrixTest, MultiplyWritesOnlyTheProductRegion) {
  const TMatrix a = fromRows({{1, 2, 3}, {4, 5, 6}});
  const TMatrix b = fromRows({{1}, {0}, {-1}});
  TMatrix c = fromRows({{9, 9}, {9, 9}, {9, 9}});
  multiply(a, b, c);
  expectNear(c, {{-2, 9}, {-2, 9}, {9, 9}}, 0);
}

TEST(MatrixTest, SwapsRowsAndColumns) {
  TMatrix m = fromRows({{1, 2, 3}, {4, 5, 6}});
  m.swapRows(0, 1);
  m.swapCols(0, 2);
  expectNear(m, {{6, 5, 4}, {3, 2, 1}}, 0);
}

}  // namespace
}  // namespace ostra
