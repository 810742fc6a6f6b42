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
};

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

  copy(*y1_expected, *y1_input);
  copy(*y2_expected, *y2_input);
  defining_loop_nest(sizes.m, sizes.n, *A, *y1_expected, *y2_expected, *v, *u);

  TeamScratch scratch = matrix_vector::chain_scratch();
  for_each_team([&](int) {
    copy(*y1_kernel, *y1_input);
    copy(*y2_kernel, *y2_input);
    kernel_dualsweep(sizes.m, sizes.n, *A, *y1_kernel, *y2_kernel, *v, *u, scratch);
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
                                           Sizes{0, 40}),      // no rows: y1 is only zeroed
                         [](const ::testing::TestParamInfo<Sizes> &info) {
                           return "m" + std::to_string(info.param.m) + "_n" + std::to_string(info.param.n);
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
