// The fast flipvec kernel (one sweep over A with the columns divided among
// the threads: each r1[i] continued along the chain of column blocks, each
// r2[i] accumulated by its column's owner) against its defining loop nest on
// hashed mixed-sign inputs, bit for bit, at several team sizes and at sizes
// that do not fill its blocks, panels and vectors.
#define main flipvec_main
#include "flipvec.cpp"
#undef main

#include <gtest/gtest.h>

#include <string>

#include "kernel_test_support.h"

namespace {

using namespace kernel_test;
using Matrix = double[extent][extent];
using Vector = double[extent];

// Special values where the two products meet them (n at least 9). w1[2]
// and w2[1] are +0, row 1 of A holds the zeros whose products with w1 are -0
// and column 2 those whose products with w2 are -0 (A[1][2], -0, meets
// both +0s): r1[1] and r2[2] start -0 and receive -0 alone (an accumulator
// started from +0 would end +0). w1[5] is -0 and A[4][5] +inf, w2[6] +0 and
// A[6][7] -inf: each infinity meets a zero in one product (0 * inf: NaN in
// r1[4] and r2[7], unless a multiplication by zero was skipped) and finite
// values in the other (r2[5] and r1[6] infinite). A NaN at A[n-1][n-1]
// reaches r1[n-1] and r2[n-1] only.
void plant_special_values(Matrix &A, Vector &r1, Vector &r2, Vector &w1, Vector &w2, int n) {
  plant(w1, 0.0, 2);
  plant(w2, 0.0, 1);
  plant(w1, -0.0, 5);
  plant(w2, 0.0, 6);
  for (int j = 0; j < n; j++) plant(A, minus_zero_factor(w1[j]), 1, j);
  for (int j = 0; j < n; j++) plant(A, minus_zero_factor(w2[j]), j, 2);
  plant(r1, -0.0, 1);
  plant(r2, -0.0, 2);
  plant(A, infinity, 4, 5);
  plant(A, -infinity, 6, 7);
  plant(A, invalid_nan(), n - 1, n - 1);
}

class FlipvecKernel : public ::testing::TestWithParam<Order> {
 protected:
  // One hashed matrix for every case: filling 4000 x 4000 costs more than
  // most of the kernels run here.
  static void SetUpTestSuite() {
    A = allocate<Matrix>().release();
    fill_hashed(*A, 31);
  }
  static void TearDownTestSuite() { std::free(A); }
  static Matrix *A;
};
Matrix *FlipvecKernel::A = nullptr;

TEST_P(FlipvecKernel, MatchesTheLoopNestBitForBitAtEveryTeamSize) {
  const int n = GetParam().n;
  auto w1 = allocate<Vector>(), w2 = allocate<Vector>(), r1_input = allocate<Vector>(), r2_input = allocate<Vector>();
  auto r1_expected = allocate<Vector>(), r2_expected = allocate<Vector>();
  auto r1_kernel = allocate<Vector>(), r2_kernel = allocate<Vector>();
  fill_hashed(*w1, 32);
  fill_hashed(*w2, 33);
  fill_hashed(*r1_input, 34);
  fill_hashed(*r2_input, 35);
  // The special values go into a copy of the shared matrix.
  ArrayPointer<Matrix> A_planted;
  Matrix *A_used = A;
  if (GetParam().inputs == Inputs::special_values) {
    A_planted = allocate<Matrix>();
    copy(*A_planted, *A);
    A_used = A_planted.get();
    plant_special_values(*A_used, *r1_input, *r2_input, *w1, *w2, n);
  }

  copy(*r1_expected, *r1_input);
  copy(*r2_expected, *r2_input);
  defining_loop_nest(n, *r1_expected, *r2_expected, *w1, *w2, *A_used);
  if (GetParam().inputs == Inputs::special_values) {
    EXPECT_TRUE(holds(*r1_expected, holds_every_kind, {n}));
    EXPECT_TRUE(holds(*r2_expected, holds_every_kind, {n}));
  }

  TeamScratch scratch = matrix_vector::chain_scratch();
  for_each_team([&](int) {
    copy(*r1_kernel, *r1_input);
    copy(*r2_kernel, *r2_input);
    kernel_flipvec(n, *r1_kernel, *r2_kernel, *w1, *w2, *A_used, scratch);
    EXPECT_TRUE(bitwise_equal(*r1_kernel, *r1_expected, "r1"));
    EXPECT_TRUE(bitwise_equal(*r2_kernel, *r2_expected, "r2"));
  });
}

// Columns divided among the threads in whole cache lines (8 columns), row
// blocks of 4 to 64 rows (about 32 KiB of a thread's columns), row products
// 16 rows in groups of 4, 4 columns a step, column accumulation 4 rows a
// step: 4000 is the program's size, the others fall off those edges and
// below the team sizes (5: fewer columns and rows than most teams).
INSTANTIATE_TEST_SUITE_P(Sizes, FlipvecKernel,
                         ::testing::Values(4000, 263, 117, 18, 5, 1, 0, Order{263, Inputs::special_values},
                                           Order{18, Inputs::special_values}),
                         order_name);

// The chain's counters come from the scratch that main makes before the
// timer: the kernel call itself allocates nothing.
TEST(FlipvecScratch, AKernelCallAllocatesNothing) {
  auto A = allocate<Matrix>();
  auto r1 = allocate<Vector>(), r2 = allocate<Vector>(), w1 = allocate<Vector>(), w2 = allocate<Vector>();
  fill_hashed(*A, 1);
  fill_hashed(*w1, 2);
  fill_hashed(*w2, 3);
  fill_hashed(*r1, 4);
  fill_hashed(*r2, 5);
  TeamScratch scratch = matrix_vector::chain_scratch();
  expect_no_allocation_in_kernel([&](int) { kernel_flipvec(extent, *r1, *r2, *w1, *w2, *A, scratch); });
}

}  // namespace
