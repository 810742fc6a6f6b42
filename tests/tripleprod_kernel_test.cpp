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
};

std::ostream &operator<<(std::ostream &out, const Sizes &s) {
  return out << "rows " << s.rows << " mid " << s.mid << " depth " << s.depth << " cols " << s.cols << " depth2 "
             << s.depth2;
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
  copy(*E_expected, *initial);
  copy(*F_expected, *initial);
  copy(*G_expected, *initial);
  defining_loop_nest(s.rows, s.mid, s.depth, s.cols, s.depth2, *E_expected, *A, *B, *F_expected, *C, *D,
                     *G_expected);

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
                                           Sizes{12, 0, 9, 14, 6}),        // G sums nothing
                         [](const ::testing::TestParamInfo<Sizes> &info) {
                           const Sizes &s = info.param;
                           return "rows" + std::to_string(s.rows) + "_mid" + std::to_string(s.mid) + "_depth" +
                                  std::to_string(s.depth) + "_cols" + std::to_string(s.cols) + "_depth2" +
                                  std::to_string(s.depth2);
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
