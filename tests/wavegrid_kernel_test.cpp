// The fast wavegrid kernel against its defining loop nest on hashed values of
// mixed sign in all three grids and the source, bit for bit, at several team
// sizes, at grid sizes that leave the bands of the time tiling unevenly
// filled (down to fewer rows than threads, one row, one column) and at step
// counts that are not multiples of its block height.
#define main wavegrid_main
#include "wavegrid.cpp"
#undef main

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "kernel_test_support.h"

namespace {

using namespace kernel_test;
using Source = double[step_extent];

struct Sizes {
  int steps, rows, cols;
  Inputs inputs = Inputs::hashed;
};

std::ostream &operator<<(std::ostream &out, const Sizes &sizes) {
  return out << sizes.steps << " steps, " << sizes.rows << "x" << sizes.cols
             << (sizes.inputs == Inputs::special_values ? ", special values" : "");
}

// Special values that the updates carry one point a step (at least 40 rows
// and columns, few steps). Over rows and columns [n/10 + 1, n/3) E1 and E2
// are -0 and H +0: -0 - 0.5 * (+0 - +0) stays -0 and H stays +0 inside the
// square (an update computed from +0 would lose the -0). H at the centre is
// +inf and E1 four columns on -inf (infinities spreading, NaN where they
// meet), E2 at row 4 rows/5, column cols/5 a NaN, and the source is -0 at
// step 1.
void plant_special_values(Grid &E1, Grid &E2, Grid &H, Source &pulse, const Sizes &s) {
  for (int i = s.rows / 10 + 1; i < s.rows / 3; i++) {
    plant_row(E1, -0.0, i, s.cols / 10 + 1, s.cols / 3);
    plant_row(E2, -0.0, i, s.cols / 10 + 1, s.cols / 3);
    plant_row(H, 0.0, i, s.cols / 10 + 1, s.cols / 3);
  }
  plant(H, infinity, s.rows / 2, s.cols / 2);
  plant(E1, -infinity, s.rows / 2, s.cols / 2 + 4);
  plant(E2, invalid_nan(), 4 * s.rows / 5, s.cols / 5);
  plant(pulse, -0.0, 1);
}

class WavegridKernel : public ::testing::TestWithParam<Sizes> {};

TEST_P(WavegridKernel, MatchesTheLoopNestBitForBitAtEveryTeamSize) {
  const Sizes sizes = GetParam();
  auto E1_input = allocate<Grid>(), E2_input = allocate<Grid>(), H_input = allocate<Grid>();
  auto E1_expected = allocate<Grid>(), E2_expected = allocate<Grid>(), H_expected = allocate<Grid>();
  auto E1 = allocate<Grid>(), E2 = allocate<Grid>(), H = allocate<Grid>();
  auto pulse = allocate<Source>();
  fill_hashed(*E1_input, 41);
  fill_hashed(*E2_input, 42, 10.0);
  fill_hashed(*H_input, 43);
  fill_hashed(*pulse, 44, 100.0);
  if (sizes.inputs == Inputs::special_values) plant_special_values(*E1_input, *E2_input, *H_input, *pulse, sizes);
  copy(*E1_expected, *E1_input);
  copy(*E2_expected, *E2_input);
  copy(*H_expected, *H_input);
  defining_loop_nest(sizes.steps, sizes.rows, sizes.cols, *E1_expected, *E2_expected, *H_expected, *pulse);
  if (sizes.inputs == Inputs::special_values) {
    EXPECT_TRUE(holds(*E1_expected, holds_every_kind, {sizes.rows, sizes.cols}));
    EXPECT_TRUE(holds(*E2_expected, holds_every_kind, {sizes.rows, sizes.cols}));
    EXPECT_TRUE(holds(*H_expected, holds_nan | holds_infinity | holds_finite, {sizes.rows, sizes.cols}));
  }

  for_each_team([&](int) {
    copy(*E1, *E1_input);
    copy(*E2, *E2_input);
    copy(*H, *H_input);
    kernel_wavegrid(sizes.steps, sizes.rows, sizes.cols, *E1, *E2, *H, *pulse);
    EXPECT_TRUE(bitwise_equal(*E1, *E1_expected, "E1"));
    EXPECT_TRUE(bitwise_equal(*E2, *E2_expected, "E2"));
    EXPECT_TRUE(bitwise_equal(*H, *H_expected, "H"));
  });
}

// Bands need 2 rows per step of a block (plus 2); blocks hold up to 39 steps
// by the cache budget at 1000 columns.
INSTANTIATE_TEST_SUITE_P(Sizes, WavegridKernel,
                         ::testing::Values(Sizes{50, 1000, 1000},  // the program's sizes
                                           Sizes{37, 131, 77},     // blocks of 19 and 18 steps at 3 threads
                                           Sizes{49, 60, 33},      // many short blocks
                                           Sizes{11, 9, 13},       // fewer rows than threads
                                           Sizes{7, 1, 5},         // one row: no H update
                                           Sizes{6, 5, 1},         // one column: no E1 or H update
                                           Sizes{0, 20, 20},       // no steps
                                           Sizes{5, 131, 77, Inputs::special_values},
                                           Sizes{4, 40, 40, Inputs::special_values}),
                         [](const ::testing::TestParamInfo<Sizes> &info) {
                           return "steps" + std::to_string(info.param.steps) + "_rows" +
                                  std::to_string(info.param.rows) + "_cols" + std::to_string(info.param.cols) +
                                  inputs_suffix(info.param.inputs);
                         });

}  // namespace
