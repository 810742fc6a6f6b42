// The fast rankchain kernel (the rank-2 update fused with the transposed
// product by column blocks, the product by rows 16 at a time) against its
// defining loop nest on hashed mixed-sign inputs, bit for bit, at several
// team sizes and at sizes that do not fill its groups and vectors. The
// built-in inputs are zero but for one element per vector and say little.
#define main rankchain_main
#include "rankchain.cpp"
#undef main

#include <gtest/gtest.h>

#include <string>

#include "kernel_test_support.h"

namespace {

using namespace kernel_test;
using Matrix = double[extent][extent];
using Vector = double[extent];

// Special values where the update and the first product meet them (n at
// least 8). A[1][2] starts -0 and both its update terms are -0 (a1[1] and
// a2[1] the zeros whose products with b1[2] and b2[2] are -0): it stays -0
// (an accumulator started from +0 would end +0). b1[3] is +0 and a1[4] +inf:
// A[4][3] meets 0 * inf (NaN, unless a multiplication by zero was skipped)
// and the rest of row 4 infinities. p[i] sums column i of A and r[i] every
// p: p[3] is NaN, the rest of p infinite or NaN, and so is all of r (r
// checks only those values' bits, A and p the special values beside finite
// ones). A NaN at A[n-1][n-1] stays in its element in A.
void plant_special_values(Matrix &A, Vector &a1, Vector &b1, Vector &a2, Vector &b2, int n) {
  plant(A, -0.0, 1, 2);
  plant(a1, minus_zero_factor(b1[2]), 1);
  plant(a2, minus_zero_factor(b2[2]), 1);
  plant(b1, 0.0, 3);
  plant(a1, infinity, 4);
  plant(A, invalid_nan(), n - 1, n - 1);
}

class RankchainKernel : public ::testing::TestWithParam<Order> {
 protected:
  // One hashed matrix for every case: filling 4000 x 4000 costs more than
  // most of the kernels run here. The kernel updates A, so each run starts
  // from a copy.
  static void SetUpTestSuite() {
    A_input = allocate<Matrix>().release();
    A_expected = allocate<Matrix>().release();
    A_kernel = allocate<Matrix>().release();
    fill_hashed(*A_input, 51);
  }
  static void TearDownTestSuite() {
    std::free(A_input);
    std::free(A_expected);
    std::free(A_kernel);
  }
  static Matrix *A_input, *A_expected, *A_kernel;
};
Matrix *RankchainKernel::A_input = nullptr;
Matrix *RankchainKernel::A_expected = nullptr;
Matrix *RankchainKernel::A_kernel = nullptr;

// p and r start from hashed values; A, p and r are all compared.
TEST_P(RankchainKernel, MatchesTheLoopNestBitForBitAtEveryTeamSize) {
  const int n = GetParam().n;
  const double alpha = 1.7320508075688772;
  const double beta = -0.6180339887498949;
  auto a1 = allocate<Vector>(), b1 = allocate<Vector>(), a2 = allocate<Vector>(), b2 = allocate<Vector>();
  auto q = allocate<Vector>(), d = allocate<Vector>(), p_input = allocate<Vector>(), r_input = allocate<Vector>();
  auto p_expected = allocate<Vector>(), r_expected = allocate<Vector>();
  auto p_kernel = allocate<Vector>(), r_kernel = allocate<Vector>();
  fill_hashed(*a1, 52);
  fill_hashed(*b1, 53);
  fill_hashed(*a2, 54);
  fill_hashed(*b2, 55);
  fill_hashed(*q, 56);
  fill_hashed(*d, 57);
  fill_hashed(*p_input, 58);
  fill_hashed(*r_input, 59);

  // The special values go into a copy of the shared input.
  ArrayPointer<Matrix> A_planted;
  Matrix *A_start = A_input;
  if (GetParam().inputs == Inputs::special_values) {
    A_planted = allocate<Matrix>();
    copy(*A_planted, *A_input);
    A_start = A_planted.get();
    plant_special_values(*A_start, *a1, *b1, *a2, *b2, n);
  }
  copy(*A_expected, *A_start);
  copy(*p_expected, *p_input);
  copy(*r_expected, *r_input);
  defining_loop_nest(n, alpha, beta, *A_expected, *a1, *b1, *a2, *b2, *r_expected, *p_expected, *q, *d);
  if (GetParam().inputs == Inputs::special_values) {
    EXPECT_TRUE(holds(*A_expected, holds_every_kind, {n, n}));
    EXPECT_TRUE(holds(*p_expected, holds_nan | holds_infinity, {n}));
  }

  for_each_team([&](int) {
    copy(*A_kernel, *A_start);
    copy(*p_kernel, *p_input);
    copy(*r_kernel, *r_input);
    kernel_rankchain(n, alpha, beta, *A_kernel, *a1, *b1, *a2, *b2, *r_kernel, *p_kernel, *q, *d);
    EXPECT_TRUE(bitwise_equal(*A_kernel, *A_expected, "A"));
    EXPECT_TRUE(bitwise_equal(*p_kernel, *p_expected, "p"));
    EXPECT_TRUE(bitwise_equal(*r_kernel, *r_expected, "r"));
  });
}

// Update rows 4 at a time, product panels of 16 rows in groups of 4, 4
// columns a step: 4000 is the program's size, the others fall off those
// edges and below the team sizes.
INSTANTIATE_TEST_SUITE_P(Sizes, RankchainKernel,
                         ::testing::Values(4000, 263, 117, 18, 5, 1, 0, Order{263, Inputs::special_values},
                                           Order{18, Inputs::special_values}),
                         order_name);

}  // namespace
