// The fast lagrecur kernel against its defining loop nest on non-zero lags
// (the built-in lags are zero but for the last, so nearly every value is a
// signed zero), bit for bit, at several team sizes and at orders that do not
// fill the kernel's vector blocks (8), column groups (8) or ring (64
// columns), including fewer rows than threads.
#define main lagrecur_main
#include "lagrecur.cpp"
#undef main

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kernel_test_support.h"

namespace {

using namespace kernel_test;
using Matrix = double[extent][extent];
using Vector = double[extent];

// The arrays are 128 MB each: they are allocated and filled once for all
// orders.
class LagrecurKernel : public ::testing::TestWithParam<int> {
 protected:
  struct Arrays {
    ArrayPointer<Matrix> Y_input = allocate<Matrix>(), S_input = allocate<Matrix>();
    ArrayPointer<Matrix> Y_expected = allocate<Matrix>(), S_expected = allocate<Matrix>();
    ArrayPointer<Matrix> Y_kernel = allocate<Matrix>(), S_kernel = allocate<Matrix>();
    ArrayPointer<Vector> r = allocate<Vector>(), x_input = allocate<Vector>();
    ArrayPointer<Vector> refl_expected = allocate<Vector>(), scale_expected = allocate<Vector>();
    ArrayPointer<Vector> x_expected = allocate<Vector>();
    ArrayPointer<Vector> refl_kernel = allocate<Vector>(), scale_kernel = allocate<Vector>();
    ArrayPointer<Vector> x_kernel = allocate<Vector>();
  };
  static Arrays *arrays;

  static void SetUpTestSuite() {
    arrays = new Arrays;
    fill_hashed(*arrays->Y_input, 41);
    fill_hashed(*arrays->S_input, 42);
    fill_hashed(*arrays->x_input, 43);
    // Lags of both signs that decay geometrically, with a sum of magnitudes
    // below 1/2: the Toeplitz matrix with unit diagonal is diagonally
    // dominant, so every reflection coefficient stays inside (-1, 1) and no
    // value overflows.
    double decay = 0.05;
    for (int i = 0; i < extent; i++) {
      (*arrays->r)[i] = decay * hashed_value(44, (std::uint64_t)i);
      decay *= 0.9;
    }
  }
  static void TearDownTestSuite() {
    delete arrays;
    arrays = nullptr;
  }
};

LagrecurKernel::Arrays *LagrecurKernel::arrays = nullptr;

TEST_P(LagrecurKernel, MatchesTheLoopNestBitForBitAtEveryTeamSize) {
  const int n = GetParam();
  Arrays &a = *arrays;
  copy(*a.Y_expected, *a.Y_input);
  copy(*a.S_expected, *a.S_input);
  copy(*a.x_expected, *a.x_input);
  fill_hashed(*a.refl_expected, 45);
  fill_hashed(*a.scale_expected, 46);
  defining_loop_nest(n, *a.Y_expected, *a.S_expected, *a.refl_expected, *a.scale_expected, *a.r, *a.x_expected);
  for (int k = 0; k < n; k++) {
    ASSERT_LT(std::fabs((*a.refl_expected)[k]), 1.0) << "refl[" << k << "]";
    ASSERT_NE((*a.refl_expected)[k], 0.0) << "refl[" << k << "]";
  }

  TeamScratch scratch = lagrecur_scratch(n);
  for_each_team([&](int) {
    copy(*a.Y_kernel, *a.Y_input);
    copy(*a.S_kernel, *a.S_input);
    copy(*a.x_kernel, *a.x_input);
    fill_hashed(*a.refl_kernel, 45);
    fill_hashed(*a.scale_kernel, 46);
    kernel_lagrecur(n, *a.Y_kernel, *a.S_kernel, *a.refl_kernel, *a.scale_kernel, *a.r, *a.x_kernel, scratch);
    EXPECT_TRUE(bitwise_equal(*a.x_kernel, *a.x_expected, "x"));
    EXPECT_TRUE(bitwise_equal(*a.refl_kernel, *a.refl_expected, "refl"));
    EXPECT_TRUE(bitwise_equal(*a.scale_kernel, *a.scale_expected, "scale"));
    EXPECT_TRUE(bitwise_equal(*a.Y_kernel, *a.Y_expected, "Y"));
    EXPECT_TRUE(bitwise_equal(*a.S_kernel, *a.S_expected, "S"));
  });
}

INSTANTIATE_TEST_SUITE_P(Orders, LagrecurKernel,
                         ::testing::Values(4000,  // the unoptimised build's order (the extent here)
                                           1003,  // the ring reused many times, off every block edge
                                           137,   // past one ring of 64 columns
                                           64,    // exactly one ring
                                           9,     // one group and a column: fewer rows than threads
                                           2,     // a single order after order 0
                                           1),    // order 0 alone
                         [](const ::testing::TestParamInfo<int> &info) { return "n" + std::to_string(info.param); });

// Every buffer of the kernel comes from the scratch that main makes before
// the timer: the kernel call itself allocates nothing.
TEST_F(LagrecurKernel, AKernelCallAllocatesNothing) {
  Arrays &a = *arrays;
  TeamScratch scratch = lagrecur_scratch(1003);
  expect_no_allocation_in_kernel([&](int) {
    copy(*a.Y_kernel, *a.Y_input);
    copy(*a.S_kernel, *a.S_input);
    kernel_lagrecur(1003, *a.Y_kernel, *a.S_kernel, *a.refl_kernel, *a.scale_kernel, *a.r, *a.x_kernel, scratch);
  });
}

}  // namespace
