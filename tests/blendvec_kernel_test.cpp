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

class BlendvecKernel : public ::testing::TestWithParam<int> {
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
  const int n = GetParam();
  const double alpha = 1.7320508075688772;
  const double beta = -0.6180339887498949;
  auto x = allocate<Vector>(), t_input = allocate<Vector>(), y_input = allocate<Vector>();
  auto t_expected = allocate<Vector>(), y_expected = allocate<Vector>();
  auto t_kernel = allocate<Vector>(), y_kernel = allocate<Vector>();
  fill_hashed(*x, 43);
  fill_hashed(*t_input, 44);
  fill_hashed(*y_input, 45);

  copy(*t_expected, *t_input);
  copy(*y_expected, *y_input);
  defining_loop_nest(n, alpha, beta, *A, *B, *t_expected, *x, *y_expected);

  for_each_team([&](int) {
    copy(*t_kernel, *t_input);
    copy(*y_kernel, *y_input);
    kernel_blendvec(n, alpha, beta, *A, *B, *t_kernel, *x, *y_kernel);
    EXPECT_TRUE(bitwise_equal(*t_kernel, *t_expected, "t"));
    EXPECT_TRUE(bitwise_equal(*y_kernel, *y_expected, "y"));
  });
}

// Panels of 16 rows in groups of 4, 4 columns a step: 4000 is the program's
// size, the others fall off those edges and below the team sizes.
INSTANTIATE_TEST_SUITE_P(Sizes, BlendvecKernel, ::testing::Values(4000, 263, 117, 18, 5, 1, 0),
                         [](const ::testing::TestParamInfo<int> &info) { return "n" + std::to_string(info.param); });

}  // namespace
