// The fast chainprod kernel against its defining loop nests on hashed
// mixed-sign inputs, bit for bit (T and D), at several team sizes and at sizes
// below the extents that fall on and off the product engine's tiles and
// blocks, including fewer rows than threads and empty sums.
#define main chainprod_main
#include "chainprod.cpp"
#undef main

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "kernel_test_support.h"

namespace {

using namespace kernel_test;
using Matrix = double[extent][extent];

struct Sizes {
  int rows, mid, depth, cols;
};

std::ostream &operator<<(std::ostream &out, const Sizes &s) {
  return out << "rows " << s.rows << " mid " << s.mid << " depth " << s.depth << " cols " << s.cols;
}

class ChainprodKernel : public ::testing::TestWithParam<Sizes> {};

TEST_P(ChainprodKernel, MatchesTheLoopNestsBitForBitAtEveryTeamSize) {
  const Sizes s = GetParam();
  const double alpha = 1.7320508075688772, beta = -0.6180339887498949;
  auto A = allocate<Matrix>(), B = allocate<Matrix>(), C = allocate<Matrix>();
  auto T_input = allocate<Matrix>(), D_input = allocate<Matrix>();
  auto T_expected = allocate<Matrix>(), D_expected = allocate<Matrix>();
  auto T_kernel = allocate<Matrix>(), D_kernel = allocate<Matrix>();
  fill_hashed(*A, 1);
  fill_hashed(*B, 2);
  fill_hashed(*C, 3);
  fill_hashed(*T_input, 4);  // whatever T holds before the kernel writes it
  fill_hashed(*D_input, 5);
  copy(*T_expected, *T_input);
  copy(*D_expected, *D_input);
  defining_loop_nest(s.rows, s.mid, s.depth, s.cols, alpha, beta, *T_expected, *A, *B, *C, *D_expected);

  TeamScratch scratch = chainprod_scratch(s.mid, s.depth, s.cols);
  for_each_team([&](int) {
    copy(*T_kernel, *T_input);
    copy(*D_kernel, *D_input);
    kernel_chainprod(s.rows, s.mid, s.depth, s.cols, alpha, beta, *T_kernel, *A, *B, *C, *D_kernel, scratch);
    EXPECT_TRUE(bitwise_equal(*T_kernel, *T_expected, "T"));
    EXPECT_TRUE(bitwise_equal(*D_kernel, *D_expected, "D"));
  });
}

INSTANTIATE_TEST_SUITE_P(Sizes, ChainprodKernel,
                         ::testing::Values(Sizes{97, 131, 259, 53},   // off every tile and block edge
                                           Sizes{200, 300, 520, 250},  // several blocks of each
                                           Sizes{5, 30, 17, 300},      // fewer rows than threads
                                           Sizes{40, 0, 20, 33},       // T has no columns: D only scaled
                                           Sizes{33, 50, 0, 41}),      // no k terms: T all 0.0
                         [](const ::testing::TestParamInfo<Sizes> &info) {
                           const Sizes &s = info.param;
                           return "rows" + std::to_string(s.rows) + "_mid" + std::to_string(s.mid) + "_depth" +
                                  std::to_string(s.depth) + "_cols" + std::to_string(s.cols);
                         });

// Every buffer of the kernel comes from the scratch that main makes before
// the timer: the kernel call itself allocates nothing.
TEST(ChainprodScratch, AKernelCallAllocatesNothing) {
  auto T = allocate<Matrix>(), A = allocate<Matrix>(), B = allocate<Matrix>(), C = allocate<Matrix>(),
       D = allocate<Matrix>();
  for (auto *matrix : {&A, &B, &C, &D}) fill_hashed(**matrix, 4);
  TeamScratch scratch = chainprod_scratch(150, 300, 170);
  expect_no_allocation_in_kernel(
      [&](int) { kernel_chainprod(200, 150, 300, 170, 1.5, -0.5, *T, *A, *B, *C, *D, scratch); });
}

}  // namespace
