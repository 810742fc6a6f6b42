// The fast smoothplane kernel against its defining loop nest on hashed values
// of mixed sign in both grids, bit for bit, at several team sizes, at grid
// sizes that leave the bands of the time tiling unevenly filled (down to
// fewer rows than threads) and at step counts that are not multiples of its
// block height. The test is built at the unoptimised sizes (extent 1000).
#define main smoothplane_main
#include "smoothplane.cpp"
#undef main

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "kernel_test_support.h"

namespace {

using namespace kernel_test;
using Grid = double[extent][extent];

struct Sizes {
  int steps, n;
  Inputs inputs = Inputs::hashed;
};

std::ostream &operator<<(std::ostream &out, const Sizes &sizes) {
  return out << sizes.steps << " steps, n " << sizes.n
             << (sizes.inputs == Inputs::special_values ? ", special values" : "");
}

// Special values that the smoothing carries one point a step (n at least
// 40, fewer than n/12 steps): a square of -0 over rows and columns
// [n/10, n/3), whose inside stays -0 (the sum of five -0 is -0; a sum started
// from +0 would be +0), +inf at the centre and -inf four columns on
// (infinities spreading, NaN where they meet), and a NaN at row 4n/5, column
// n/5. The rest stays finite.
void plant_special_values(Grid &A, int n) {
  for (int i = n / 10; i < n / 3; i++) plant_row(A, -0.0, i, n / 10, n / 3);
  plant(A, infinity, n / 2, n / 2);
  plant(A, -infinity, n / 2, n / 2 + 4);
  plant(A, invalid_nan(), 4 * n / 5, n / 5);
}

class SmoothplaneKernel : public ::testing::TestWithParam<Sizes> {};

TEST_P(SmoothplaneKernel, MatchesTheLoopNestBitForBitAtEveryTeamSize) {
  const Sizes sizes = GetParam();
  auto A_input = allocate<Grid>(), B_input = allocate<Grid>();
  auto A_expected = allocate<Grid>(), B_expected = allocate<Grid>();
  auto A = allocate<Grid>(), B = allocate<Grid>();
  fill_hashed(*A_input, 31, 1000.0);
  fill_hashed(*B_input, 32);
  if (sizes.inputs == Inputs::special_values) plant_special_values(*A_input, sizes.n);
  copy(*A_expected, *A_input);
  copy(*B_expected, *B_input);
  defining_loop_nest(sizes.steps, sizes.n, *A_expected, *B_expected);
  if (sizes.inputs == Inputs::special_values) {
    EXPECT_TRUE(holds(*A_expected, holds_every_kind, {sizes.n, sizes.n}));
  }

  for_each_team([&](int) {
    copy(*A, *A_input);
    copy(*B, *B_input);
    kernel_smoothplane(sizes.steps, sizes.n, *A, *B);
    EXPECT_TRUE(bitwise_equal(*A, *A_expected, "A"));
    EXPECT_TRUE(bitwise_equal(*B, *B_expected, "B"));
  });
}

// Bands need 4 rows per step of a block (plus 3); blocks at n = 1000 hold up
// to 47 steps by the cache budget.
INSTANTIATE_TEST_SUITE_P(Sizes, SmoothplaneKernel,
                         ::testing::Values(Sizes{20, 1000},  // the program's sizes
                                           Sizes{21, 131},   // blocks of 11 and 10 steps at 2 threads
                                           Sizes{47, 97},    // many short blocks
                                           Sizes{9, 10},     // fewer rows than threads
                                           Sizes{5, 3},      // one interior point
                                           Sizes{3, 2},      // no interior point
                                           Sizes{0, 40},     // no steps
                                           Sizes{9, 131, Inputs::special_values},
                                           Sizes{3, 40, Inputs::special_values}),
                         [](const ::testing::TestParamInfo<Sizes> &info) {
                           return "steps" + std::to_string(info.param.steps) + "_n" + std::to_string(info.param.n) +
                                  inputs_suffix(info.param.inputs);
                         });

}  // namespace
