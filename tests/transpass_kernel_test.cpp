// The fast transpass kernel (columns divided among the threads, each row's
// product with x summed along the chain of column blocks, a block added into
// each owner's columns of y once the chain has passed it) against its
// defining loop nest on hashed mixed-sign inputs, bit for bit, at several
// team sizes and at sizes that do not fill its blocks, panels and vectors.
#define main transpass_main
#include "transpass.cpp"
#undef main

#include <gtest/gtest.h>

#include <string>

#include "kernel_test_support.h"

namespace {

using namespace kernel_test;
using Matrix = double[extent][extent];
using Vector = double[extent];

struct Sizes {
  int m, n;
  Inputs inputs = Inputs::hashed;
};

// Special values where the two products meet them (at least 5 rows and 6
// columns). Row 1 of A holds the zeros whose products with x are -0, so t[1]
// sums -0 alone from its +0 start (it ends +0: an accumulator started from
// the first product would end -0). x[5] is +0 and A[4][5] +inf (0 * inf:
// t[4] NaN, unless a multiplication by zero was skipped). Every y[j] sums
// t[i] * A[i][j] over all rows, so t[4]'s NaN reaches all of y: y checks only
// that NaN's bits, t the special values beside finite ones.
void plant_special_values(Matrix &A, Vector &x, const Sizes &s) {
  for (int j = 0; j < s.n; j++) plant(A, minus_zero_factor(x[j]), 1, j);
  plant(x, 0.0, 5);
  plant(A, infinity, 4, 5);
}

class TranspassKernel : public ::testing::TestWithParam<Sizes> {
 protected:
  // One hashed matrix for every case: filling 4000 x 4000 costs more than
  // most of the kernels run here.
  static void SetUpTestSuite() {
    A = allocate<Matrix>().release();
    fill_hashed(*A, 11);
  }
  static void TearDownTestSuite() { std::free(A); }
  static Matrix *A;
};
Matrix *TranspassKernel::A = nullptr;

// y and t start from hashed values, so a kernel that fails to zero an
// element, or writes one outside the sizes, differs from the loop nest.
TEST_P(TranspassKernel, MatchesTheLoopNestBitForBitAtEveryTeamSize) {
  const Sizes sizes = GetParam();
  auto x = allocate<Vector>(), y_input = allocate<Vector>(), t_input = allocate<Vector>();
  auto y_expected = allocate<Vector>(), t_expected = allocate<Vector>();
  auto y_kernel = allocate<Vector>(), t_kernel = allocate<Vector>();
  fill_hashed(*x, 12);
  fill_hashed(*y_input, 13);
  fill_hashed(*t_input, 14);
  // The special values go into a copy of the shared matrix.
  ArrayPointer<Matrix> A_planted;
  Matrix *A_used = A;
  if (sizes.inputs == Inputs::special_values) {
    A_planted = allocate<Matrix>();
    copy(*A_planted, *A);
    A_used = A_planted.get();
    plant_special_values(*A_used, *x, sizes);
  }

  copy(*y_expected, *y_input);
  copy(*t_expected, *t_input);
  defining_loop_nest(sizes.m, sizes.n, *A_used, *x, *y_expected, *t_expected);
  if (sizes.inputs == Inputs::special_values) {
    EXPECT_TRUE(holds(*t_expected, holds_nan | holds_finite, {sizes.m}));
  }

  TeamScratch scratch = matrix_vector::chain_scratch();
  for_each_team([&](int) {
    copy(*y_kernel, *y_input);
    copy(*t_kernel, *t_input);
    kernel_transpass(sizes.m, sizes.n, *A_used, *x, *y_kernel, *t_kernel, scratch);
    EXPECT_TRUE(bitwise_equal(*y_kernel, *y_expected, "y"));
    EXPECT_TRUE(bitwise_equal(*t_kernel, *t_expected, "t"));
  });
}

// Columns are divided among the threads in whole cache lines (8 columns),
// row blocks are 8 to 64 rows (about 32 KiB of a thread's columns: 16 rows
// at 4000 columns and 16 threads, many more blocks than a thread may hold
// between its two passes), row products 16 rows in groups of 4, 4 columns a
// step.
INSTANTIATE_TEST_SUITE_P(Sizes, TranspassKernel,
                         ::testing::Values(Sizes{4000, 4000},  // the unoptimised build's sizes
                                           Sizes{257, 131},    // one past a block of 16 threads, odd columns
                                           Sizes{113, 250},    // one past a block of 7, a row group of 1
                                           Sizes{130, 47},     // m != n the other way
                                           Sizes{50, 5},       // fewer columns than most teams
                                           Sizes{3, 300},      // fewer rows than a group, than the team
                                           Sizes{1, 1},        // one element
                                           Sizes{19, 0},       // no columns: t is zeroed, y untouched
                                           Sizes{0, 40},       // no rows: y is only zeroed
                                           Sizes{257, 131, Inputs::special_values},
                                           Sizes{6, 9, Inputs::special_values}),
                         [](const ::testing::TestParamInfo<Sizes> &info) {
                           return "m" + std::to_string(info.param.m) + "_n" + std::to_string(info.param.n) +
                                  inputs_suffix(info.param.inputs);
                         });

// Every buffer of the kernel comes from the scratch that main makes before
// the timer: the kernel call itself allocates nothing.
TEST(TranspassScratch, AKernelCallAllocatesNothing) {
  auto A = allocate<Matrix>();
  auto x = allocate<Vector>(), y = allocate<Vector>(), t = allocate<Vector>();
  fill_hashed(*A, 1);
  fill_hashed(*x, 2);
  TeamScratch scratch = matrix_vector::chain_scratch();
  expect_no_allocation_in_kernel([&](int) { kernel_transpass(extent, extent, *A, *x, *y, *t, scratch); });
}

}  // namespace
