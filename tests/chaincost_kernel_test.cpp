// The fast chaincost kernel against its defining loop nest on inputs other
// than the built-in ones (whose weights are all 0, so every cost and the
// total are 0): non-zero weights of both signs, tables holding other values
// before the kernel (partial's elements that the nest never writes must keep
// them), bit for bit at several team sizes, at sizes below the extents, and
// with fewer time steps than threads.
#define main chaincost_main
#include "chaincost.cpp"
#undef main

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "kernel_test_support.h"

namespace {

using namespace kernel_test;
using Table = int[extent][extent];
using Sums = int[extent][extent][extent];

struct Case {
  const char *name;
  int n, steps;
};

void PrintTo(const Case &c, std::ostream *out) { *out << c.name << " (n " << c.n << ", " << c.steps << " steps)"; }

class ChaincostKernel : public ::testing::TestWithParam<Case> {};

TEST_P(ChaincostKernel, MatchesTheLoopNestBitForBitAtEveryTeamSize) {
  const Case c = GetParam();
  auto weight = allocate<Table>(), cost_input = allocate<Table>(), cost_expected = allocate<Table>(),
       cost_kernel = allocate<Table>();
  auto partial_input = allocate<Sums>(), partial_expected = allocate<Sums>(), partial_kernel = allocate<Sums>();
  fill_hashed_ints(*cost_input, 21, -1000, 1000);
  fill_hashed_ints(*partial_input, 22, -1000, 1000);
  // Weights in [-50, 50]. A cost about doubles with each position its
  // interval grows by past a non-zero weight, so weights are non-zero only
  // in the last few columns, as many as keep every cost and the sum over
  // the time steps (at most steps * 50 * 2^columns) inside 32 bits.
  int columns = 23;
  while (columns > 1 && ((long long)std::max(c.steps, 1) * 50 << columns) >= (1ll << 31)) columns--;
  fill_hashed_ints(*weight, 23, -50, 50);
  for (int i = 0; i < extent; i++)
    for (int j = 0; j < extent; j++)
      if (j < c.n - columns) (*weight)[i][j] = 0;

  copy(*cost_expected, *cost_input);
  copy(*partial_expected, *partial_input);
  int total_expected = -7;
  defining_loop_nest(c.steps, c.n, *cost_expected, *weight, *partial_expected, &total_expected);
  if (c.n >= 3 && c.steps > 0) {
    ASSERT_NE((*cost_expected)[0][c.n - 1], 0) << "a blind case";
  }

  for_each_team([&](int) {
    copy(*cost_kernel, *cost_input);
    copy(*partial_kernel, *partial_input);
    int total_kernel = -7;
    kernel_chaincost(c.steps, c.n, *cost_kernel, *weight, *partial_kernel, &total_kernel);
    EXPECT_EQ(total_kernel, total_expected);
    EXPECT_TRUE(bitwise_equal(*cost_kernel, *cost_expected, "cost"));
    EXPECT_TRUE(bitwise_equal(*partial_kernel, *partial_expected, "partial"));
  });
}

INSTANTIATE_TEST_SUITE_P(Sizes, ChaincostKernel,
                         ::testing::Values(Case{"program_sizes", 50, 10000},
                                           Case{"full_table_few_steps", 50, 7},
                                           Case{"every_weight_nonzero", 23, 101},
                                           Case{"fewer_rows_than_threads", 9, 5},
                                           Case{"fewer_steps_than_threads", 31, 3},
                                           Case{"two_positions", 2, 4},
                                           Case{"one_position", 1, 3},
                                           Case{"no_steps", 50, 0}),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

}  // namespace
