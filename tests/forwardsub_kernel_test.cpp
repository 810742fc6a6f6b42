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

class ForwardsubKernel : public ::testing::TestWithParam<Order> {};

// Special values where the substitution meets them (n at least 4). b[0] is
// +0, so x[0] is +0; b[1] is -0 and A[1][0] positive, so x[1] is
// (-0 - +0) / A[1][1], -0 (an accumulator started from +0 would end +0).
// b[n-2] is -inf (x[n-2] infinite, and its term in x[n-1]); A[n-1][0] is
// +inf, met by x[0]'s zero (0 * inf: x[n-1] NaN, unless a multiplication by
// zero was skipped). A NaN above the diagonal, which the kernel must not
// read, stays out of every result.
void plant_special_values(Matrix &A, Vector &b, int n) {
  plant(b, 0.0, 0);
  plant(b, -0.0, 1);
  plant(A, 0.5, 1, 0);
  plant(b, -infinity, n - 2);
  plant(A, infinity, n - 1, 0);
  plant(A, invalid_nan(), 0, n - 1);
}

// Off-diagonal values in [-1, 1) scaled by 1/n and diagonal values in
// [1, 2): the solution stays of the order of b, far from overflow or zero.
// The upper triangle keeps hashed values, which the kernel must not read.
TEST_P(ForwardsubKernel, MatchesTheLoopNestBitForBitAtEveryTeamSize) {
  const int n = GetParam().n;
  auto A = allocate<Matrix>();
  auto b = allocate<Vector>(), x_input = allocate<Vector>(), x_expected = allocate<Vector>(),
       x_kernel = allocate<Vector>();
  fill_hashed(*A, 21, 1.0 / (double)std::max(n, 1));
  for (int i = 0; i < n; i++) (*A)[i][i] = 1.5 + 0.5 * hashed_value(22, i);
  fill_hashed(*b, 23);
  fill_hashed(*x_input, 24);
  if (GetParam().inputs == Inputs::special_values) plant_special_values(*A, *b, n);

  copy(*x_expected, *x_input);
  defining_loop_nest(n, *A, *x_expected, *b);
  if (GetParam().inputs == Inputs::special_values) {
    EXPECT_TRUE(holds(*x_expected, holds_every_kind, {n}));
  }

  for_each_team([&](int) {
    copy(*x_kernel, *x_input);
    kernel_forwardsub(n, *A, *x_kernel, *b);
    EXPECT_TRUE(bitwise_equal(*x_kernel, *x_expected, "x"));
  });
}

// Blocks of 128 rows, later rows in groups of 8: the sizes fall on and off
// those edges, down to fewer rows than threads.
INSTANTIATE_TEST_SUITE_P(forwardsub, ForwardsubKernel,
                         ::testing::Values(4000, 1000, 257, 256, 129, 136, 37, 9, 5, 1, 0,
                                           Order{257, Inputs::special_values}, Order{9, Inputs::special_values}),
                         order_name);

}  // namespace
