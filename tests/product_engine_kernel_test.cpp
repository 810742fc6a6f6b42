// The shared product engine in every one of its modes against the loop nest
// its header defines, bit for bit: hashed mixed-sign operands with row strides
// other than the extents and other than the product's sizes, at sizes that
// fall on and off the engine's tiles and blocks, with the rows divided among
// teams of several sizes the way the programs divide them.
#include "product_engine.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "kernel_test_support.h"

namespace {

using namespace kernel_test;
using namespace product_engine;

struct Shape {
  int rows, cols, depth;
  Inputs inputs = Inputs::hashed;
};

std::ostream &operator<<(std::ostream &out, const Shape &shape) {
  return out << shape.rows << "x" << shape.cols << " depth " << shape.depth
             << (shape.inputs == Inputs::special_values ? ", special values" : "");
}

// A matrix of hashed values with its own row stride (wider than it is used).
struct Matrix {
  long stride;
  std::vector<double> values;
  Matrix(int rows, int cols, std::uint64_t seed) : stride(cols + 5), values((long)(rows + 1) * (cols + 5)) {
    for (std::size_t i = 0; i < values.size(); i++) values[i] = hashed_value(seed, i);
  }
  double *row(int r) { return values.data() + r * stride; }
  Operand operand() const { return {values.data(), stride}; }
};

// Special values where every mode's products meet them (at least 5 rows, 6
// columns and 4 terms), the same in both terms. Rows 1 and 2 of the left
// factor are -0 and +0, columns 2 and 3 of the right factor +0 and -0, and
// C starts -0 where they cross: whatever the mode's signs (alpha is
// negative; a subtraction needs +0 products to keep a -0), one of those four
// elements is a sum of -0 alone after a -0 start (an accumulator started
// from +0 would end +0). The right factor's element at k 3, column 5 is
// +inf, met by rows 1 and 2 (0 * inf: NaN, unless a multiplication by zero
// was skipped) and finite values (column 5 infinite); the left factor's
// [4][0] is -inf, met by columns 2 and 3 (NaN) and finite values (row 4
// infinite). A NaN in the left factor's last row spreads along that row.
template <Right R>
void plant_special_values(Matrix (&left)[2], Matrix (&right)[2], Matrix &C, int deepest) {
  auto right_at = [&](Matrix &factor, int k, int j) -> double & {
    return R == Right::rows ? factor.row(k)[j] : factor.row(j)[k];
  };
  for (int t = 0; t < 2; t++)
    for (int k = 0; k < deepest; k++) {
      left[t].row(1)[k] = -0.0;
      left[t].row(2)[k] = 0.0;
      right_at(right[t], k, 2) = 0.0;
      right_at(right[t], k, 3) = -0.0;
    }
  for (int i : {1, 2})
    for (int j : {2, 3}) C.row(i)[j] = -0.0;
  right_at(right[0], 3, 5) = infinity;
  left[0].row(4)[0] = -infinity;
}

template <Left L, Right R, Start S, Update U>
void loop_nest(const Shape &shape, int terms, bool growing, double alpha, double beta, Matrix &C,
               const Matrix *left, const Matrix *right) {
  for (int i = 0; i < shape.rows; i++)
    for (int j = 0; j < shape.cols; j++) {
      double &c = C.row(i)[j];
      if (S == Start::zero) c = 0.0;
      if (S == Start::scale) c = c * beta;
      for (int k = 0; k < shape.depth + (growing ? i : 0); k++)
        for (int t = 0; t < terms; t++) {
          double l = left[t].values[i * left[t].stride + k];
          if (L == Left::scaled) l = alpha * l;
          double r = R == Right::rows ? right[t].values[k * right[t].stride + j]
                                      : right[t].values[j * right[t].stride + k];
          double p = l * r;
          if (U == Update::product_plus_c) c = p + c;
          if (U == Update::c_plus_product) c = c + p;
          if (U == Update::c_minus_product) c = c - p;
        }
    }
}

std::string first_difference(const Matrix &result, const Matrix &expected) {
  for (std::size_t i = 0; i < result.values.size(); i++)
    if (std::memcmp(&result.values[i], &expected.values[i], sizeof(double)) != 0)
      return "first difference at row " + std::to_string(i / result.stride) + " column " +
             std::to_string(i % result.stride) + ": engine " + std::to_string(result.values[i]) + ", loop nest " +
             std::to_string(expected.values[i]);
  return "";
}

// The blocks the shapes below fall on and off, whatever the L2 of the
// processor running the test.
const Blocking test_blocking = blocking_for_level2(1L << 20);

// Runs one mode at one shape, with one or two terms per k, or with the depth
// growing by one per row; with packed_ahead, the factors are packed before
// the products (the right one by the whole team, shared, the left one by
// each thread for its rows) and the engine reads those panels; with a team
// call, the right factor goes through team_multiply, in that mode for a
// team of one.
template <Left L, Right R, Start S, Update U>
void check(const Shape &shape, int terms, bool growing = false, bool packed_ahead = false,
           const Alone *team_call = nullptr) {
  SCOPED_TRACE(::testing::Message() << shape << ", " << terms << " term(s)" << (growing ? ", growing depth" : "")
                                    << (packed_ahead ? ", packed ahead" : "")
                                    << (team_call ? (*team_call == Alone::shares ? ", team call (a thread alone shares)"
                                                                                 : ", team call (a thread alone packs)")
                                                  : ""));
  const double alpha = -1.4142135623730951, beta = 0.5772156649015329;
  const int deepest = shape.depth + (growing ? std::max(shape.rows - 1, 0) : 0);
  const int right_rows = R == Right::rows ? deepest : shape.cols;
  const int right_cols = R == Right::rows ? shape.cols : deepest;
  Matrix left[2] = {Matrix(shape.rows, deepest, 11), Matrix(shape.rows, deepest, 12)};
  Matrix right[2] = {Matrix(right_rows, right_cols, 13), Matrix(right_rows, right_cols, 14)};
  Matrix input(shape.rows, shape.cols, 15);
  if (shape.inputs == Inputs::special_values) {
    plant_special_values<R>(left, right, input, deepest);
    left[0].row(shape.rows - 1)[deepest - 1] = invalid_nan();
  }
  Matrix expected = input;
  loop_nest<L, R, S, U>(shape, terms, growing, alpha, beta, expected, left, right);
  if (shape.inputs == Inputs::special_values) {
    // From a +0 start no sum ends -0.
    EXPECT_TRUE(holds(expected.values.data(), expected.stride, shape.rows, shape.cols,
                      S == Start::zero ? holds_every_kind & ~holds_minus_zero : holds_every_kind));
  }
  const int packed_depth = deepest * terms;
  const long right_stride = (long)packed_depth * tile_cols + 3;  // any stride of whole panels and more
  const int right_panels = (shape.cols + tile_cols - 1) / tile_cols;
  TeamScratch scratch(SharedRightPanels::bytes(shape.cols, packed_depth), Workspace::bytes);
  for_each_team([&](int) {
    // The shared panels start as NaN for every team: a share that no thread
    // packed cannot pass on what an earlier team packed there.
    const std::size_t shared_bytes = SharedRightPanels::bytes(shape.cols, packed_depth);
    ScratchArea poisoned = scratch.team_area(shared_bytes);
    std::fill_n(poisoned.take<double>(shared_bytes / sizeof(double)), shared_bytes / sizeof(double), std::nan(""));
    ScratchArea team_area = scratch.team_area(shared_bytes);
    SharedRightPanels shared_right(shape.cols, packed_depth, team_area);
    Matrix result = input;
    std::vector<double> packed_right(std::max(1L, right_panels * right_stride), -1.0);
#pragma omp parallel
    {
      int first_row, end_row;
      sorvantel_static_block(shape.rows, &first_row, &end_row);
      ScratchArea area = scratch.thread_area(Workspace::bytes);
      Workspace workspace(area, test_blocking);
      Product product;
      product.rows = end_row - first_row;
      product.cols = shape.cols;
      product.depth = shape.depth;
      product.C = {result.row(first_row), result.stride};
      product.left = {left[0].values.data() + first_row * left[0].stride, left[0].stride};
      product.right = right[0].operand();
      if (terms == 2) {
        product.left_second = {left[1].values.data() + first_row * left[1].stride, left[1].stride};
        product.right_second = right[1].operand();
      }
      product.alpha = alpha;
      product.beta = beta;
      product.depth_grows_with_row = growing;
      // A thread's block starts first_row rows down: its depth starts deeper.
      if (growing) product.depth = shape.depth + first_row;
      std::vector<double> packed_left;
      if (packed_ahead) {
        int first_panel, end_panel;
        sorvantel_static_block(right_panels, &first_panel, &end_panel);
        const int first_col = first_panel * tile_cols;
        pack_right_panels<R>(product, first_col, std::min(shape.cols, end_panel * tile_cols) - first_col, 0,
                             packed_depth, packed_right.data(), right_stride);
        const long left_stride = (long)packed_depth * tile_rows + 5;
        const int own_panels = (product.rows + tile_rows - 1) / tile_rows;
        packed_left.assign(std::max(1L, own_panels * left_stride), -1.0);
        pack_left_panels<L>(product, 0, product.rows, 0, packed_depth, packed_left.data(), left_stride);
        product.packed_left = {packed_left.data(), left_stride};
        product.packed_right = {packed_right.data(), right_stride};
      }
      if (team_call) {
        team_multiply<L, R, S, U>(product, shared_right, workspace, *team_call);
      } else {
#pragma omp barrier
        multiply<L, R, S, U>(product, workspace);
      }
    }
    // The whole buffer, padding included: nothing outside the product moves.
    ASSERT_EQ(result.values.size(), expected.values.size());
    EXPECT_EQ(0, std::memcmp(result.values.data(), expected.values.data(), result.values.size() * sizeof(double)))
        << first_difference(result, expected);
  });
}

class ProductEngine : public ::testing::TestWithParam<Shape> {};

// Every mode that a program or a factorisation uses, and the ones between.
TEST_P(ProductEngine, ScaledLeftTimesRowsAddedAfterScaling) {
  check<Left::scaled, Right::rows, Start::scale, Update::product_plus_c>(GetParam(), 1);
}
TEST_P(ProductEngine, ScaledLeftTimesRowsIntoZero) {
  check<Left::scaled, Right::rows, Start::zero, Update::product_plus_c>(GetParam(), 1);
}
TEST_P(ProductEngine, PlainLeftTimesRowsIntoZeroAddedLast) {
  check<Left::plain, Right::rows, Start::zero, Update::c_plus_product>(GetParam(), 1);
}
TEST_P(ProductEngine, ScaledLeftTimesTransposedKept) {
  check<Left::scaled, Right::transposed, Start::keep, Update::product_plus_c>(GetParam(), 1);
}
TEST_P(ProductEngine, TwoTermsTransposedKept) {
  check<Left::scaled, Right::transposed, Start::keep, Update::product_plus_c>(GetParam(), 2);
}
TEST_P(ProductEngine, TwoTermsRowsScaled) {
  check<Left::plain, Right::rows, Start::scale, Update::c_plus_product>(GetParam(), 2);
}
TEST_P(ProductEngine, SubtractedFromRows) {
  check<Left::plain, Right::rows, Start::keep, Update::c_minus_product>(GetParam(), 1);
}
TEST_P(ProductEngine, SubtractedFromTransposed) {
  check<Left::plain, Right::transposed, Start::keep, Update::c_minus_product>(GetParam(), 1);
}
TEST_P(ProductEngine, GrowingDepthTransposedKept) {
  check<Left::scaled, Right::transposed, Start::keep, Update::product_plus_c>(GetParam(), 1, true);
}
TEST_P(ProductEngine, GrowingDepthRowsScaled) {
  check<Left::plain, Right::rows, Start::scale, Update::c_minus_product>(GetParam(), 1, true);
}
TEST_P(ProductEngine, PackedAheadRowsScaled) {
  check<Left::scaled, Right::rows, Start::scale, Update::product_plus_c>(GetParam(), 1, false, true);
}
TEST_P(ProductEngine, PackedAheadTwoTermsTransposedKept) {
  check<Left::scaled, Right::transposed, Start::keep, Update::product_plus_c>(GetParam(), 2, false, true);
}
TEST_P(ProductEngine, PackedAheadGrowingDepthTransposedKept) {
  check<Left::scaled, Right::transposed, Start::keep, Update::product_plus_c>(GetParam(), 1, true, true);
}
// The programs' team calls: the right factor packed by the team, shared.
TEST_P(ProductEngine, TeamCallRowsScaled) {
  const Alone shares = Alone::shares;
  check<Left::scaled, Right::rows, Start::scale, Update::product_plus_c>(GetParam(), 1, false, false, &shares);
}
TEST_P(ProductEngine, TeamCallTwoTermsTransposedKept) {
  for (Alone alone : {Alone::shares, Alone::packs_own})
    check<Left::scaled, Right::transposed, Start::keep, Update::product_plus_c>(GetParam(), 2, false, false, &alone);
}

// Tiles are 8 x 24 (6 x 8 without wide vectors; a last panel with fewer real
// columns takes a tile of fewer vectors), row blocks up to 96, column blocks
// up to 240, depth blocks up to 512 (packed depth: twice the depth with two
// terms).
INSTANTIATE_TEST_SUITE_P(Shapes, ProductEngine,
                         ::testing::Values(Shape{97, 131, 257},   // one past a row block; with two terms a depth block
                                           Shape{97, 251, 513},   // one past a row, a depth and a column block
                                           Shape{203, 517, 300},  // several blocks of each, none full
                                           Shape{5, 37, 129},     // fewer rows than threads; odd two-term blocks
                                           Shape{13, 29, 1},      // a single k
                                           Shape{11, 43, 70},     // last panels of every width (1 to 3 vectors)
                                           Shape{48, 48, 0},      // no k: only the start
                                           Shape{1, 1, 7},        // one element
                                           Shape{0, 9, 9},        // no rows
                                           Shape{97, 131, 257, Inputs::special_values},
                                           Shape{11, 43, 70, Inputs::special_values}),
                         [](const ::testing::TestParamInfo<Shape> &info) {
                           return "rows" + std::to_string(info.param.rows) + "_cols" +
                                  std::to_string(info.param.cols) + "_depth" + std::to_string(info.param.depth) +
                                  inputs_suffix(info.param.inputs);
                         });

// The blocks follow the L2: 3/8 of it for the packed left block, 15/16 for
// a packed right block (of 512 k steps), in whole tiles, none smaller than a
// tile nor larger than the workspace holds; an unknown size (sysconf's 0 or
// -1) gets those of 1 MiB.
TEST(ProductEngineBlocking, BlocksFollowTheLevel2CacheWithinTheWorkspace) {
  const long kib = 1024;
  // The expected blocks for the 8 x 24 tile of wide vectors, then for the
  // 6 x 8 tile of the others.
  struct Case {
    long level2_bytes;
    int wide_rows, wide_cols, narrow_rows, narrow_cols;
  };
  const Case cases[] = {
      {1024 * kib, 96, 240, 96, 240},
      {0, 96, 240, 96, 240},  // not known
      {-1, 96, 240, 96, 240},
      {512 * kib, 48, 120, 48, 120},
      {1280 * kib, 120, 288, 120, 296},  // blocks of whole tiles, rounded down
      {16 * kib, 8, 24, 6, 8},           // at least one tile
      {64 * 1024 * kib, 192, 480, 192, 480},  // at most what the workspace holds
  };
  const bool wide = tile_rows == 8 && tile_cols == 24;
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "L2 of " << c.level2_bytes << " bytes");
    const Blocking blocking = blocking_for_level2(c.level2_bytes);
    EXPECT_EQ(wide ? c.wide_rows : c.narrow_rows, blocking.row_block);
    EXPECT_EQ(wide ? c.wide_cols : c.narrow_cols, blocking.col_block);
    EXPECT_LE(blocking.row_block, max_row_block);
    EXPECT_LE(blocking.col_block, max_col_block);
  }
}

}  // namespace
