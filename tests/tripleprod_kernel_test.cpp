// The fast tripleprod kernel against its defining loop nests on hashed
// mixed-sign inputs, bit for bit (E, F and G), at several team sizes and at
// sizes below the extents, unequal and off the product engine's tiles and
// blocks, including fewer rows than threads and empty sums.
#define main tripleprod_main
#include "tripleprod.cpp"
#undef main

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "kernel_test_support.h"

namespace {

using namespace kernel_test;
using Matrix = double[extent][extent];

struct Sizes {
  int rows, mid, depth, cols, depth2;
  Inputs inputs = Inputs::hashed;
};

std::ostream &operator<<(std::ostream &out, const Sizes &s) {
  return out << "rows " << s.rows << " mid " << s.mid << " depth " << s.depth << " cols " << s.cols << " depth2 "
             << s.depth2 << (s.inputs == Inputs::special_values ? ", special values" : "");
}

// Special values where the three products meet them (at least 5 rows, 6 mid
// columns, 4 terms in E and F and 6 columns). Every sum starts from +0, so
// none ends -0; but row 1 of A and of C is -0 and column 2 of B and of D +0,
// so E[1][2] and F[1][2] sum -0 alone (an accumulator started from the first
// product would end -0), and rows 1 of E and F are zeros. A[4][3] is +inf,
// met by column 2's zeros (NaN in E[4][2]) and finite values (row 4 of E
// infinite); D[3][5] is -inf, met by row 1 of C (0 * inf: NaN in F[1][5],
// unless a multiplication by zero was skipped) and finite values (column 5
// of F). A NaN in A's last row spreads along that row of E and G only.
void plant_special_values(Matrix &A, Matrix &B, Matrix &C, Matrix &D, const Sizes &s) {
  plant_row(A, -0.0, 1, 0, s.depth);
  plant_column(B, 0.0, 2, 0, s.depth);
  plant_row(C, -0.0, 1, 0, s.depth2);
  plant_column(D, 0.0, 2, 0, s.depth2);
  plant(A, infinity, 4, 3);
  plant(D, -infinity, 3, 5);
  plant(A, invalid_nan(), s.rows - 1, s.depth - 1);
}

class TripleprodKernel : public ::testing::TestWithParam<Sizes> {};

TEST_P(TripleprodKernel, MatchesTheLoopNestsBitForBitAtEveryTeamSize) {
  const Sizes s = GetParam();
  auto A = allocate<Matrix>(), B = allocate<Matrix>(), C = allocate<Matrix>(), D = allocate<Matrix>();
  auto initial = allocate<Matrix>();
  auto E_expected = allocate<Matrix>(), F_expected = allocate<Matrix>(), G_expected = allocate<Matrix>();
  auto E_kernel = allocate<Matrix>(), F_kernel = allocate<Matrix>(), G_kernel = allocate<Matrix>();
  fill_hashed(*A, 1);
  fill_hashed(*B, 2);
  fill_hashed(*C, 3);
  fill_hashed(*D, 4);
  fill_hashed(*initial, 5);  // whatever the results hold before the kernel writes them
  if (s.inputs == Inputs::special_values) plant_special_values(*A, *B, *C, *D, s);
  copy(*E_expected, *initial);
  copy(*F_expected, *initial);
  copy(*G_expected, *initial);
  defining_loop_nest(s.rows, s.mid, s.depth, s.cols, s.depth2, *E_expected, *A, *B, *F_expected, *C, *D,
                     *G_expected);
  if (s.inputs == Inputs::special_values) {
    EXPECT_TRUE(holds(*E_expected, holds_nan | holds_infinity | holds_finite, {s.rows, s.mid}));
    EXPECT_TRUE(holds(*F_expected, holds_nan | holds_infinity | holds_finite, {s.mid, s.cols}));
    // Row 4 and column 5 of G meet the zeros of row 1 of F and column 1 of E: NaN.
    EXPECT_TRUE(holds(*G_expected, holds_nan | holds_finite, {s.rows, s.cols}));
  }

  TeamScratch scratch = tripleprod_scratch(s.mid, s.depth, s.cols, s.depth2);
  for_each_team([&](int) {
    copy(*E_kernel, *initial);
    copy(*F_kernel, *initial);
    copy(*G_kernel, *initial);
    kernel_tripleprod(s.rows, s.mid, s.depth, s.cols, s.depth2, *E_kernel, *A, *B, *F_kernel, *C, *D, *G_kernel, scratch);
    EXPECT_TRUE(bitwise_equal(*E_kernel, *E_expected, "E"));
    EXPECT_TRUE(bitwise_equal(*F_kernel, *F_expected, "F"));
    EXPECT_TRUE(bitwise_equal(*G_kernel, *G_expected, "G"));
  });
}

INSTANTIATE_TEST_SUITE_P(Sizes, TripleprodKernel,
                         ::testing::Values(Sizes{97, 131, 259, 53, 77},   // off every tile and block edge
                                           Sizes{150, 260, 300, 210, 520},  // several blocks of each
                                           Sizes{5, 3, 40, 30, 9},         // fewer rows than threads in E and F
                                           Sizes{30, 20, 0, 25, 0},        // E and F all 0.0
                                           Sizes{12, 0, 9, 14, 6},         // G sums nothing
                                           Sizes{97, 131, 259, 53, 77, Inputs::special_values},
                                           Sizes{6, 7, 5, 8, 4, Inputs::special_values}),  // fewer rows than threads
                         [](const ::testing::TestParamInfo<Sizes> &info) {
                           const Sizes &s = info.param;
                           return "rows" + std::to_string(s.rows) + "_mid" + std::to_string(s.mid) + "_depth" +
                                  std::to_string(s.depth) + "_cols" + std::to_string(s.cols) + "_depth2" +
                                  std::to_string(s.depth2) + inputs_suffix(s.inputs);
                         });

// Every buffer of the kernel comes from the scratch that main makes before
// the timer: the kernel call itself allocates nothing.
TEST(TripleprodScratch, AKernelCallAllocatesNothing) {
  auto E = allocate<Matrix>(), A = allocate<Matrix>(), B = allocate<Matrix>(), F = allocate<Matrix>(),
       C = allocate<Matrix>(), D = allocate<Matrix>(), G = allocate<Matrix>();
  for (auto *matrix : {&A, &B, &C, &D}) fill_hashed(**matrix, 4);
  TeamScratch scratch = tripleprod_scratch(150, 300, 170, 120);
  expect_no_allocation_in_kernel(
      [&](int) { kernel_tripleprod(200, 150, 300, 170, 120, *E, *A, *B, *F, *C, *D, *G, scratch); });
}

}  // namespace
