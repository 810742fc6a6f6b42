// The fast twofactor kernel against its defining loop nest on diagonally
// dominant matrices (the built-in matrix has rank one, so its dump is NaN
// from the second row on and says nothing about the schedule), bit for bit,
// at several team sizes and at sizes that do not fill the kernel's blocks.
#define main twofactor_main
#include "twofactor.cpp"
#undef main

#include <gtest/gtest.h>

#include <string>

#include "kernel_test_support.h"

namespace {

using namespace kernel_test;
using Matrix = double[extent][extent];

class TwofactorKernel : public ::testing::TestWithParam<Order> {};

// Hashed values in [-1, 1) with n added to the diagonal: every pivot is far
// from zero, so no NaN or infinity hides a wrong order of operations.
void fill_dominant(Matrix &A, int n) {
  fill_hashed(A, 11);
  for (int i = 0; i < n; i++) A[i][i] += (double)n;
}

// Special values late in the elimination, so that they meet the pivots'
// updates without reaching every element (n at least 6). Row n-2 starts -0
// left of its diagonal: its multipliers stay zeros through the earlier
// steps. A[n-3][n-1] is +inf: divided by its pivot, it meets row n-2's zero
// multiplier (0 * inf: NaN in A[n-2][n-1], unless a multiplication by zero
// was skipped) and row n-1's finite one (an infinity). A[n-1][n-3] is -inf,
// the multiplier that makes the rest of row n-1 infinite. A NaN on the last
// pivot meets each of its updates.
void plant_special_values(Matrix &A, int n) {
  plant_row(A, -0.0, n - 2, 0, n - 2);
  plant(A, infinity, n - 3, n - 1);
  plant(A, -infinity, n - 1, n - 3);
  plant(A, invalid_nan(), n - 1, n - 1);
}

TEST_P(TwofactorKernel, MatchesTheLoopNestBitForBitAtEveryTeamSize) {
  const int n = GetParam().n;
  auto input = allocate<Matrix>(), expected = allocate<Matrix>(), factored = allocate<Matrix>();
  fill_dominant(*input, n);
  if (GetParam().inputs == Inputs::special_values) plant_special_values(*input, n);
  copy(*expected, *input);
  defining_loop_nest(n, *expected);
  if (GetParam().inputs == Inputs::special_values) {
    EXPECT_TRUE(holds(*expected, holds_every_kind, {n, n}));
  }

  TeamScratch scratch = twofactor_scratch();
  for_each_team([&](int) {
    copy(*factored, *input);
    kernel_twofactor(n, *factored, scratch);
    EXPECT_TRUE(bitwise_equal(*factored, *expected, "A"));
  });
}

// Pivots come in blocks of 64, panels in units of 16, trailing rows in units
// of 8 and register tiles of 6 or 8 rows and 8 or 24 columns: the sizes fall
// on and off those edges, down to fewer rows than threads.
INSTANTIATE_TEST_SUITE_P(twofactor, TwofactorKernel,
                         ::testing::Values(1024, 201, 129, 64, 65, 37, 5, 2, 1, 0, Order{201, Inputs::special_values},
                                           Order{9, Inputs::special_values}),
                         order_name);

// Every buffer of the kernel comes from the scratch that main makes before
// the timer: the kernel call itself allocates nothing.
TEST(TwofactorScratch, AKernelCallAllocatesNothing) {
  TeamScratch scratch = twofactor_scratch();
  auto A = allocate<Matrix>();
  expect_no_allocation_in_kernel([&](int) {
    fill_dominant(*A, 300);
    kernel_twofactor(300, *A, scratch);
  });
}

}  // namespace
