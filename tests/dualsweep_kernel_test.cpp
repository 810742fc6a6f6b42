// The fast dualsweep kernel (columns divided among the threads, each row's
// product with v summed along the chain of column blocks, the accumulation
// into y1 by each column's owner) against its
// defining loop nest on hashed mixed-sign inputs, bit for bit, at several
// team sizes and at sizes that do not fill its blocks, panels and vectors.
#define main dualsweep_main
#include "dualsweep.cpp"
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

// Special values where the two products meet them (at least 10 rows and 10
// columns). Row 1 of A holds the zeros whose products with v are -0 and
// column 2 those whose products with u are -0, so y2[1] and y1[2] sum -0
// alone from their +0 start (they end +0: an accumulator started from the
// first product would end -0). u[6] is +0 and A[6][7] -inf, v[8] -0 and
// A[9][8] +inf: each infinity meets a zero in one product (0 * inf: NaN in
// y1[7] and y2[9], unless a multiplication by zero was skipped) and finite
// values in the other (y2[6] and y1[8] infinite). A NaN at A[m-1][n-1]
// reaches y1[n-1] and y2[m-1] only.
void plant_special_values(Matrix &A, Vector &u, Vector &v, const Sizes &s) {
  for (int j = 0; j < s.n; j++) plant(A, minus_zero_factor(v[j]), 1, j);
  for (int i = 0; i < s.m; i++) plant(A, minus_zero_factor(u[i]), i, 2);
  plant(u, 0.0, 6);
  plant(A, -infinity, 6, 7);
  plant(v, -0.0, 8);
  plant(A, infinity, 9, 8);
  plant(A, invalid_nan(), s.m - 1, s.n - 1);
}

class DualsweepKernel : public ::testing::TestWithParam<Sizes> {
 protected:
  // One hashed matrix for every case: filling 4000 x 4000 costs more than
  // most of the kernels run here.
  static void SetUpTestSuite() {
    A = allocate<Matrix>().release();
    fill_hashed(*A, 21);
  }
  static void TearDownTestSuite() { std::free(A); }
  static Matrix *A;
};
Matrix *DualsweepKernel::A = nullptr;

// y1 and y2 start from hashed values, so a kernel that fails to zero an
// element, or writes one outside the sizes, differs from the loop nest.
TEST_P(DualsweepKernel, MatchesTheLoopNestBitForBitAtEveryTeamSize) {
  const Sizes sizes = GetParam();
  auto u = allocate<Vector>(), v = allocate<Vector>(), y1_input = allocate<Vector>(), y2_input = allocate<Vector>();
  auto y1_expected = allocate<Vector>(), y2_expected = allocate<Vector>();
  auto y1_kernel = allocate<Vector>(), y2_kernel = allocate<Vector>();
  fill_hashed(*u, 22);
  fill_hashed(*v, 23);
  fill_hashed(*y1_input, 24);
  fill_hashed(*y2_input, 25);
  // The special values go into a copy of the shared matrix.
  ArrayPointer<Matrix> A_planted;
  Matrix *A_used = A;
  if (sizes.inputs == Inputs::special_values) {
    A_planted = allocate<Matrix>();
    copy(*A_planted, *A);
    A_used = A_planted.get();
    plant_special_values(*A_used, *u, *v, sizes);
  }

  copy(*y1_expected, *y1_input);
  copy(*y2_expected, *y2_input);
  defining_loop_nest(sizes.m, sizes.n, *A_used, *y1_expected, *y2_expected, *v, *u);
  if (sizes.inputs == Inputs::special_values) {
    EXPECT_TRUE(holds(*y1_expected, holds_nan | holds_infinity | holds_finite, {sizes.n}));
    EXPECT_TRUE(holds(*y2_expected, holds_nan | holds_infinity | holds_finite, {sizes.m}));
  }

  TeamScratch scratch = matrix_vector::chain_scratch();
  for_each_team([&](int) {
    copy(*y1_kernel, *y1_input);
    copy(*y2_kernel, *y2_input);
    kernel_dualsweep(sizes.m, sizes.n, *A_used, *y1_kernel, *y2_kernel, *v, *u, scratch);
    EXPECT_TRUE(bitwise_equal(*y1_kernel, *y1_expected, "y1"));
    EXPECT_TRUE(bitwise_equal(*y2_kernel, *y2_expected, "y2"));
  });
}

// Columns are divided among the threads in whole cache lines (8 columns),
// row blocks are 4 to 64 rows (about 32 KiB of a thread's columns: 16 rows
// at 4000 columns and 16 threads, many more blocks than a thread may run
// ahead), row products 16 rows in groups of 4, 4 columns a step.
INSTANTIATE_TEST_SUITE_P(Sizes, DualsweepKernel,
                         ::testing::Values(Sizes{4000, 4000},  // the unoptimised build's sizes
                                           Sizes{257, 131},    // one past a block of 16 threads, odd columns
                                           Sizes{113, 250},    // one past a block of 7, a row group of 1
                                           Sizes{130, 47},     // m != n the other way
                                           Sizes{50, 5},       // fewer columns than most teams
                                           Sizes{3, 300},      // fewer rows than a group, than the team
                                           Sizes{1, 1},        // one element
                                           Sizes{19, 0},       // no columns: y2 is zeroed, y1 untouched
                                           Sizes{0, 40},       // no rows: y1 is only zeroed
                                           Sizes{257, 131, Inputs::special_values},
                                           Sizes{11, 10, Inputs::special_values}),
                         [](const ::testing::TestParamInfo<Sizes> &info) {
                           return "m" + std::to_string(info.param.m) + "_n" + std::to_string(info.param.n) +
                                  inputs_suffix(info.param.inputs);
                         });

// Every buffer of the kernel comes from the scratch that main makes before
// the timer: the kernel call itself allocates nothing.
TEST(DualsweepScratch, AKernelCallAllocatesNothing) {
  auto A = allocate<Matrix>();
  auto y1 = allocate<Vector>(), y2 = allocate<Vector>(), v = allocate<Vector>(), u = allocate<Vector>();
  fill_hashed(*A, 1);
  fill_hashed(*v, 2);
  fill_hashed(*u, 3);
  TeamScratch scratch = matrix_vector::chain_scratch();
  expect_no_allocation_in_kernel([&](int) { kernel_dualsweep(extent, extent, *A, *y1, *y2, *v, *u, scratch); });
}

}  // namespace
