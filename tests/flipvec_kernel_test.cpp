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

class FlipvecKernel : public ::testing::TestWithParam<int> {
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
  const int n = GetParam();
  auto w1 = allocate<Vector>(), w2 = allocate<Vector>(), r1_input = allocate<Vector>(), r2_input = allocate<Vector>();
  auto r1_expected = allocate<Vector>(), r2_expected = allocate<Vector>();
  auto r1_kernel = allocate<Vector>(), r2_kernel = allocate<Vector>();
  fill_hashed(*w1, 32);
  fill_hashed(*w2, 33);
  fill_hashed(*r1_input, 34);
  fill_hashed(*r2_input, 35);

  copy(*r1_expected, *r1_input);
  copy(*r2_expected, *r2_input);
  defining_loop_nest(n, *r1_expected, *r2_expected, *w1, *w2, *A);

  TeamScratch scratch = matrix_vector::chain_scratch();
  for_each_team([&](int) {
    copy(*r1_kernel, *r1_input);
    copy(*r2_kernel, *r2_input);
    kernel_flipvec(n, *r1_kernel, *r2_kernel, *w1, *w2, *A, scratch);
    EXPECT_TRUE(bitwise_equal(*r1_kernel, *r1_expected, "r1"));
    EXPECT_TRUE(bitwise_equal(*r2_kernel, *r2_expected, "r2"));
  });
}

// Columns divided among the threads in whole cache lines (8 columns), row
// blocks of 4 to 64 rows (about 32 KiB of a thread's columns), row products
// 16 rows in groups of 4, 4 columns a step, column accumulation 4 rows a
// step: 4000 is the program's size, the others fall off those edges and
// below the team sizes (5: fewer columns and rows than most teams).
INSTANTIATE_TEST_SUITE_P(Sizes, FlipvecKernel, ::testing::Values(4000, 263, 117, 18, 5, 1, 0),
                         [](const ::testing::TestParamInfo<int> &info) { return "n" + std::to_string(info.param); });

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
