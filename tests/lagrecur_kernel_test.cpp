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
class LagrecurKernel : public ::testing::TestWithParam<Order> {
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

// Special values in the lags (n at least 6). r[0] is -0 and r[1] +0, so the
// first orders run on signed zeros (-0 + -0 * -0, the negated reflection
// of +0) before the hashed lags make the values finite. r[n-3] is -0 and
// r[n-2] +inf: order n-2's sums and reflection are infinite, and order n-1
// meets them in inf - inf and in r[n-3]'s zero (0 * inf). A NaN at r[n-1]
// enters order n-1 alone. The reflection negates its sum, so NaNs of both
// signs meet, and which one an addition passes on is the compiler's choice
// of operand order: the plain loop nest itself prints different NaN signs
// at -O0 and -O2. These cases compare NaN-ness, not the NaN's sign.
void plant_special_values(Vector &r, int n) {
  plant(r, -0.0, 0);
  plant(r, 0.0, 1);
  plant(r, -0.0, n - 3);
  plant(r, infinity, n - 2);
  plant(r, invalid_nan(), n - 1);
}

TEST_P(LagrecurKernel, MatchesTheLoopNestBitForBitAtEveryTeamSize) {
  const int n = GetParam().n;
  const bool special = GetParam().inputs == Inputs::special_values;
  Arrays &a = *arrays;
  // The special values go into a copy of the shared lags.
  ArrayPointer<Vector> r_planted;
  Vector *r = a.r.get();
  if (special) {
    r_planted = allocate<Vector>();
    copy(*r_planted, *a.r);
    r = r_planted.get();
    plant_special_values(*r, n);
  }
  copy(*a.Y_expected, *a.Y_input);
  copy(*a.S_expected, *a.S_input);
  copy(*a.x_expected, *a.x_input);
  fill_hashed(*a.refl_expected, 45);
  fill_hashed(*a.scale_expected, 46);
  defining_loop_nest(n, *a.Y_expected, *a.S_expected, *a.refl_expected, *a.scale_expected, *r, *a.x_expected);
  if (special) {
    EXPECT_TRUE(holds(*a.refl_expected, holds_every_kind, {n}));
    EXPECT_TRUE(holds(*a.Y_expected, holds_every_kind, {n, n}));
  }
  for (int k = 0; k < n && !special; k++) {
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
    kernel_lagrecur(n, *a.Y_kernel, *a.S_kernel, *a.refl_kernel, *a.scale_kernel, *r, *a.x_kernel, scratch);
    if (special) {
      EXPECT_TRUE(equal_up_to_nan_sign(*a.x_kernel, *a.x_expected, "x"));
      EXPECT_TRUE(equal_up_to_nan_sign(*a.refl_kernel, *a.refl_expected, "refl"));
      EXPECT_TRUE(equal_up_to_nan_sign(*a.scale_kernel, *a.scale_expected, "scale"));
      EXPECT_TRUE(equal_up_to_nan_sign(*a.Y_kernel, *a.Y_expected, "Y"));
      EXPECT_TRUE(equal_up_to_nan_sign(*a.S_kernel, *a.S_expected, "S"));
    } else {
      EXPECT_TRUE(bitwise_equal(*a.x_kernel, *a.x_expected, "x"));
      EXPECT_TRUE(bitwise_equal(*a.refl_kernel, *a.refl_expected, "refl"));
      EXPECT_TRUE(bitwise_equal(*a.scale_kernel, *a.scale_expected, "scale"));
      EXPECT_TRUE(bitwise_equal(*a.Y_kernel, *a.Y_expected, "Y"));
      EXPECT_TRUE(bitwise_equal(*a.S_kernel, *a.S_expected, "S"));
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Orders, LagrecurKernel,
                         ::testing::Values(4000,  // the unoptimised build's order (the extent here)
                                           1003,  // the ring reused many times, off every block edge
                                           137,   // past one ring of 64 columns
                                           64,    // exactly one ring
                                           9,     // one group and a column: fewer rows than threads
                                           2,     // a single order after order 0
                                           1,     // order 0 alone
                                           Order{137, Inputs::special_values},
                                           Order{9, Inputs::special_values}),
                         order_name);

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
