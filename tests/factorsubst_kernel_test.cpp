// The fast factorsubst kernel against its defining statements on diagonally
// dominant systems (the built-in matrix has rank one, so its dump is NaN in
// every element and says nothing about the schedule), bit for bit in the
// factors, y, x and b, at several team sizes and at orders that do not fill
// the kernel's blocks.
#define main factorsubst_main
#include "factorsubst.cpp"
#undef main

#include <gtest/gtest.h>

#include <string>

#include "kernel_test_support.h"

namespace {

using namespace kernel_test;
using Matrix = double[extent][extent];
using Vector = double[extent];

struct System {
  ArrayPointer<Matrix> A = allocate<Matrix>();
  ArrayPointer<Vector> b = allocate<Vector>(), x = allocate<Vector>(), y = allocate<Vector>();
  void copy_from(const System &other) {
    copy(*A, *other.A);
    copy(*b, *other.b);
    copy(*x, *other.x);
    copy(*y, *other.y);
  }
};

class FactorsubstKernel : public ::testing::TestWithParam<Order> {};

// Special values late in the factorisation and the substitutions (order n+1,
// n at least 5). Row n starts -0 left of column n-1: its multipliers stay
// zeros. A[n-3][n] is +inf, a U element that the later rows' finite
// multipliers carry down column n (infinities) and row n's zero multiplier
// meets (0 * inf: NaN in A[n][n], unless a multiplication by zero was
// skipped). b[n-2] is -inf (y[n-2] and y[n-1] infinite) and b[n] a NaN. The
// backward substitution carries x[n]'s NaN into every x: x checks those
// bits, A and y the special values beside finite ones.
void plant_special_values(Matrix &A, Vector &b, int n) {
  plant_row(A, -0.0, n, 0, n - 1);
  plant(A, infinity, n - 3, n);
  plant(b, -infinity, n - 2);
  plant(b, invalid_nan(), n);
}

// Order n+1: hashed values in [-1, 1) with n+1 added to the diagonal, so
// every pivot is far from zero; x and y start with values the kernel must
// overwrite before reading.
TEST_P(FactorsubstKernel, MatchesTheDefiningStatementsBitForBitAtEveryTeamSize) {
  const int n = GetParam().n;
  System input, expected, kernel;
  fill_hashed(*input.A, 41);
  for (int i = 0; i <= n; i++) (*input.A)[i][i] += (double)(n + 1);
  fill_hashed(*input.b, 42, 10.0);
  fill_hashed(*input.x, 43);
  fill_hashed(*input.y, 44);
  if (GetParam().inputs == Inputs::special_values) plant_special_values(*input.A, *input.b, n);
  expected.copy_from(input);
  defining_loop_nest(n, *expected.A, *expected.b, *expected.x, *expected.y);
  if (GetParam().inputs == Inputs::special_values) {
    EXPECT_TRUE(holds(*expected.A, holds_every_kind, {n + 1, n + 1}));
    EXPECT_TRUE(holds(*expected.y, holds_nan | holds_infinity | holds_finite, {n + 1}));
  }

  TeamScratch scratch = factorsubst_scratch();
  for_each_team([&](int) {
    kernel.copy_from(input);
    kernel_factorsubst(n, *kernel.A, *kernel.b, *kernel.x, *kernel.y, scratch);
    EXPECT_TRUE(bitwise_equal(*kernel.A, *expected.A, "A"));
    EXPECT_TRUE(bitwise_equal(*kernel.b, *expected.b, "b"));
    EXPECT_TRUE(bitwise_equal(*kernel.y, *expected.y, "y"));
    EXPECT_TRUE(bitwise_equal(*kernel.x, *expected.x, "x"));
  });
}

// Order n+1: pivots in blocks of 64, forward substitution in blocks of 128,
// rows in units of 8 and 16: the orders fall on and off those edges, down to
// fewer rows than threads and a single element.
INSTANTIATE_TEST_SUITE_P(factorsubst, FactorsubstKernel,
                         ::testing::Values(1024, 300, 128, 127, 64, 63, 40, 6, 2, 1, 0,
                                           Order{300, Inputs::special_values}, Order{8, Inputs::special_values}),
                         order_name);

// Every buffer of the kernel comes from the scratch that main makes before
// the timer: the kernel call itself allocates nothing.
TEST(FactorsubstScratch, AKernelCallAllocatesNothing) {
  TeamScratch scratch = factorsubst_scratch();
  System system;
  expect_no_allocation_in_kernel([&](int) {
    fill_hashed(*system.A, 41);
    for (int i = 0; i <= 300; i++) (*system.A)[i][i] += 301.0;
    fill_hashed(*system.b, 42, 10.0);
    kernel_factorsubst(300, *system.A, *system.b, *system.x, *system.y, scratch);
  });
}

}  // namespace
