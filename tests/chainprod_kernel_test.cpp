// The fast chainprod kernel against its defining loop nests on hashed
// mixed-sign inputs, bit for bit (T and D), at several team sizes and at sizes
// below the extents that fall on and off the product engine's tiles and
// blocks, including fewer rows than threads and empty sums.
#define main chainprod_main
#include "chainprod.cpp"
#undef main

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "kernel_test_support.h"

namespace {

using namespace kernel_test;
using Matrix = double[extent][extent];

struct Sizes {
  int rows, mid, depth, cols;
  Inputs inputs = Inputs::hashed;
};

std::ostream &operator<<(std::ostream &out, const Sizes &s) {
  return out << "rows " << s.rows << " mid " << s.mid << " depth " << s.depth << " cols " << s.cols
             << (s.inputs == Inputs::special_values ? ", special values" : "");
}

// Special values where the two products meet them (at least 5 rows, 6 mid
// columns, 4 terms and 6 columns). Row 1 of A is -0 and column 2 of B +0:
// T[1][2] sums -0 alone from its +0 start (so it ends +0: an accumulator
// started from the first product would end -0), and row 1 of T is +0. Column
// 2 of C is -0 and D[1][2] scaled by the negative beta -0, so D[1][2] is a
// sum of -0 alone. A[4][3] is +inf, met by column 2's zeros (NaN in T[4][2])
// and finite values (row 4 of T and so of D infinite); C[3][5] is -inf, met
// by row 1 of T (0 * inf: NaN in D[1][5], unless a multiplication by zero was
// skipped) and finite values (column 5 of D). A NaN in A's last row spreads
// along that row of T and D only.
void plant_special_values(Matrix &A, Matrix &B, Matrix &C, Matrix &D, const Sizes &s) {
  plant_row(A, -0.0, 1, 0, s.depth);
  plant_column(B, 0.0, 2, 0, s.depth);
  plant_column(C, -0.0, 2, 0, s.mid);
  plant(D, 0.0, 1, 2);
  plant(A, infinity, 4, 3);
  plant(C, -infinity, 3, 5);
  plant(A, invalid_nan(), s.rows - 1, s.depth - 1);
}

class ChainprodKernel : public ::testing::TestWithParam<Sizes> {};

TEST_P(ChainprodKernel, MatchesTheLoopNestsBitForBitAtEveryTeamSize) {
  const Sizes s = GetParam();
  const double alpha = 1.7320508075688772, beta = -0.6180339887498949;
  auto A = allocate<Matrix>(), B = allocate<Matrix>(), C = allocate<Matrix>();
  auto T_input = allocate<Matrix>(), D_input = allocate<Matrix>();
  auto T_expected = allocate<Matrix>(), D_expected = allocate<Matrix>();
  auto T_kernel = allocate<Matrix>(), D_kernel = allocate<Matrix>();
  fill_hashed(*A, 1);
  fill_hashed(*B, 2);
  fill_hashed(*C, 3);
  fill_hashed(*T_input, 4);  // whatever T holds before the kernel writes it
  fill_hashed(*D_input, 5);
  if (s.inputs == Inputs::special_values) plant_special_values(*A, *B, *C, *D_input, s);
  copy(*T_expected, *T_input);
  copy(*D_expected, *D_input);
  defining_loop_nest(s.rows, s.mid, s.depth, s.cols, alpha, beta, *T_expected, *A, *B, *C, *D_expected);
  if (s.inputs == Inputs::special_values) {
    EXPECT_TRUE(holds(*T_expected, holds_nan | holds_infinity | holds_finite, {s.rows, s.mid}));
    EXPECT_TRUE(holds(*D_expected, holds_every_kind, {s.rows, s.cols}));
  }

  TeamScratch scratch = chainprod_scratch(s.mid, s.depth, s.cols);
  for_each_team([&](int) {
    copy(*T_kernel, *T_input);
    copy(*D_kernel, *D_input);
    kernel_chainprod(s.rows, s.mid, s.depth, s.cols, alpha, beta, *T_kernel, *A, *B, *C, *D_kernel, scratch);
    EXPECT_TRUE(bitwise_equal(*T_kernel, *T_expected, "T"));
    EXPECT_TRUE(bitwise_equal(*D_kernel, *D_expected, "D"));
  });
}

INSTANTIATE_TEST_SUITE_P(Sizes, ChainprodKernel,
                         ::testing::Values(Sizes{97, 131, 259, 53},   // off every tile and block edge
                                           Sizes{200, 300, 520, 250},  // several blocks of each
                                           Sizes{5, 30, 17, 300},      // fewer rows than threads
                                           Sizes{40, 0, 20, 33},       // T has no columns: D only scaled
                                           Sizes{33, 50, 0, 41},       // no k terms: T all 0.0
                                           Sizes{97, 131, 259, 53, Inputs::special_values},
                                           Sizes{6, 9, 4, 7, Inputs::special_values}),  // fewer rows than threads
                         [](const ::testing::TestParamInfo<Sizes> &info) {
                           const Sizes &s = info.param;
                           return "rows" + std::to_string(s.rows) + "_mid" + std::to_string(s.mid) + "_depth" +
                                  std::to_string(s.depth) + "_cols" + std::to_string(s.cols) + inputs_suffix(s.inputs);
                         });

// Every buffer of the kernel comes from the scratch that main makes before
// the timer: the kernel call itself allocates nothing.
TEST(ChainprodScratch, AKernelCallAllocatesNothing) {
  auto T = allocate<Matrix>(), A = allocate<Matrix>(), B = allocate<Matrix>(), C = allocate<Matrix>(),
       D = allocate<Matrix>();
  for (auto *matrix : {&A, &B, &C, &D}) fill_hashed(**matrix, 4);
  TeamScratch scratch = chainprod_scratch(150, 300, 170);
  expect_no_allocation_in_kernel(
      [&](int) { kernel_chainprod(200, 150, 300, 170, 1.5, -0.5, *T, *A, *B, *C, *D, scratch); });
}

}  // namespace
