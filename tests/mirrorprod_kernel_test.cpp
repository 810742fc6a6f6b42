// The fast mirrorprod kernel against its defining loop nest on hashed
// mixed-sign inputs, bit for bit, at several team sizes (the columns are
// divided by cost, so different teams cut them differently) and at sizes
// below the extents that fall off the kernel's tiles, with more columns than
// rows (rows of C below `rows` receive terms but are never rewritten) and
// fewer, and fewer columns than threads.
#define main mirrorprod_main
#include "mirrorprod.cpp"
#undef main

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "kernel_test_support.h"

namespace {

using namespace kernel_test;
using Matrix = double[extent][extent];

struct Sizes {
  int rows, cols;
};

std::ostream &operator<<(std::ostream &out, const Sizes &s) { return out << s.rows << " x " << s.cols; }

class MirrorprodKernel : public ::testing::TestWithParam<Sizes> {};

TEST_P(MirrorprodKernel, MatchesTheLoopNestBitForBitAtEveryTeamSize) {
  const Sizes s = GetParam();
  const double alpha = 1.7320508075688772, beta = -0.6180339887498949;
  auto A = allocate<Matrix>(), B = allocate<Matrix>(), C_input = allocate<Matrix>();
  auto C_expected = allocate<Matrix>(), C_kernel = allocate<Matrix>();
  fill_hashed(*A, 1);
  fill_hashed(*B, 2);
  fill_hashed(*C_input, 3);
  copy(*C_expected, *C_input);
  defining_loop_nest(s.rows, s.cols, alpha, beta, *C_expected, *A, *B);

  TeamScratch scratch = mirrorprod_scratch(s.rows, s.cols);
  for_each_team([&](int) {
    copy(*C_kernel, *C_input);
    kernel_mirrorprod(s.rows, s.cols, alpha, beta, *C_kernel, *A, *B, scratch);
    EXPECT_TRUE(bitwise_equal(*C_kernel, *C_expected, "C"));
  });
}

INSTANTIATE_TEST_SUITE_P(Sizes, MirrorprodKernel,
                         ::testing::Values(Sizes{300, 530},    // several column blocks at one thread
                                           Sizes{131, 203},    // more columns than rows, off every tile edge
                                           Sizes{250, 77},     // more rows than columns
                                           Sizes{37, 37},      // square, off the tiles
                                           Sizes{9, 5},        // fewer columns than threads
                                           Sizes{3, 1},        // one column: rewrites only
                                           Sizes{0, 12}),      // no rows: only terms, no rewrite
                         [](const ::testing::TestParamInfo<Sizes> &info) {
                           return "rows" + std::to_string(info.param.rows) + "_cols" + std::to_string(info.param.cols);
                         });

// Every buffer of the kernel comes from the scratch that main makes before
// the timer: the kernel call itself allocates nothing.
TEST(MirrorprodScratch, AKernelCallAllocatesNothing) {
  auto A = allocate<Matrix>(), B = allocate<Matrix>(), C = allocate<Matrix>();
  fill_hashed(*A, 1);
  fill_hashed(*B, 2);
  fill_hashed(*C, 3);
  TeamScratch scratch = mirrorprod_scratch(300, 530);
  expect_no_allocation_in_kernel([&](int) { kernel_mirrorprod(300, 530, 1.5, -0.5, *C, *A, *B, scratch); });
}

}  // namespace
