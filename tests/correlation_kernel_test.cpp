// The fast correlation kernel against its defining loop nest on varied data
// (the built-in data prints every value as 1.00 or 0.00), bit for bit, at
// several team sizes and at sizes that do not fill the engine's register
// tiles (8 rows by 24 columns; a tile on the diagonal stores only part of
// each row); and the deviation threshold on a fixture.
#define main correlation_main
#include "correlation.cpp"
#undef main

#include <gtest/gtest.h>

#include <cmath>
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

class CorrelationKernel : public ::testing::TestWithParam<Sizes> {};

// Columns of different spread and offset, two of them replaced by the
// threshold: column 3 is zero, column 5 varies around zero by far less than
// 0.1. (The divisor is not the number of observations, so a constant
// non-zero column has a large deviation.)
void fill_varied(Matrix &X, int m, int n) {
  fill_hashed(X, 21);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < m; j++) {
      double spread = 0.25 + (double)(j % 7);
      X[i][j] = X[i][j] * spread + (double)(j % 5) - 2.0;
    }
  for (int i = 0; i < n; i++) {
    if (m > 3) X[i][3] = 0.0;
    if (m > 5) X[i][5] = 1.0e-5 * hashed_value(22, (std::uint64_t)i);
  }
}

// Special values in the varied data (at least 8 variables and 7
// observations). Column 2 is -0 (average +0, deviation 0 replaced by 1, so
// it stays -0 through centring and scaling) beside the zero column 3:
// C[2][3] sums -0 alone from its +0 start (it ends +0: an accumulator
// started from the first product would end -0). Column 6 holds +inf (its
// average +inf, centred -inf and one inf - inf: a NaN deviation, not
// replaced, and NaN in its row and column of C); column 7 a NaN (likewise).
void plant_special_values(Matrix &X, const Sizes &s) {
  plant_column(X, -0.0, 2, 0, s.n);
  plant(X, infinity, 4, 6);
  plant(X, invalid_nan(), s.n - 1, 7);
}

TEST_P(CorrelationKernel, MatchesTheLoopNestBitForBitAtEveryTeamSize) {
  const Sizes sizes = GetParam();
  const double divisor = 1.2;
  auto X_input = allocate<Matrix>(), X_expected = allocate<Matrix>(), X_kernel = allocate<Matrix>();
  auto C_input = allocate<Matrix>(), C_expected = allocate<Matrix>(), C_kernel = allocate<Matrix>();
  auto mean_expected = allocate<Vector>(), mean_kernel = allocate<Vector>();
  auto sigma_expected = allocate<Vector>(), sigma_kernel = allocate<Vector>();
  fill_varied(*X_input, sizes.m, sizes.n);
  if (sizes.inputs == Inputs::special_values) plant_special_values(*X_input, sizes);
  fill_hashed(*C_input, 23);

  copy(*X_expected, *X_input);
  copy(*C_expected, *C_input);
  fill_hashed(*mean_expected, 24);
  fill_hashed(*sigma_expected, 25);
  defining_loop_nest(sizes.m, sizes.n, divisor, *X_expected, *C_expected, *mean_expected, *sigma_expected);
  if (sizes.inputs == Inputs::special_values) {
    // Column 6's -inf, scaled by a NaN deviation, is NaN in X.
    EXPECT_TRUE(holds(*X_expected, holds_nan | holds_minus_zero | holds_finite, {sizes.n, sizes.m}));
    EXPECT_TRUE(holds(*C_expected, holds_nan | holds_finite, {sizes.m, sizes.m}));
    EXPECT_TRUE(holds(*mean_expected, holds_nan | holds_infinity | holds_finite, {sizes.m}));
  }
  if (sizes.m > 5 && sizes.n > 1) {
    ASSERT_EQ((*sigma_expected)[3], 1.0);
    ASSERT_EQ((*sigma_expected)[5], 1.0);
  }

  TeamScratch scratch = correlation_scratch(sizes.m, sizes.n);
  for_each_team([&](int) {
    copy(*X_kernel, *X_input);
    copy(*C_kernel, *C_input);
    fill_hashed(*mean_kernel, 24);
    fill_hashed(*sigma_kernel, 25);
    kernel_correlation(sizes.m, sizes.n, divisor, *X_kernel, *C_kernel, *mean_kernel, *sigma_kernel, scratch);
    EXPECT_TRUE(bitwise_equal(*C_kernel, *C_expected, "C"));
    EXPECT_TRUE(bitwise_equal(*X_kernel, *X_expected, "X"));
    EXPECT_TRUE(bitwise_equal(*mean_kernel, *mean_expected, "mean"));
    EXPECT_TRUE(bitwise_equal(*sigma_kernel, *sigma_expected, "sigma"));
  });
}

INSTANTIATE_TEST_SUITE_P(Sizes, CorrelationKernel,
                         ::testing::Values(Sizes{1000, 1000},  // the program's sizes
                                           Sizes{203, 117},    // off every tile edge
                                           Sizes{18, 301},     // one panel and two columns; m - 1 rows of C
                                           Sizes{6, 40},       // fewer rows of C than threads
                                           Sizes{2, 9},        // a single row of C in the worksharing loop
                                           Sizes{1, 9},        // none: only the closing write
                                           Sizes{33, 1},       // a single observation: every deviation 0
                                           Sizes{203, 117, Inputs::special_values},
                                           Sizes{9, 7, Inputs::special_values}),
                         [](const ::testing::TestParamInfo<Sizes> &info) {
                           return "m" + std::to_string(info.param.m) + "_n" + std::to_string(info.param.n) +
                                  inputs_suffix(info.param.inputs);
                         });

// Two observations +d and -d with divisor 2: the average is 0 and the
// deviation is sqrt(d*d). For d equal to the widened single-precision 0.1
// that square and its root are exact, so the deviation equals the threshold
// and is replaced; 0.1000000016 lies just above it and is kept; the double
// 0.1 lies below it and is replaced.
TEST(CorrelationThreshold, DeviationEqualToTheWidenedSinglePrecisionTenthIsReplacedOneJustAboveIsKept) {
  const double widened_tenth = (double)0.1f;
  const double just_above = 0.1000000016;
  const double double_tenth = 0.1;
  const double wide = 0.5;
  const double deviations[] = {widened_tenth, just_above, double_tenth, wide};
  const int m = 4, n = 2;
  const double divisor = 2.0;
  auto X_input = allocate<Matrix>(), X = allocate<Matrix>(), C = allocate<Matrix>();
  auto mean = allocate<Vector>(), sigma = allocate<Vector>();
  for (int j = 0; j < m; j++) {
    (*X_input)[0][j] = deviations[j];
    (*X_input)[1][j] = -deviations[j];
  }
  auto check = [&](const char *what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(std::sqrt(widened_tenth * widened_tenth), 0.100000001490116119384765625);
    EXPECT_EQ((*sigma)[0], 1.0);
    EXPECT_EQ((*sigma)[1], std::sqrt(just_above * just_above));
    EXPECT_GT((*sigma)[1], widened_tenth);
    EXPECT_EQ((*sigma)[2], 1.0);
    EXPECT_EQ((*sigma)[3], wide);
    // The replaced deviation scales by 1.0: X[0][0] is d / sqrt(2).
    EXPECT_EQ((*X)[0][0], widened_tenth / std::sqrt(2.0));
    EXPECT_EQ((*X)[0][1], just_above / (std::sqrt(2.0) * (*sigma)[1]));
  };
  copy(*X, *X_input);
  defining_loop_nest(m, n, divisor, *X, *C, *mean, *sigma);
  check("loop nest");
  TeamScratch scratch = correlation_scratch(m, n);
  for_each_team([&](int) {
    copy(*X, *X_input);
    kernel_correlation(m, n, divisor, *X, *C, *mean, *sigma, scratch);
    check("kernel");
  });
}

// Every buffer of the kernel comes from the scratch that main makes before
// the timer: the kernel call itself allocates nothing.
TEST(CorrelationScratch, AKernelCallAllocatesNothing) {
  auto X = allocate<Matrix>(), C = allocate<Matrix>();
  auto mean = allocate<Vector>(), sigma = allocate<Vector>();
  TeamScratch scratch = correlation_scratch(300, 200);
  expect_no_allocation_in_kernel([&](int) {
    fill_hashed(*X, 1);
    kernel_correlation(300, 200, 200.0, *X, *C, *mean, *sigma, scratch);
  });
}

}  // namespace
