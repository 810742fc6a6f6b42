// The fast linesweep kernel against its defining loop nest on inputs other
// than the built-in ones, bit for bit in X and B, at several team sizes and
// at sizes off the kernel's 8-row groups and 8 x 8 tiles, with fewer row
// groups than threads. The inputs keep B away from zero (B in [3, 4], A
// small), so every value stays finite over the steps and every operation
// is checked on ordinary numbers.
#define main linesweep_main
#include "linesweep.cpp"
#undef main

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "kernel_test_support.h"

namespace {

using namespace kernel_test;
using Grid = double[extent][extent];

struct Sizes {
  int n, steps;
  Inputs inputs = Inputs::hashed;
};

std::ostream &operator<<(std::ostream &out, const Sizes &sizes) {
  return out << "n " << sizes.n << ", " << sizes.steps << " steps"
             << (sizes.inputs == Inputs::special_values ? ", special values" : "");
}

// Special values where the sweeps meet them without spreading over the
// whole grid (n at least 12): every sweep carries a non-finite X along its
// row and column, but an infinite B divides its terms to zeros. B is +inf
// at the centre and -inf at row n/3, column n/4 + 1 (the X beside them
// divided to signed zeros). Row 3 of A is -0 (its terms vanish). X[n-1][n-2],
// +inf, is read by one update alone, X[n-1][n-1]'s, with A[n-1][n-1] +0
// (0 * inf: NaN, unless a multiplication by zero was skipped); X[n-1][n-1]
// itself is read by no other element.
void plant_special_values(Grid &X, Grid &A, Grid &B, int n) {
  plant(B, infinity, n / 2, n / 2);
  plant(B, -infinity, n / 3, n / 4 + 1);
  plant_row(A, -0.0, 3, 0, n);
  plant(X, infinity, n - 1, n - 2);
  plant(A, 0.0, n - 1, n - 1);
}

class LinesweepKernel : public ::testing::TestWithParam<Sizes> {};

TEST_P(LinesweepKernel, MatchesTheLoopNestBitForBitAtEveryTeamSize) {
  const Sizes s = GetParam();
  auto A = allocate<Grid>(), X_input = allocate<Grid>(), B_input = allocate<Grid>();
  auto X_expected = allocate<Grid>(), B_expected = allocate<Grid>();
  auto X_kernel = allocate<Grid>(), B_kernel = allocate<Grid>();
  fill_hashed(*X_input, 1);
  fill_hashed(*A, 2, 0.2);
  fill_hashed(*B_input, 3, 0.5, 3.5);
  if (s.inputs == Inputs::special_values) plant_special_values(*X_input, *A, *B_input, s.n);

  copy(*X_expected, *X_input);
  copy(*B_expected, *B_input);
  defining_loop_nest(s.steps, s.n, *X_expected, *A, *B_expected);
  if (s.inputs == Inputs::special_values) {
    EXPECT_TRUE(holds(*X_expected, holds_nan | holds_infinity | holds_finite, {s.n, s.n}));
    EXPECT_TRUE(holds(*B_expected, holds_infinity | holds_finite, {s.n, s.n}));
  }

  for_each_team([&](int) {
    copy(*X_kernel, *X_input);
    copy(*B_kernel, *B_input);
    kernel_linesweep(s.steps, s.n, *X_kernel, *A, *B_kernel);
    EXPECT_TRUE(bitwise_equal(*X_kernel, *X_expected, "X"));
    EXPECT_TRUE(bitwise_equal(*B_kernel, *B_expected, "B"));
  });
}

INSTANTIATE_TEST_SUITE_P(Sizes, LinesweepKernel,
                         ::testing::Values(Sizes{1024, 50},  // the program's sizes
                                           Sizes{1000, 3},   // whole groups, not all threads alike
                                           Sizes{203, 4},    // a partial group and a partial tile
                                           Sizes{37, 5},     // fewer groups than threads
                                           Sizes{9, 2},      // one group and one extra row
                                           Sizes{7, 3},      // no whole group
                                           Sizes{2, 3},      // no backward pass
                                           Sizes{1, 2},      // one element, divided twice a step
                                           Sizes{203, 4, Inputs::special_values},
                                           Sizes{37, 5, Inputs::special_values}),
                         [](const ::testing::TestParamInfo<Sizes> &info) {
                           return "n" + std::to_string(info.param.n) + "_steps" + std::to_string(info.param.steps) +
                                  inputs_suffix(info.param.inputs);
                         });

}  // namespace
