// The fast allpairs kernel against its defining loop nest, bit for bit, on
// inputs whose built-in form hides the dependences that matter: with the
// program's positive lengths no row changes in its own step. Here lengths
// have mixed signs, with zeros and negative lengths on and off the diagonal
// (so A[k][k] and A[i][k] change within step k and row k changes at step k),
// equal sums, and NaNs, at several team sizes and at sizes off the kernel's
// step blocks (64) and column tiles (32).
#define main allpairs_main
#include "allpairs.cpp"
#undef main

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include "kernel_test_support.h"

namespace {

using namespace kernel_test;
using Matrix = double[extent][extent];

enum class Lengths { mixed_signs, negative_diagonal, small_integers, with_nans, with_infinities };

struct Case {
  const char *name;
  int n;
  Lengths lengths;
};

// Fills the whole extent (so a kernel reaching past n differs from the nest).
// Lengths in [0.5, 1.5); above the diagonal a sprinkle of zeros (both signs)
// and of small negative lengths; on the diagonal, one node in sixteen each
// with a small negative length, with 0.0 and with -0.0. A[k][k] then changes
// at j = k of step k and the rest of row k reads the new value (row k changes
// in its own step), and equal sums store the sum (0.0 + -0.0 replaces a
// -0.0). Every cycle but the one-node loops has an edge of at least 0.5 from
// below the diagonal, so the lengths stay finite and varied.
void fill(Matrix &A, int n, Lengths lengths) {
  fill_hashed(A, 11, 0.5, 1.0);
  for (int i = 0; i < extent; i++)
    for (int j = i + 1; j < extent; j++) {
      int pick = hashed_int(12, (std::uint64_t)i * extent + j, 0, 9999);
      if (pick < 10) A[i][j] = pick < 5 ? 0.0 : -0.0;
      else if (pick < 15) A[i][j] = -0.001 * A[i][j];
    }
  for (int i = 0; i < extent; i++) {
    int pick = hashed_int(13, i, 0, 15);
    if (pick == 0) A[i][i] = -0.01 * A[i][i];
    else if (pick == 1) A[i][i] = -0.0;
    else if (pick == 2) A[i][i] = 0.0;
  }
  switch (lengths) {
    case Lengths::mixed_signs:
      break;
    case Lengths::negative_diagonal:
      // Every diagonal element negative or zero: the lengths fall fast
      // (still finite at the small sizes this case runs at).
      for (int i = 0; i < extent; i++) {
        int pick = hashed_int(14, i, 0, 2);
        A[i][i] = pick == 0 ? -0.125 * (i % 5 + 1) : pick == 1 ? 0.0 : -0.0;
      }
      break;
    case Lengths::small_integers:
      // Small integer lengths: many equal sums, where the sum is stored (a
      // -0.0 beside a 0.0 shows which one was kept).
      for (int i = 0; i < extent; i++)
        for (int j = 0; j < extent; j++) {
          int pick = hashed_int(15, (std::uint64_t)i * extent + j, 0, 99);
          A[i][j] = pick == 0 ? -0.0 : pick == 1 ? 0.0 : (double)(pick % 6 + 1);
        }
      break;
    case Lengths::with_nans:
      // A few NaNs (both signs) that spread through the rows they reach;
      // the comparison with a NaN stores the sum.
      // And a NaN on the diagonal, with one of the other sign in its row.
      for (int t = 0; t < 6; t++) {
        int i = hashed_int(16, 2 * t, 0, std::max(0, n - 1));
        int j = hashed_int(16, 2 * t + 1, 0, std::max(0, n - 1));
        A[i][j] = t % 2 ? -std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::quiet_NaN();
      }
      A[n / 2][n / 2] = -std::numeric_limits<double>::quiet_NaN();
      A[n / 2][n - 1] = std::numeric_limits<double>::quiet_NaN();
      break;
    case Lengths::with_infinities:
      // Missing edges (+inf) in a few rows, which an infinite sum never
      // replaces (inf + x is not below a finite length), and a node with no
      // incoming edge (its column +inf, the sum that step n/3 compares
      // infinite everywhere). No -inf: at its node's step inf + -inf, NaN,
      // would be stored in every element.
      for (int t = 0; t < 40; t++) {
        int i = hashed_int(17, 2 * t, 0, std::max(0, n - 1));
        int j = hashed_int(17, 2 * t + 1, 0, std::max(0, n - 1));
        if (i != j) A[i][j] = infinity;
      }
      for (int i = 0; i < n; i++)
        if (i != n / 3) A[i][n / 3] = infinity;
      break;
  }
}

void PrintTo(const Case &c, std::ostream *out) { *out << c.name << " (n " << c.n << ")"; }

class AllpairsKernel : public ::testing::TestWithParam<Case> {};

TEST_P(AllpairsKernel, MatchesTheLoopNestBitForBitAtEveryTeamSize) {
  const Case c = GetParam();
  auto input = allocate<Matrix>(), expected = allocate<Matrix>(), result = allocate<Matrix>();
  fill(*input, c.n, c.lengths);
  copy(*expected, *input);
  defining_loop_nest(c.n, *expected);
  if (c.lengths == Lengths::with_infinities) {
    EXPECT_TRUE(holds(*expected, holds_infinity | holds_finite, {c.n, c.n}));
  }
  TeamScratch scratch = allpairs_scratch();
  for_each_team([&](int) {
    copy(*result, *input);
    kernel_allpairs(c.n, *result, scratch);
    EXPECT_TRUE(bitwise_equal(*result, *expected, "A"));
  });
}

INSTANTIATE_TEST_SUITE_P(Inputs, AllpairsKernel,
                         ::testing::Values(Case{"program_size_mixed", 1024, Lengths::mixed_signs},
                                           Case{"off_blocks_mixed", 203, Lengths::mixed_signs},
                                           Case{"off_blocks_negative_diagonal", 157, Lengths::negative_diagonal},
                                           Case{"one_block_negative_diagonal", 16, Lengths::negative_diagonal},
                                           Case{"off_blocks_equal_sums", 141, Lengths::small_integers},
                                           Case{"fewer_rows_than_threads", 5, Lengths::small_integers},
                                           Case{"off_blocks_nans", 77, Lengths::with_nans},
                                           Case{"off_blocks_infinities", 77, Lengths::with_infinities},
                                           Case{"one_node", 1, Lengths::negative_diagonal}),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// Every buffer of the kernel comes from the scratch that main makes before
// the timer: the kernel call itself allocates nothing.
TEST(AllpairsScratch, AKernelCallAllocatesNothing) {
  auto A = allocate<Matrix>();
  fill_hashed(*A, 1, 1.0, 2.0);
  TeamScratch scratch = allpairs_scratch();
  expect_no_allocation_in_kernel([&](int) { kernel_allpairs(300, *A, scratch); });
}

}  // namespace
