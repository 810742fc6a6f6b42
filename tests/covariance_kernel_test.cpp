// The fast covariance kernel against its defining loop nest on hashed data
// (the built-in data is rank one), bit for bit, at several team sizes and at
// sizes that do not fill the engine's register tiles (8 rows by 24 columns;
// a tile on the diagonal stores only part of each row).
#define main covariance_main
#include "covariance.cpp"
#undef main

#include <gtest/gtest.h>

#include <string>

#include "kernel_test_support.h"

namespace {

using namespace kernel_test;
using Matrix = double[extent][extent];
using Vector = double[extent];

struct Sizes {
  int m, n;
  Inputs inputs = Inputs::hashed;
};

// Special values in the data (at least 8 variables and 7 observations).
// Column 2 is -0 and column 3 +0: their averages are +0, centring keeps them
// (-0 - +0 is -0), and C[2][3] sums -0 alone from its +0 start (it ends +0:
// an accumulator started from the first product would end -0). Column 5
// holds +inf (its average +inf, centred -inf and one inf - inf: NaN in its
// row and column of C); column 7 a NaN (likewise). The other columns stay
// finite.
void plant_special_values(Matrix &X, const Sizes &s) {
  plant_column(X, -0.0, 2, 0, s.n);
  plant_column(X, 0.0, 3, 0, s.n);
  plant(X, infinity, 4, 5);
  plant(X, invalid_nan(), s.n - 1, 7);
}

class CovarianceKernel : public ::testing::TestWithParam<Sizes> {};

TEST_P(CovarianceKernel, MatchesTheLoopNestBitForBitAtEveryTeamSize) {
  const Sizes sizes = GetParam();
  const double divisor = 1.2;
  auto X_input = allocate<Matrix>(), X_expected = allocate<Matrix>(), X_kernel = allocate<Matrix>();
  auto C_input = allocate<Matrix>(), C_expected = allocate<Matrix>(), C_kernel = allocate<Matrix>();
  auto mean_expected = allocate<Vector>(), mean_kernel = allocate<Vector>();
  // Mixed signs around a non-zero average, so that centring changes every value.
  fill_hashed(*X_input, 11, 3.0, 0.5);
  if (sizes.inputs == Inputs::special_values) plant_special_values(*X_input, sizes);
  fill_hashed(*C_input, 12);
  fill_hashed(*mean_expected, 13);

  copy(*X_expected, *X_input);
  copy(*C_expected, *C_input);
  copy(*mean_kernel, *mean_expected);
  defining_loop_nest(sizes.m, sizes.n, divisor, *X_expected, *C_expected, *mean_expected);
  if (sizes.inputs == Inputs::special_values) {
    EXPECT_TRUE(holds(*X_expected, holds_every_kind, {sizes.n, sizes.m}));
    EXPECT_TRUE(holds(*C_expected, holds_nan | holds_finite, {sizes.m, sizes.m}));
    EXPECT_TRUE(holds(*mean_expected, holds_nan | holds_infinity | holds_finite, {sizes.m}));
  }

  TeamScratch scratch = covariance_scratch(sizes.m, sizes.n);
  for_each_team([&](int) {
    copy(*X_kernel, *X_input);
    copy(*C_kernel, *C_input);
    fill_hashed(*mean_kernel, 13);
    kernel_covariance(sizes.m, sizes.n, divisor, *X_kernel, *C_kernel, *mean_kernel, scratch);
    EXPECT_TRUE(bitwise_equal(*C_kernel, *C_expected, "C"));
    EXPECT_TRUE(bitwise_equal(*X_kernel, *X_expected, "X"));
    EXPECT_TRUE(bitwise_equal(*mean_kernel, *mean_expected, "mean"));
  });
}

INSTANTIATE_TEST_SUITE_P(Sizes, CovarianceKernel,
                         ::testing::Values(Sizes{1000, 1000},  // the program's sizes
                                           Sizes{203, 117},    // off every tile edge
                                           Sizes{17, 301},     // one panel and a column; fewer rows than 7 threads' tiles
                                           Sizes{5, 40},       // fewer columns (rows of C) than threads
                                           Sizes{1, 9},        // a single variable
                                           Sizes{33, 1},       // a single observation
                                           Sizes{12, 0},       // no observations: C is all 0.0, mean 0/1.2
                                           Sizes{203, 117, Inputs::special_values},
                                           Sizes{9, 7, Inputs::special_values}),
                         [](const ::testing::TestParamInfo<Sizes> &info) {
                           return "m" + std::to_string(info.param.m) + "_n" + std::to_string(info.param.n) +
                                  inputs_suffix(info.param.inputs);
                         });

// Every buffer of the kernel comes from the scratch that main makes before
// the timer: the kernel call itself allocates nothing.
TEST(CovarianceScratch, AKernelCallAllocatesNothing) {
  auto X = allocate<Matrix>(), C = allocate<Matrix>();
  auto mean = allocate<Vector>();
  TeamScratch scratch = covariance_scratch(300, 200);
  expect_no_allocation_in_kernel([&](int) {
    fill_hashed(*X, 1);
    kernel_covariance(300, 200, 199.0, *X, *C, *mean, scratch);
  });
}

}  // namespace
