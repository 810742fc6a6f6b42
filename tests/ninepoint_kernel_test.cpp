// The fast ninepoint kernel against its defining loop nest on inputs other
// than the built-in ones (rough values of mixed sign, whose in-place sweep
// shows any point that sees an operand of the wrong step), bit for bit, at
// several team sizes and at grid sizes off the kernel's bands and chunks,
// with fewer bands than threads.
#define main ninepoint_main
#include "ninepoint.cpp"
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

// Special values for the in-place sweep, which carries a value to every
// point below and to the right of it in one step (n at least 30, few
// steps). A square of -0 over rows and columns [0, n/2), the fixed edges
// included, keeps a corner of -0 (the sum of nine -0 is -0; a sum started
// from +0 would be +0) while the finite values around it move in. +inf and
// -inf near the bottom right corner spread over it (NaN where they meet),
// and a NaN at the last interior point climbs one row a step.
void plant_special_values(Grid &A, int n) {
  for (int i = 0; i < n / 2; i++) plant_row(A, -0.0, i, 0, n / 2);
  plant(A, infinity, n - 3, n / 2 + 1);
  plant(A, -infinity, n / 2 + 1, n - 3);
  plant(A, invalid_nan(), n - 2, n - 2);
}

class NinepointKernel : public ::testing::TestWithParam<Sizes> {};

TEST_P(NinepointKernel, MatchesTheLoopNestBitForBitAtEveryTeamSize) {
  const Sizes s = GetParam();
  auto A_input = allocate<Grid>(), A_expected = allocate<Grid>(), A_kernel = allocate<Grid>();
  fill_hashed(*A_input, 1, 100.0);
  if (s.inputs == Inputs::special_values) plant_special_values(*A_input, s.n);
  copy(*A_expected, *A_input);
  defining_loop_nest(s.steps, s.n, *A_expected);
  if (s.inputs == Inputs::special_values) {
    EXPECT_TRUE(holds(*A_expected, holds_every_kind, {s.n, s.n}));
  }

  TeamScratch scratch = ninepoint_scratch(s.n);
  for_each_team([&](int) {
    copy(*A_kernel, *A_input);
    kernel_ninepoint(s.steps, s.n, *A_kernel, scratch);
    EXPECT_TRUE(bitwise_equal(*A_kernel, *A_expected, "A"));
  });
}

// Rows go to threads in units of 4 and form bands of 4 to 7 units (fewer
// when a thread has fewer), a last unit of 1 to 3 rows a band of its own;
// chunks of 64 iterations; a band of h rows sweeps n-2 + 2(h-1) iterations a
// step, h-1 of them at each end point by point.
INSTANTIATE_TEST_SUITE_P(Sizes, NinepointKernel,
                         ::testing::Values(Sizes{1000, 20},  // the program's sizes
                                           Sizes{203, 7},    // a rest of one row
                                           Sizes{100, 3},    // a band's step just over a chunk
                                           Sizes{37, 5},     // bands of 1 and 2 units, fewer than threads
                                           Sizes{31, 6},     // a band of 7 units and a rest of one row
                                           Sizes{26, 5},     // a band of 6 units and no rest
                                           Sizes{12, 4},     // two units, a rest of two rows
                                           Sizes{6, 9},      // one unit, too short for vectors
                                           Sizes{3, 2},      // one interior point
                                           Sizes{2, 3},      // no interior: nothing changes
                                           Sizes{50, 0},     // no steps
                                           Sizes{100, 3, Inputs::special_values},
                                           Sizes{37, 5, Inputs::special_values}),
                         [](const ::testing::TestParamInfo<Sizes> &info) {
                           return "n" + std::to_string(info.param.n) + "_steps" + std::to_string(info.param.steps) +
                                  inputs_suffix(info.param.inputs);
                         });

// Every buffer of the kernel comes from the scratch that main makes before
// the timer: the kernel call itself allocates nothing.
TEST(NinepointScratch, AKernelCallAllocatesNothing) {
  auto A = allocate<Grid>();
  fill_hashed(*A, 1);
  TeamScratch scratch = ninepoint_scratch(extent);
  expect_no_allocation_in_kernel([&](int) { kernel_ninepoint(3, extent, *A, scratch); });
}

}  // namespace
