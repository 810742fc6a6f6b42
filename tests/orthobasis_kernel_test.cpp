// The fast orthobasis kernel against its defining loop nest on full-rank
// hashed matrices (the built-in matrix has a zero column 0, which turns
// nearly everything into NaN), bit for bit, at several team sizes and at
// sizes that do not fill the kernel's panels of 8 columns, including fewer
// panels than threads.
#define main orthobasis_main
#include "orthobasis.cpp"
#undef main

#include <gtest/gtest.h>

#include <string>

#include "kernel_test_support.h"

namespace {

using namespace kernel_test;
using Matrix = double[extent][extent];

struct Sizes {
  int m, n;
  Inputs inputs = Inputs::hashed;
};

// Special values in the last column, which every earlier column's
// projection updates and which no other column reads (at least 3 rows and 2
// columns). A[2][0] is -0, so Q[2][0] is -0 and meets A[2][n-1], +inf, in
// R[0][n-1] (0 * inf: NaN, unless a multiplication by zero was skipped);
// that NaN and one at A[m-1][n-1] reach all of column n-1 of A, Q and R
// (the infinity is consumed by R[0][n-1]'s NaN), the other columns stay
// finite.
void plant_special_values(Matrix &A, const Sizes &s) {
  plant(A, -0.0, 2, 0);
  plant(A, infinity, 2, s.n - 1);
  plant(A, invalid_nan(), s.m - 1, s.n - 1);
}

class OrthobasisKernel : public ::testing::TestWithParam<Sizes> {};

TEST_P(OrthobasisKernel, MatchesTheLoopNestBitForBitAtEveryTeamSize) {
  const Sizes sizes = GetParam();
  auto A_input = allocate<Matrix>(), R_input = allocate<Matrix>(), Q_input = allocate<Matrix>();
  auto A_expected = allocate<Matrix>(), R_expected = allocate<Matrix>(), Q_expected = allocate<Matrix>();
  auto A_kernel = allocate<Matrix>(), R_kernel = allocate<Matrix>(), Q_kernel = allocate<Matrix>();
  fill_hashed(*A_input, 31);
  fill_hashed(*R_input, 32);
  fill_hashed(*Q_input, 33);
  if (sizes.inputs == Inputs::special_values) plant_special_values(*A_input, sizes);

  copy(*A_expected, *A_input);
  copy(*R_expected, *R_input);
  copy(*Q_expected, *Q_input);
  defining_loop_nest(sizes.m, sizes.n, *A_expected, *R_expected, *Q_expected);
  if (sizes.inputs == Inputs::special_values) {
    EXPECT_TRUE(holds(*Q_expected, holds_nan | holds_minus_zero | holds_finite, {sizes.m, sizes.n}));
    EXPECT_TRUE(holds(*R_expected, holds_nan | holds_finite, {sizes.n, sizes.n}));
    EXPECT_TRUE(holds(*A_expected, holds_nan | holds_minus_zero | holds_finite, {sizes.m, sizes.n}));
  }

  TeamScratch scratch = orthobasis_scratch(sizes.m, sizes.n);
  for_each_team([&](int) {
    copy(*A_kernel, *A_input);
    copy(*R_kernel, *R_input);
    copy(*Q_kernel, *Q_input);
    kernel_orthobasis(sizes.m, sizes.n, *A_kernel, *R_kernel, *Q_kernel, scratch);
    EXPECT_TRUE(bitwise_equal(*A_kernel, *A_expected, "A"));
    EXPECT_TRUE(bitwise_equal(*R_kernel, *R_expected, "R"));
    EXPECT_TRUE(bitwise_equal(*Q_kernel, *Q_expected, "Q"));
  });
}

INSTANTIATE_TEST_SUITE_P(Sizes, OrthobasisKernel,
                         ::testing::Values(Sizes{512, 512},  // the program's sizes
                                           Sizes{200, 173},  // off the panel edge, several panels a thread
                                           Sizes{300, 9},    // two panels, the second one column wide
                                           Sizes{33, 5},     // a single narrow panel: fewer panels than threads
                                           Sizes{3, 1},      // a single column
                                           Sizes{40, 100},   // more columns than rows
                                           Sizes{0, 10},     // no rows: every length is 0
                                           Sizes{200, 173, Inputs::special_values},
                                           Sizes{33, 5, Inputs::special_values}),
                         [](const ::testing::TestParamInfo<Sizes> &info) {
                           return "m" + std::to_string(info.param.m) + "_n" + std::to_string(info.param.n) +
                                  inputs_suffix(info.param.inputs);
                         });

// Every buffer of the kernel comes from the scratch that main makes before
// the timer: the kernel call itself allocates nothing.
TEST(OrthobasisScratch, AKernelCallAllocatesNothing) {
  auto A = allocate<Matrix>(), R = allocate<Matrix>(), Q = allocate<Matrix>();
  TeamScratch scratch = orthobasis_scratch(300, 200);
  expect_no_allocation_in_kernel([&](int) {
    fill_hashed(*A, 1);
    kernel_orthobasis(300, 200, *A, *R, *Q, scratch);
  });
}

}  // namespace
