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
};

std::ostream &operator<<(std::ostream &out, const Sizes &sizes) {
  return out << "n " << sizes.n << ", " << sizes.steps << " steps";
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

  copy(*X_expected, *X_input);
  copy(*B_expected, *B_input);
  defining_loop_nest(s.steps, s.n, *X_expected, *A, *B_expected);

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
                                           Sizes{1, 2}),     // one element, divided twice a step
                         [](const ::testing::TestParamInfo<Sizes> &info) {
                           return "n" + std::to_string(info.param.n) + "_steps" + std::to_string(info.param.steps);
                         });

}  // namespace
