// The fast scaleprod kernel against its defining loop nest on inputs other
// than the built-in ones (whose dump says little: every matrix is rank one),
// bit for bit, at several team sizes and at sizes that do not fill the
// kernel's tiles and blocks.
#define main scaleprod_main
#include "scaleprod.cpp"
#undef main

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "kernel_test_support.h"

namespace {

using namespace kernel_test;
using Matrix = double[extent][extent];

struct Sizes {
  int rows, cols, depth;
  Inputs inputs = Inputs::hashed;
};

std::ostream &operator<<(std::ostream &out, const Sizes &sizes) {
  return out << sizes.rows << "x" << sizes.cols << " depth " << sizes.depth
             << (sizes.inputs == Inputs::special_values ? ", special values" : "");
}

// Special values where the product meets them (at least 5 rows, 6 columns
// and 4 terms): row 1 of A is -0 and column 2 of B +0, and C[1][2] scaled by
// the negative beta is -0, so that element is a sum of -0 alone (an
// accumulator started from +0 would end +0). B[3][5] is +inf, met by row 1's
// zeros (0 * inf: NaN in C[1][5], unless a multiplication by zero was
// skipped) and by finite values in the other rows (infinities down column
// 5). A[4][0] is -inf, met by column 2's zeros (NaN) and by finite values (row
// 4 infinite, inf - inf where it crosses column 5), and a NaN in the last row
// of A spreads along that row only.
void plant_special_values(Matrix &A, Matrix &B, Matrix &C, const Sizes &s) {
  plant_row(A, -0.0, 1, 0, s.depth);
  plant_column(B, 0.0, 2, 0, s.depth);
  plant(C, 0.0, 1, 2);
  plant(B, infinity, 3, 5);
  plant(A, -infinity, 4, 0);
  plant(A, invalid_nan(), s.rows - 1, s.depth - 1);
}

class ScaleprodKernel : public ::testing::TestWithParam<Sizes> {};

// The loop nest runs once per size; the kernel then runs from the same
// inputs at each team size, including one with more threads than rows or
// than this machine has cores.
TEST_P(ScaleprodKernel, MatchesTheLoopNestBitForBitAtEveryTeamSize) {
  const Sizes sizes = GetParam();
  const double alpha = 1.7320508075688772;
  const double beta = -0.6180339887498949;
  auto A = allocate<Matrix>(), B = allocate<Matrix>(), C_input = allocate<Matrix>();
  auto C_expected = allocate<Matrix>(), C_kernel = allocate<Matrix>();
  fill_hashed(*A, 1);
  fill_hashed(*B, 2);
  fill_hashed(*C_input, 3);
  if (sizes.inputs == Inputs::special_values) plant_special_values(*A, *B, *C_input, sizes);

  copy(*C_expected, *C_input);
  defining_loop_nest(sizes.rows, sizes.cols, sizes.depth, alpha, beta, *C_expected, *A, *B);
  if (sizes.inputs == Inputs::special_values) {
    EXPECT_TRUE(holds(*C_expected, holds_every_kind, {sizes.rows, sizes.cols}));
  }

  TeamScratch scratch = scaleprod_scratch(sizes.cols, sizes.depth);
  for_each_team([&](int) {
    copy(*C_kernel, *C_input);
    kernel_scaleprod(sizes.rows, sizes.cols, sizes.depth, alpha, beta, *C_kernel, *A, *B, scratch);
    EXPECT_TRUE(bitwise_equal(*C_kernel, *C_expected, "C"));
  });
}

// The engine cuts depth into blocks of at most 512, rows into blocks of 96
// and register tiles of 8 (6 without AVX-512), columns into tiles of 24 (8):
// the sizes below fall on and off those edges.
INSTANTIATE_TEST_SUITE_P(Sizes, ScaleprodKernel,
                         ::testing::Values(Sizes{1024, 1024, 1024},  // the program's sizes
                                           Sizes{97, 131, 513},      // one past a row block, off every edge
                                           Sizes{200, 300, 700},     // several blocks of each, none full
                                           Sizes{5, 37, 300},        // fewer rows than threads
                                           Sizes{64, 64, 0},         // no k terms: C is only scaled
                                           Sizes{13, 29, 1},         // a single k term
                                           Sizes{50, 1, 260},        // a single column
                                           Sizes{1, 9, 257},         // one row; a tile and one column
                                           Sizes{0, 10, 10},         // no rows: C untouched
                                           Sizes{97, 131, 513, Inputs::special_values},  // off every edge
                                           Sizes{8, 30, 4, Inputs::special_values}),     // one tile of rows, few terms
                         [](const ::testing::TestParamInfo<Sizes> &info) {
                           return "rows" + std::to_string(info.param.rows) + "_cols" +
                                  std::to_string(info.param.cols) + "_depth" + std::to_string(info.param.depth) +
                                  inputs_suffix(info.param.inputs);
                         });

// Every buffer of the kernel comes from the scratch that main makes before
// the timer: the kernel call itself allocates nothing.
TEST(ScaleprodScratch, AKernelCallAllocatesNothing) {
  auto A = allocate<Matrix>(), B = allocate<Matrix>(), C = allocate<Matrix>();
  fill_hashed(*A, 1);
  fill_hashed(*B, 2);
  fill_hashed(*C, 3);
  TeamScratch scratch = scaleprod_scratch(300, 700);
  expect_no_allocation_in_kernel([&](int) { kernel_scaleprod(200, 300, 700, 1.5, -0.5, *C, *A, *B, scratch); });
}

}  // namespace
