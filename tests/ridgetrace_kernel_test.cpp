// The fast ridgetrace kernel against its defining loop nest on inputs other
// than the built-in ones: other values of G (mixed signs, no structure), M,
// C, D and S holding other values before the kernel (the cells below the
// diagonal must keep them), bit for bit at several team sizes, at sizes below
// the extents and at sample counts that are not multiples of eight.
#define main ridgetrace_main
#include "ridgetrace.cpp"
#undef main

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "kernel_test_support.h"

namespace {

using namespace kernel_test;
using Table = int[extent_n][extent_n];
using Samples = int[extent_n][extent_n][extent_m];

struct Case {
  const char *name;
  int reps, n, m;
};

void PrintTo(const Case &c, std::ostream *out) {
  *out << c.name << " (" << c.reps << " repetitions, n " << c.n << ", m " << c.m << ")";
}

class RidgetraceKernel : public ::testing::TestWithParam<Case> {};

TEST_P(RidgetraceKernel, MatchesTheLoopNestBitForBitAtEveryTeamSize) {
  const Case c = GetParam();
  auto G = allocate<Table>();
  auto M_input = allocate<Table>(), C_input = allocate<Table>();
  auto D_input = allocate<Samples>(), S_input = allocate<Samples>();
  // |G| < 5e6: no running sum (m * |G|) nor diagonal sum (n * m * |G|)
  // leaves 32 bits.
  fill_hashed_ints(*G, 31, -5000000, 5000000);
  fill_hashed_ints(*M_input, 32, -1000, 1000);
  fill_hashed_ints(*C_input, 33, -1000, 1000);
  fill_hashed_ints(*D_input, 34, -1000, 1000);
  fill_hashed_ints(*S_input, 35, -1000, 1000);

  auto M_expected = allocate<Table>(), C_expected = allocate<Table>();
  auto D_expected = allocate<Samples>(), S_expected = allocate<Samples>();
  copy(*M_expected, *M_input);
  copy(*C_expected, *C_input);
  copy(*D_expected, *D_input);
  copy(*S_expected, *S_input);
  defining_loop_nest(c.reps, c.n, c.m, *G, *M_expected, *C_expected, *D_expected, *S_expected);

  auto M = allocate<Table>(), C = allocate<Table>();
  auto D = allocate<Samples>(), S = allocate<Samples>();
  for_each_team([&](int) {
    copy(*M, *M_input);
    copy(*C, *C_input);
    copy(*D, *D_input);
    copy(*S, *S_input);
    kernel_ridgetrace(c.reps, c.n, c.m, *G, *M, *C, *D, *S);
    EXPECT_TRUE(bitwise_equal(*C, *C_expected, "C"));
    EXPECT_TRUE(bitwise_equal(*M, *M_expected, "M"));
    EXPECT_TRUE(bitwise_equal(*D, *D_expected, "D"));
    EXPECT_TRUE(bitwise_equal(*S, *S_expected, "S"));
  });
}

INSTANTIATE_TEST_SUITE_P(Sizes, RidgetraceKernel,
                         ::testing::Values(Case{"program_sizes", 10000, 6, 64},
                                           Case{"samples_off_groups", 7, 6, 61},
                                           Case{"fewer_samples_than_a_group", 3, 5, 5},
                                           Case{"one_sample", 4, 6, 1},
                                           Case{"one_group_and_one", 2, 4, 9},
                                           Case{"one_cell", 5, 1, 64},
                                           Case{"one_repetition", 1, 6, 64},
                                           Case{"no_repetitions", 0, 6, 64}),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

}  // namespace
