// The fast stairprod kernel against its defining loop nest on hashed
// mixed-sign inputs, bit for bit, at several team sizes and at orders below
// the extent that fall on and off the kernel's blocks. Every order above 2
// has rows i that read rows j > i while those must still hold their initial
// values, rows that read finished rows j < i, and rows that read their own
// earlier columns; with hashed values a schedule that lets any of these see
// the wrong version of an element gives different bits.
#define main stairprod_main
#include "stairprod.cpp"
#undef main

#include <gtest/gtest.h>

#include <string>

#include "kernel_test_support.h"

namespace {

using namespace kernel_test;
using Matrix = double[extent][extent];

// Special values where the in-place product meets them (n at least 8). Row
// i of B receives (alpha * A[i][k]) * B[j][k] for k < i, from the rows j < i
// already updated and the rows j > i still initial. Row 3 of A is +0 (-0
// once scaled by the negative alpha) and B[n-2][0..2] (still initial when
// row 3 reads them) +0, and B[3][n-2] starts -0: a sum of -0 alone (an accumulator started from +0 would end +0).
// B[n-1][1] is +inf, read while initial by every row from 2 down column n-1:
// met by row 3's zeros (0 * inf: NaN in B[3][n-1], unless a multiplication by
// zero was skipped) and by finite values (column n-1 infinite). A[n-3][1] is
// -inf, met by B[n-2][1]'s zero (NaN) and finite values (row n-3 infinite,
// read by the two rows below it). A NaN at A[n-1][n-2] makes the last row NaN.
void plant_special_values(Matrix &A, Matrix &B, int n) {
  plant_row(A, 0.0, 3, 0, 3);
  plant_row(B, 0.0, n - 2, 0, 3);
  plant(B, -0.0, 3, n - 2);
  plant(B, infinity, n - 1, 1);
  plant(A, -infinity, n - 3, 1);
  plant(A, invalid_nan(), n - 1, n - 2);
}

class StairprodKernel : public ::testing::TestWithParam<Order> {};

TEST_P(StairprodKernel, MatchesTheLoopNestBitForBitAtEveryTeamSize) {
  const int n = GetParam().n;
  const double alpha = -0.7071067811865476;
  auto A = allocate<Matrix>(), B_input = allocate<Matrix>();
  auto B_expected = allocate<Matrix>(), B_kernel = allocate<Matrix>();
  fill_hashed(*A, 1);
  fill_hashed(*B_input, 2);
  if (GetParam().inputs == Inputs::special_values) plant_special_values(*A, *B_input, n);
  copy(*B_expected, *B_input);
  defining_loop_nest(n, alpha, *A, *B_expected);
  if (GetParam().inputs == Inputs::special_values) {
    EXPECT_TRUE(holds(*B_expected, holds_every_kind, {n, n}));
  }

  TeamScratch scratch = stairprod_scratch(n);
  for_each_team([&](int) {
    copy(*B_kernel, *B_input);
    kernel_stairprod(n, alpha, *A, *B_kernel, scratch);
    EXPECT_TRUE(bitwise_equal(*B_kernel, *B_expected, "B"));
  });
}

// Blocks of 48 rows in both parts (a step of the in-order part works on two
// of them), pieces of 144 columns in the upper part, register tiles of 8 x 24
// (6 x 8 without wide vectors).
INSTANTIATE_TEST_SUITE_P(Orders, StairprodKernel,
                         ::testing::Values(1024,  // the program's order
                                           300,   // several blocks of each kind, none full
                                           145,   // one row into the fourth block
                                           97,    // one row into the third block
                                           65,    // into the second block, off the tiles
                                           49,    // one row into the second block
                                           48,    // exactly one block
                                           5,     // fewer rows than threads
                                           3, 2,  // the smallest orders with updates
                                           1, 0,  // nothing to do
                                           Order{145, Inputs::special_values},
                                           Order{9, Inputs::special_values}),
                         order_name);

// Every buffer of the kernel comes from the scratch that main makes before
// the timer: the kernel call itself allocates nothing.
TEST(StairprodScratch, AKernelCallAllocatesNothing) {
  auto A = allocate<Matrix>(), B = allocate<Matrix>();
  fill_hashed(*A, 1);
  fill_hashed(*B, 2);
  TeamScratch scratch = stairprod_scratch(300);
  expect_no_allocation_in_kernel([&](int) { kernel_stairprod(300, 0.5, *A, *B, scratch); });
}

}  // namespace
