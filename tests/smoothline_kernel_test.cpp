// The fast smoothline kernel against its defining loop nest on hashed values
// of mixed sign in both arrays, bit for bit, at several team sizes, at point
// counts that leave the bands and chunks of the time tiling partly filled
// (down to fewer points than threads) and at step counts that are not
// multiples of its block height.
#define main smoothline_main
#include "smoothline.cpp"
#undef main

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "kernel_test_support.h"

namespace {

using namespace kernel_test;
using Line = double[extent];

struct Sizes {
  int steps, n;
  Inputs inputs = Inputs::hashed;
};

std::ostream &operator<<(std::ostream &out, const Sizes &sizes) {
  return out << sizes.steps << " steps, n " << sizes.n
             << (sizes.inputs == Inputs::special_values ? ", special values" : "");
}

// Special values that the smoothing carries one point a step (n at least
// 100, fewer than n/12 steps): a run of -0 over [n/10, n/4), whose inside
// stays -0 (the sum of three -0 is -0; a sum started from +0 would be +0),
// +inf at n/2 and -inf ten points on (infinities spreading, NaN where they
// meet), and a NaN at 4n/5. The rest stays finite.
void plant_special_values(Line &A, int n) {
  plant_range(A, -0.0, n / 10, n / 4);
  plant(A, infinity, n / 2);
  plant(A, -infinity, n / 2 + 10);
  plant(A, invalid_nan(), 4 * n / 5);
}

class SmoothlineKernel : public ::testing::TestWithParam<Sizes> {};

TEST_P(SmoothlineKernel, MatchesTheLoopNestBitForBitAtEveryTeamSize) {
  const Sizes sizes = GetParam();
  auto A_input = allocate<Line>(), B_input = allocate<Line>();
  auto A_expected = allocate<Line>(), B_expected = allocate<Line>();
  auto A = allocate<Line>(), B = allocate<Line>();
  fill_hashed(*A_input, 21, 100.0);
  fill_hashed(*B_input, 22);
  if (sizes.inputs == Inputs::special_values) plant_special_values(*A_input, sizes.n);
  copy(*A_expected, *A_input);
  copy(*B_expected, *B_input);
  defining_loop_nest(sizes.steps, sizes.n, *A_expected, *B_expected);
  if (sizes.inputs == Inputs::special_values) {
    EXPECT_TRUE(holds(*A_expected, holds_every_kind, {sizes.n}));
  }

  for_each_team([&](int) {
    copy(*A, *A_input);
    copy(*B, *B_input);
    kernel_smoothline(sizes.steps, sizes.n, *A, *B);
    EXPECT_TRUE(bitwise_equal(*A, *A_expected, "A"));
    EXPECT_TRUE(bitwise_equal(*B, *B_expected, "B"));
  });
}

// Bands need 4 points per step of a block (plus 3), chunks are 1024 points.
INSTANTIATE_TEST_SUITE_P(Sizes, SmoothlineKernel,
                         ::testing::Values(Sizes{100, 10000},  // the program's sizes: one block
                                           Sizes{37, 1001},    // blocks of 19 and 18 steps at 7 threads
                                           Sizes{101, 777},    // many short blocks
                                           Sizes{13, 20},      // fewer points than threads
                                           Sizes{5, 300},      // less than one chunk
                                           Sizes{5, 1300},     // one chunk and a bit
                                           Sizes{300, 10000},  // two blocks at 16 threads
                                           Sizes{7, 3},        // one interior point
                                           Sizes{4, 2},        // no interior point
                                           Sizes{0, 500},      // no steps
                                           Sizes{37, 1001, Inputs::special_values},
                                           Sizes{13, 300, Inputs::special_values}),
                         [](const ::testing::TestParamInfo<Sizes> &info) {
                           return "steps" + std::to_string(info.param.steps) + "_n" + std::to_string(info.param.n) +
                                  inputs_suffix(info.param.inputs);
                         });

}  // namespace
