// The fast rootfactor kernel against its defining loop nest on symmetric
// positive-definite matrices (the built-in matrix is singular, so its dump is
// NaN below the diagonal from the second column on and says nothing about
// the schedule), bit for bit, at several team sizes and at sizes that do not
// fill the kernel's blocks.
#define main rootfactor_main
#include "rootfactor.cpp"
#undef main

#include <gtest/gtest.h>

#include <string>

#include "kernel_test_support.h"

namespace {

using namespace kernel_test;
using Matrix = double[extent][extent];
using Vector = double[extent];

class RootfactorKernel : public ::testing::TestWithParam<Order> {};

// Symmetric, hashed off the diagonal in [-1, 1), n + 1 added to the
// diagonal: diagonally dominant, so positive definite. The strictly lower
// triangle starts with other hashed values, which the kernel must not read.
void fill_positive_definite(Matrix &A, int n) {
  fill_hashed(A, 31);
  for (int i = 0; i < n; i++) {
    A[i][i] = (double)(n + 1) + hashed_value(32, i);
    for (int j = i + 1; j < n; j++) A[i][j] = hashed_value(33, (unsigned)(i * extent + j));
  }
}

// Special values late in the factorisation, where its updates meet them (n
// at least 5). Column n-2 above the diagonal is -0, so row n-2 of the factor
// starts with zeros. A[n-3][n-1] is +inf: A[n-1][n-3] is infinite and meets
// row n-2's zero in A[n-1][n-2] (0 * inf: NaN, unless a multiplication by
// zero was skipped). A NaN on the last diagonal element reaches rdiag[n-1]
// alone.
void plant_special_values(Matrix &A, int n) {
  plant_column(A, -0.0, n - 2, 0, n - 2);
  plant(A, infinity, n - 3, n - 1);
  plant(A, invalid_nan(), n - 1, n - 1);
}

TEST_P(RootfactorKernel, MatchesTheLoopNestBitForBitAtEveryTeamSize) {
  const int n = GetParam().n;
  auto input = allocate<Matrix>(), expected = allocate<Matrix>(), factored = allocate<Matrix>();
  auto rdiag_input = allocate<Vector>(), rdiag_expected = allocate<Vector>(), rdiag = allocate<Vector>();
  fill_positive_definite(*input, n);
  if (GetParam().inputs == Inputs::special_values) plant_special_values(*input, n);
  fill_hashed(*rdiag_input, 34);
  copy(*expected, *input);
  copy(*rdiag_expected, *rdiag_input);
  defining_loop_nest(n, *rdiag_expected, *expected);
  if (GetParam().inputs == Inputs::special_values) {
    EXPECT_TRUE(holds(*expected, holds_every_kind, {n, n}));
    EXPECT_TRUE(holds(*rdiag_expected, holds_nan | holds_finite, {n}));
  }

  TeamScratch scratch = rootfactor_scratch();
  for_each_team([&](int) {
    copy(*factored, *input);
    copy(*rdiag, *rdiag_input);
    kernel_rootfactor(n, *rdiag, *factored, scratch);
    EXPECT_TRUE(bitwise_equal(*factored, *expected, "A"));
    EXPECT_TRUE(bitwise_equal(*rdiag, *rdiag_expected, "rdiag"));
  });
}

// Columns come in blocks of 64, the initial copy in tiles of 32, rows in
// units of 8 and chunks of 48, register tiles of 6 or 8 rows and 8 or 24
// columns: the sizes fall on and off those edges, down to fewer rows than
// threads.
INSTANTIATE_TEST_SUITE_P(rootfactor, RootfactorKernel,
                         ::testing::Values(1024, 333, 200, 129, 64, 65, 33, 7, 5, 2, 1, 0,
                                           Order{200, Inputs::special_values}, Order{7, Inputs::special_values}),
                         order_name);

// Every buffer of the kernel comes from the scratch that main makes before
// the timer: the kernel call itself allocates nothing.
TEST(RootfactorScratch, AKernelCallAllocatesNothing) {
  TeamScratch scratch = rootfactor_scratch();
  auto A = allocate<Matrix>();
  auto rdiag = allocate<Vector>();
  expect_no_allocation_in_kernel([&](int) {
    fill_positive_definite(*A, 300);
    kernel_rootfactor(300, *rdiag, *A, scratch);
  });
}

}  // namespace
