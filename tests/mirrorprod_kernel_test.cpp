// The fast mirrorprod kernel against its defining loop nest on hashed
// mixed-sign inputs, bit for bit, at several team sizes (the columns are
// divided by cost, so different teams cut them differently) and at sizes
// below the extents that fall off the kernel's tiles, with more columns than
// rows (rows of C below `rows` receive terms but are never rewritten) and
// fewer, and fewer columns than threads.
#define main mirrorprod_main
#include "mirrorprod.cpp"
#undef main

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "kernel_test_support.h"

namespace {

using namespace kernel_test;
using Matrix = double[extent][extent];

struct Sizes {
  int rows, cols;
  Inputs inputs = Inputs::hashed;
};

std::ostream &operator<<(std::ostream &out, const Sizes &s) {
  return out << s.rows << " x " << s.cols << (s.inputs == Inputs::special_values ? ", special values" : "");
}

// Special values where the kernel's terms meet them (at least 6 rows and 8
// columns). Column 2 of A is -0 and column 5 of B +0, and C[2][5] scaled by
// the negative beta is -0: its rewrite adds -0 to -0 and then alpha times a
// sum of -0 alone from +0 (which ends +0: an accumulator started from the
// first product would end -0 and leave the element -0). Below `rows` the
// elements only receive terms: with more columns than rows, C[rows][cols-2]
// starts -0 and receives -0 alone (row `rows` of A -0, column cols-2 of B
// +0). B[3][7] is +inf, met by column 2's zeros (0 * inf: NaN in C[2][7],
// unless a multiplication by zero was skipped) and finite values (column 7
// infinite); A[1][0] is -inf, met by column 5's zeros (NaN in C[1][5]) and
// finite values. A NaN at the last element of B spreads down its column only.
void plant_special_values(Matrix &A, Matrix &B, Matrix &C, const Sizes &s) {
  plant_column(A, -0.0, 2, 0, s.cols);
  plant_column(B, 0.0, 5, 0, s.rows);
  plant(C, 0.0, 2, 5);
  if (s.rows < s.cols - 3) {
    plant_row(A, -0.0, s.rows, 0, s.rows);
    plant_column(B, 0.0, s.cols - 2, 0, s.rows);
    plant(C, -0.0, s.rows, s.cols - 2);
  }
  plant(B, infinity, 3, 7);
  plant(A, -infinity, 1, 0);
  plant(B, invalid_nan(), s.rows - 1, s.cols - 1);
}

class MirrorprodKernel : public ::testing::TestWithParam<Sizes> {};

TEST_P(MirrorprodKernel, MatchesTheLoopNestBitForBitAtEveryTeamSize) {
  const Sizes s = GetParam();
  const double alpha = 1.7320508075688772, beta = -0.6180339887498949;
  auto A = allocate<Matrix>(), B = allocate<Matrix>(), C_input = allocate<Matrix>();
  auto C_expected = allocate<Matrix>(), C_kernel = allocate<Matrix>();
  fill_hashed(*A, 1);
  fill_hashed(*B, 2);
  fill_hashed(*C_input, 3);
  if (s.inputs == Inputs::special_values) plant_special_values(*A, *B, *C_input, s);
  copy(*C_expected, *C_input);
  defining_loop_nest(s.rows, s.cols, alpha, beta, *C_expected, *A, *B);
  if (s.inputs == Inputs::special_values) {
    EXPECT_TRUE(holds(*C_expected, holds_nan | holds_infinity | holds_finite, {s.rows, s.cols}));
    if (s.rows < s.cols - 3) {
      EXPECT_TRUE(std::signbit((*C_expected)[s.rows][s.cols - 2]));
    }
  }

  TeamScratch scratch = mirrorprod_scratch(s.rows, s.cols);
  for_each_team([&](int) {
    copy(*C_kernel, *C_input);
    kernel_mirrorprod(s.rows, s.cols, alpha, beta, *C_kernel, *A, *B, scratch);
    EXPECT_TRUE(bitwise_equal(*C_kernel, *C_expected, "C"));
  });
}

INSTANTIATE_TEST_SUITE_P(Sizes, MirrorprodKernel,
                         ::testing::Values(Sizes{300, 530},    // several column blocks at one thread
                                           Sizes{131, 203},    // more columns than rows, off every tile edge
                                           Sizes{250, 77},     // more rows than columns
                                           Sizes{37, 37},      // square, off the tiles
                                           Sizes{9, 5},        // fewer columns than threads
                                           Sizes{3, 1},        // one column: rewrites only
                                           Sizes{0, 12},       // no rows: only terms, no rewrite
                                           Sizes{131, 203, Inputs::special_values},
                                           Sizes{9, 8, Inputs::special_values}),
                         [](const ::testing::TestParamInfo<Sizes> &info) {
                           return "rows" + std::to_string(info.param.rows) + "_cols" + std::to_string(info.param.cols) +
                                  inputs_suffix(info.param.inputs);
                         });

// Every buffer of the kernel comes from the scratch that main makes before
// the timer: the kernel call itself allocates nothing.
TEST(MirrorprodScratch, AKernelCallAllocatesNothing) {
  auto A = allocate<Matrix>(), B = allocate<Matrix>(), C = allocate<Matrix>();
  fill_hashed(*A, 1);
  fill_hashed(*B, 2);
  fill_hashed(*C, 3);
  TeamScratch scratch = mirrorprod_scratch(300, 530);
  expect_no_allocation_in_kernel([&](int) { kernel_mirrorprod(300, 530, 1.5, -0.5, *C, *A, *B, scratch); });
}

}  // namespace
