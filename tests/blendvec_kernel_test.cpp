// The fast blendvec kernel (16 rows of A, then the same rows of B, then
// their combination) against its defining loop nest on hashed mixed-sign
// inputs with A and B different (the built-in ones are equal), bit for bit,
// at several team sizes and at sizes that do not fill its panels and vectors.
#define main blendvec_main
#include "blendvec.cpp"
#undef main

#include <gtest/gtest.h>

#include <string>

#include "kernel_test_support.h"

namespace {

using namespace kernel_test;
using Matrix = double[extent][extent];
using Vector = double[extent];

// Special values where the two products meet them (n at least 8). Row 1 of
// A and of B hold the zeros whose products with x are -0, so t[1] and the
// sum of y[1] add -0 alone to their +0 start (t[1] ends +0: an accumulator
// started from the first product would end -0). x[3] is +0 and A[4][3]
// +inf (0 * inf: t[4] and y[4] NaN, unless a multiplication by zero was
// skipped); B[5][6] is -inf (y[5] infinite). A NaN at A[n-1][n-1] reaches
// t[n-1] and y[n-1] only.
void plant_special_values(Matrix &A, Matrix &B, Vector &x, int n) {
  plant(x, 0.0, 3);
  for (int j = 0; j < n; j++) {
    plant(A, minus_zero_factor(x[j]), 1, j);
    plant(B, minus_zero_factor(x[j]), 1, j);
  }
  plant(A, infinity, 4, 3);
  plant(B, -infinity, 5, 6);
  plant(A, invalid_nan(), n - 1, n - 1);
}

class BlendvecKernel : public ::testing::TestWithParam<Order> {
 protected:
  // Two hashed matrices for every case: filling 4000 x 4000 costs more than
  // most of the kernels run here.
  static void SetUpTestSuite() {
    A = allocate<Matrix>().release();
    B = allocate<Matrix>().release();
    fill_hashed(*A, 41);
    fill_hashed(*B, 42);
  }
  static void TearDownTestSuite() {
    std::free(A);
    std::free(B);
  }
  static Matrix *A, *B;
};
Matrix *BlendvecKernel::A = nullptr;
Matrix *BlendvecKernel::B = nullptr;

// t and y start from hashed values, so a kernel that fails to zero an
// element, or writes one outside the size, differs from the loop nest.
TEST_P(BlendvecKernel, MatchesTheLoopNestBitForBitAtEveryTeamSize) {
  const int n = GetParam().n;
  const double alpha = 1.7320508075688772;
  const double beta = -0.6180339887498949;
  auto x = allocate<Vector>(), t_input = allocate<Vector>(), y_input = allocate<Vector>();
  auto t_expected = allocate<Vector>(), y_expected = allocate<Vector>();
  auto t_kernel = allocate<Vector>(), y_kernel = allocate<Vector>();
  fill_hashed(*x, 43);
  fill_hashed(*t_input, 44);
  fill_hashed(*y_input, 45);
  // The special values go into copies of the shared matrices.
  ArrayPointer<Matrix> A_planted, B_planted;
  Matrix *A_used = A, *B_used = B;
  if (GetParam().inputs == Inputs::special_values) {
    A_planted = allocate<Matrix>();
    B_planted = allocate<Matrix>();
    copy(*A_planted, *A);
    copy(*B_planted, *B);
    A_used = A_planted.get();
    B_used = B_planted.get();
    plant_special_values(*A_used, *B_used, *x, n);
  }

  copy(*t_expected, *t_input);
  copy(*y_expected, *y_input);
  defining_loop_nest(n, alpha, beta, *A_used, *B_used, *t_expected, *x, *y_expected);
  if (GetParam().inputs == Inputs::special_values) {
    EXPECT_TRUE(holds(*t_expected, holds_nan | holds_finite, {n}));
    EXPECT_TRUE(holds(*y_expected, holds_nan | holds_infinity | holds_finite, {n}));
  }

  for_each_team([&](int) {
    copy(*t_kernel, *t_input);
    copy(*y_kernel, *y_input);
    kernel_blendvec(n, alpha, beta, *A_used, *B_used, *t_kernel, *x, *y_kernel);
    EXPECT_TRUE(bitwise_equal(*t_kernel, *t_expected, "t"));
    EXPECT_TRUE(bitwise_equal(*y_kernel, *y_expected, "y"));
  });
}

// Panels of 16 rows in groups of 4, 4 columns a step: 4000 is the program's
// size, the others fall off those edges and below the team sizes.
INSTANTIATE_TEST_SUITE_P(Sizes, BlendvecKernel,
                         ::testing::Values(4000, 263, 117, 18, 5, 1, 0, Order{263, Inputs::special_values},
                                           Order{18, Inputs::special_values}),
                         order_name);

}  // namespace
