// The fast forwardsub kernel against its defining loop nest on well-conditioned
// lower triangles (the built-in system gives NaN in every element, so its dump
// says nothing about the schedule), bit for bit, at several team sizes and at
// sizes that do not fill the kernel's blocks.
#define main forwardsub_main
#include "forwardsub.cpp"
#undef main

#include <gtest/gtest.h>

#include <string>

#include "kernel_test_support.h"

namespace {

using namespace kernel_test;
using Matrix = double[extent][extent];
using Vector = double[extent];

class ForwardsubKernel : public ::testing::TestWithParam<int> {};

// Off-diagonal values in [-1, 1) scaled by 1/n and diagonal values in
// [1, 2): the solution stays of the order of b, far from overflow or zero.
// The upper triangle keeps hashed values, which the kernel must not read.
TEST_P(ForwardsubKernel, MatchesTheLoopNestBitForBitAtEveryTeamSize) {
  const int n = GetParam();
  auto A = allocate<Matrix>();
  auto b = allocate<Vector>(), x_input = allocate<Vector>(), x_expected = allocate<Vector>(),
       x_kernel = allocate<Vector>();
  fill_hashed(*A, 21, 1.0 / (double)std::max(n, 1));
  for (int i = 0; i < n; i++) (*A)[i][i] = 1.5 + 0.5 * hashed_value(22, i);
  fill_hashed(*b, 23);
  fill_hashed(*x_input, 24);

  copy(*x_expected, *x_input);
  defining_loop_nest(n, *A, *x_expected, *b);

  for_each_team([&](int) {
    copy(*x_kernel, *x_input);
    kernel_forwardsub(n, *A, *x_kernel, *b);
    EXPECT_TRUE(bitwise_equal(*x_kernel, *x_expected, "x"));
  });
}

// Blocks of 128 rows, later rows in groups of 8: the sizes fall on and off
// those edges, down to fewer rows than threads.
INSTANTIATE_TEST_SUITE_P(forwardsub, ForwardsubKernel,
                         ::testing::Values(4000, 1000, 257, 256, 129, 136, 37, 9, 5, 1, 0),
                         [](const ::testing::TestParamInfo<int> &info) { return "n" + std::to_string(info.param); });

}  // namespace
