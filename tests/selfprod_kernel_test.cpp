// The fast selfprod kernel against its defining loop nests on hashed
// mixed-sign inputs, bit for bit, at several team sizes and at sizes below the
// extents that fall on and off the product engine's tiles and blocks,
// including fewer rows than threads and an empty sum.
#define main selfprod_main
#include "selfprod.cpp"
#undef main

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "kernel_test_support.h"

namespace {

using namespace kernel_test;
using Matrix = double[extent][extent];

struct Sizes {
  int n, m;
  Inputs inputs = Inputs::hashed;
};

std::ostream &operator<<(std::ostream &out, const Sizes &s) {
  return out << "n " << s.n << " m " << s.m << (s.inputs == Inputs::special_values ? ", special values" : "");
}

// Special values where the product of A with itself meets them (n at least
// 6, m at least 3). Row 1 of A is -0 and row 2 +0, and C[1][2] and C[2][1]
// scaled by the negative beta are -0, so both are sums of -0 alone (an
// accumulator started from +0 would end +0). A[3][0] is +inf, met by rows 1
// and 2 (0 * inf: NaN in C[1][3] and C[3][1], unless a multiplication by
// zero was skipped) and by finite values (row and column 3 infinite);
// A[4][2] is -inf (inf - inf where rows 3 and 4 cross). A NaN in A's last
// row spreads along that row and column of C only.
void plant_special_values(Matrix &A, Matrix &C, const Sizes &s) {
  plant_row(A, -0.0, 1, 0, s.m);
  plant_row(A, 0.0, 2, 0, s.m);
  plant(C, 0.0, 1, 2);
  plant(C, 0.0, 2, 1);
  plant(A, infinity, 3, 0);
  plant(A, -infinity, 4, 2);
  plant(A, invalid_nan(), s.n - 1, s.m - 1);
}

class SelfprodKernel : public ::testing::TestWithParam<Sizes> {};

TEST_P(SelfprodKernel, MatchesTheLoopNestsBitForBitAtEveryTeamSize) {
  const Sizes s = GetParam();
  const double alpha = 1.7320508075688772, beta = -0.6180339887498949;
  auto A = allocate<Matrix>(), C_input = allocate<Matrix>();
  auto C_expected = allocate<Matrix>(), C_kernel = allocate<Matrix>();
  fill_hashed(*A, 1);
  fill_hashed(*C_input, 2);
  if (s.inputs == Inputs::special_values) plant_special_values(*A, *C_input, s);
  copy(*C_expected, *C_input);
  defining_loop_nest(s.n, s.m, alpha, beta, *C_expected, *A);
  if (s.inputs == Inputs::special_values) {
    EXPECT_TRUE(holds(*C_expected, holds_every_kind, {s.n, s.n}));
  }

  TeamScratch scratch = selfprod_scratch(s.n, s.m);
  for_each_team([&](int) {
    copy(*C_kernel, *C_input);
    kernel_selfprod(s.n, s.m, alpha, beta, *C_kernel, *A, scratch);
    EXPECT_TRUE(bitwise_equal(*C_kernel, *C_expected, "C"));
  });
}

INSTANTIATE_TEST_SUITE_P(Sizes, SelfprodKernel,
                         ::testing::Values(Sizes{97, 259},   // off every tile and block edge
                                           Sizes{250, 530},  // several blocks of each
                                           Sizes{5, 300},    // fewer rows than threads
                                           Sizes{25, 1},     // a single k term
                                           Sizes{30, 0},     // no k terms: C only scaled
                                           Sizes{97, 259, Inputs::special_values},
                                           Sizes{7, 3, Inputs::special_values}),  // fewer rows than threads
                         [](const ::testing::TestParamInfo<Sizes> &info) {
                           return "n" + std::to_string(info.param.n) + "_m" + std::to_string(info.param.m) +
                                  inputs_suffix(info.param.inputs);
                         });

// Every buffer of the kernel comes from the scratch that main makes before
// the timer: the kernel call itself allocates nothing.
TEST(SelfprodScratch, AKernelCallAllocatesNothing) {
  auto A = allocate<Matrix>(), C = allocate<Matrix>();
  fill_hashed(*A, 1);
  fill_hashed(*C, 2);
  TeamScratch scratch = selfprod_scratch(300, 200);
  expect_no_allocation_in_kernel([&](int) { kernel_selfprod(300, 200, 1.5, -0.5, *C, *A, scratch); });
}

}  // namespace
