// The fast tensorfold kernel against its defining loop nest on hashed
// mixed-sign inputs, bit for bit (A and the work array S), at several team
// sizes and at sizes below the extents that fall off the product engine's
// tiles, including fewer slabs than threads.
#define main tensorfold_main
#include "tensorfold.cpp"
#undef main

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "kernel_test_support.h"

namespace {

using namespace kernel_test;
using Cube = double[extent][extent][extent];
using Square = double[extent][extent];

struct Sizes {
  int ni, nj, nk;
  Inputs inputs = Inputs::hashed;
};

std::ostream &operator<<(std::ostream &out, const Sizes &s) {
  return out << s.ni << " x " << s.nj << " x " << s.nk
             << (s.inputs == Inputs::special_values ? ", special values" : "");
}

// Special values where the products meet them (ni at least 2, nj at least 3,
// nk at least 6). Every sum starts from +0, so none ends -0; but row [1][2]
// of A is -0 and column 2 of W +0, so S[1][2][2] sums -0 alone (an
// accumulator started from the first product would end -0). W[3][5] is +inf,
// met by row [1][2]'s zeros (0 * inf: NaN in S[1][2][5], unless a
// multiplication by zero was skipped) and by finite values (element 5 of
// every other row infinite); A[0][1][0] is -inf, met by column 2's zeros
// (NaN) and finite values (row [0][1] infinite). A NaN in the last row of A
// spreads along that row only.
void plant_special_values(Cube &A, Square &W, const Sizes &s) {
  for (int l = 0; l < s.nk; l++) plant(A, -0.0, 1, 2, l);
  plant_column(W, 0.0, 2, 0, s.nk);
  plant(W, infinity, 3, 5);
  plant(A, -infinity, 0, 1, 0);
  plant(A, invalid_nan(), s.ni - 1, s.nj - 1, s.nk - 1);
}

class TensorfoldKernel : public ::testing::TestWithParam<Sizes> {};

TEST_P(TensorfoldKernel, MatchesTheLoopNestBitForBitAtEveryTeamSize) {
  const Sizes s = GetParam();
  auto W = allocate<Square>();
  auto A_input = allocate<Cube>(), S_input = allocate<Cube>();
  auto A_expected = allocate<Cube>(), S_expected = allocate<Cube>();
  auto A_kernel = allocate<Cube>(), S_kernel = allocate<Cube>();
  fill_hashed(*W, 1);
  fill_hashed(*A_input, 2);
  fill_hashed(*S_input, 3);  // whatever S holds before the kernel writes it
  if (s.inputs == Inputs::special_values) plant_special_values(*A_input, *W, s);
  copy(*A_expected, *A_input);
  copy(*S_expected, *S_input);
  defining_loop_nest(s.ni, s.nj, s.nk, *A_expected, *W, *S_expected);
  if (s.inputs == Inputs::special_values) {
    EXPECT_TRUE(holds(*A_expected, holds_nan | holds_infinity | holds_finite, {s.ni, s.nj, s.nk}));
  }

  TeamScratch scratch = tensorfold_scratch(s.nk);
  for_each_team([&](int) {
    copy(*A_kernel, *A_input);
    copy(*S_kernel, *S_input);
    kernel_tensorfold(s.ni, s.nj, s.nk, *A_kernel, *W, *S_kernel, scratch);
    EXPECT_TRUE(bitwise_equal(*A_kernel, *A_expected, "A"));
    EXPECT_TRUE(bitwise_equal(*S_kernel, *S_expected, "S"));
  });
}

INSTANTIATE_TEST_SUITE_P(Sizes, TensorfoldKernel,
                         ::testing::Values(Sizes{128, 128, 128},  // the program's sizes
                                           Sizes{37, 33, 77},     // off every tile edge
                                           Sizes{3, 128, 100},    // fewer slabs than threads
                                           Sizes{9, 5, 1},        // a single term per sum
                                           Sizes{4, 6, 0},        // rows of no elements
                                           Sizes{37, 33, 77, Inputs::special_values},
                                           Sizes{3, 4, 6, Inputs::special_values}),  // fewer slabs than threads
                         [](const ::testing::TestParamInfo<Sizes> &info) {
                           return "ni" + std::to_string(info.param.ni) + "_nj" + std::to_string(info.param.nj) +
                                  "_nk" + std::to_string(info.param.nk) + inputs_suffix(info.param.inputs);
                         });

// Every buffer of the kernel comes from the scratch that main makes before
// the timer: the kernel call itself allocates nothing.
TEST(TensorfoldScratch, AKernelCallAllocatesNothing) {
  auto A = allocate<Cube>(), S = allocate<Cube>();
  auto W = allocate<Square>();
  fill_hashed(*A, 1);
  fill_hashed(*W, 2);
  TeamScratch scratch = tensorfold_scratch(extent);
  expect_no_allocation_in_kernel([&](int) { kernel_tensorfold(extent, 100, extent, *A, *W, *S, scratch); });
}

}  // namespace
