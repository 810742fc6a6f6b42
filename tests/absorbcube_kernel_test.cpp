// The fast absorbcube kernel against its defining loop nest on inputs other
// than the built-in ones (Aux no longer zero, mixed signs everywhere), bit for
// bit in every array it writes, at several team sizes and at sizes with fewer
// planes than threads, short rows and an empty row loop.
#define main absorbcube_main
#include "absorbcube.cpp"
#undef main

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "kernel_test_support.h"

namespace {

using namespace kernel_test;
using Field = double[extent][extent][extent];
using Table = double[extent][extent];
using Vector = double[extent];

struct Sizes {
  int nz, nx, ny;
  Inputs inputs = Inputs::hashed;
};

std::ostream &operator<<(std::ostream &out, const Sizes &sizes) {
  return out << "nz " << sizes.nz << " nx " << sizes.nx << " ny " << sizes.ny
             << (sizes.inputs == Inputs::special_values ? ", special values" : "");
}

// Special values in single points, each of which reaches only the elements
// computed from it (at least 4 planes, 5 columns and 4 rows). kz1[1] is +0
// and Aux[1][2][3] -inf: H[1][2][3]'s last term is 0 * inf (NaN, unless a
// multiplication by zero was skipped), and auxNew is infinite. E2[2][3][4]
// is +inf (two curls and what follows them infinite), E1[3][1][2] a NaN
// (two curls NaN). At [0][1][1] the curl is ((-0 - +0) + -0) - +0, -0, and
// Aux the zero whose product with ky1/ky2 is -0: auxNew is -0 - +0, -0 (a
// difference started from +0 would be +0). ky1[2] is -0 (a zero ratio).
void plant_special_values(Field &Aux, Field &E1, Field &E2, Vector &kz1, Vector &ky1, const Vector &ky2) {
  plant(kz1, 0.0, 1);
  plant(Aux, -infinity, 1, 2, 3);
  plant(E2, infinity, 2, 3, 4);
  plant(E1, invalid_nan(), 3, 1, 2);
  plant(E1, -0.0, 0, 1, 1);
  plant(E1, 0.0, 0, 2, 1);
  plant(E2, -0.0, 0, 1, 2);
  plant(E2, 0.0, 0, 1, 1);
  plant(Aux, minus_zero_factor(ky1[1] / ky2[1]), 0, 1, 1);
  plant(ky1, -0.0, 2);
}

class AbsorbcubeKernel : public ::testing::TestWithParam<Sizes> {};

TEST_P(AbsorbcubeKernel, MatchesTheLoopNestBitForBitAtEveryTeamSize) {
  const Sizes s = GetParam();
  const double alpha = -3.25, beta = 0.8125;
  auto Erow = allocate<Table>(), Ecol = allocate<Table>();
  auto E1 = allocate<Field>(), E2 = allocate<Field>();
  auto Aux_input = allocate<Field>(), H_input = allocate<Field>();
  auto Aux_expected = allocate<Field>(), H_expected = allocate<Field>();
  auto Aux_kernel = allocate<Field>(), H_kernel = allocate<Field>();
  auto curl_expected = allocate<Table>(), aux_new_expected = allocate<Table>();
  auto curl_kernel = allocate<Table>(), aux_new_kernel = allocate<Table>();
  auto kz1 = allocate<Vector>(), kz2 = allocate<Vector>(), kx1 = allocate<Vector>(), kx2 = allocate<Vector>();
  auto ky1 = allocate<Vector>(), ky2 = allocate<Vector>();
  fill_hashed(*Erow, 1);
  fill_hashed(*Ecol, 2);
  fill_hashed(*E1, 3);
  fill_hashed(*E2, 4);
  fill_hashed(*Aux_input, 5);
  fill_hashed(*H_input, 6);
  fill_hashed(*kz1, 7);
  fill_hashed(*kz2, 8);
  fill_hashed(*kx1, 9);
  fill_hashed(*kx2, 10, 0.5, 1.5);  // divisors in [1, 2)
  fill_hashed(*ky1, 11);
  fill_hashed(*ky2, 12, 0.5, -1.5);  // divisors in [-2, -1)
  if (s.inputs == Inputs::special_values) plant_special_values(*Aux_input, *E1, *E2, *kz1, *ky1, *ky2);
  fill_hashed(*curl_expected, 13);
  fill_hashed(*aux_new_expected, 14);
  copy(*curl_kernel, *curl_expected);
  copy(*aux_new_kernel, *aux_new_expected);
  auto curl_input = allocate<Table>(), aux_new_input = allocate<Table>();
  copy(*curl_input, *curl_expected);
  copy(*aux_new_input, *aux_new_expected);

  copy(*Aux_expected, *Aux_input);
  copy(*H_expected, *H_input);
  defining_loop_nest(s.nz, s.nx, s.ny, alpha, beta, *Erow, *Ecol, *curl_expected, *aux_new_expected, *Aux_expected,
                     *E1, *E2, *H_expected, *kz1, *kz2, *kx1, *kx2, *ky1, *ky2);
  if (s.inputs == Inputs::special_values) {
    EXPECT_TRUE(holds(*H_expected, holds_nan | holds_infinity | holds_finite, {s.nz, s.ny + 1, s.nx + 1}));
    EXPECT_TRUE(holds(*Aux_expected, holds_every_kind, {s.nz, s.ny + 1, s.nx + 1}));
  }

  TeamScratch scratch = absorbcube_scratch(s.nx);
  for_each_team([&](int) {
    copy(*Aux_kernel, *Aux_input);
    copy(*H_kernel, *H_input);
    copy(*curl_kernel, *curl_input);
    copy(*aux_new_kernel, *aux_new_input);
    kernel_absorbcube(s.nz, s.nx, s.ny, alpha, beta, *Erow, *Ecol, *curl_kernel, *aux_new_kernel, *Aux_kernel, *E1,
                      *E2, *H_kernel, *kz1, *kz2, *kx1, *kx2, *ky1, *ky2, scratch);
    EXPECT_TRUE(bitwise_equal(*H_kernel, *H_expected, "H"));
    EXPECT_TRUE(bitwise_equal(*Aux_kernel, *Aux_expected, "Aux"));
    EXPECT_TRUE(bitwise_equal(*curl_kernel, *curl_expected, "curl"));
    EXPECT_TRUE(bitwise_equal(*aux_new_kernel, *aux_new_expected, "auxNew"));
  });
  // Every buffer of the kernel comes from the scratch that main makes
  // before the timer: the kernel call itself allocates nothing.
  expect_no_allocation_in_kernel([&](int) {
    kernel_absorbcube(s.nz, s.nx, s.ny, alpha, beta, *Erow, *Ecol, *curl_kernel, *aux_new_kernel, *Aux_kernel, *E1,
                      *E2, *H_kernel, *kz1, *kz2, *kx1, *kx2, *ky1, *ky2, scratch);
  });
}

INSTANTIATE_TEST_SUITE_P(Sizes, AbsorbcubeKernel,
                         ::testing::Values(Sizes{256, 256, 256},  // the program's sizes
                                           Sizes{5, 37, 19},      // fewer planes than threads, odd rows
                                           Sizes{23, 1, 3},       // one column before the last
                                           Sizes{3, 0, 4},        // the last column alone
                                           Sizes{4, 9, 0},        // no rows: nothing changes
                                           Sizes{1, 255, 254},    // one plane, short of the extents
                                           Sizes{5, 37, 19, Inputs::special_values},
                                           Sizes{4, 6, 4, Inputs::special_values}),
                         [](const ::testing::TestParamInfo<Sizes> &info) {
                           return "nz" + std::to_string(info.param.nz) + "_nx" + std::to_string(info.param.nx) +
                                  "_ny" + std::to_string(info.param.ny) + inputs_suffix(info.param.inputs);
                         });

}  // namespace
