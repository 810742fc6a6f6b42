// The fast scaleprod kernel against its defining loop nest on inputs other
// than the built-in ones (whose dump says little: every matrix is rank one),
// bit for bit, at several team sizes and at sizes that do not fill the
// kernel's tiles and blocks.
#define main scaleprod_main
#include "scaleprod.cpp"
#undef main

#include <gtest/gtest.h>
#include <omp.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>

namespace {

using Matrix = double[extent][extent];

struct FreeDeleter {
  void operator()(void *block) const { std::free(block); }
};
using MatrixPointer = std::unique_ptr<Matrix, FreeDeleter>;

MatrixPointer allocate_matrix() {
  return MatrixPointer(static_cast<Matrix *>(sorvantel_alloc_data(extent * extent, sizeof(double))));
}

// A value in [-1, 1) with a full 53-bit mantissa from a mixing hash of
// (seed, index): mixed signs, no structure the kernel could lean on.
double hashed_value(std::uint64_t seed, std::uint64_t index) {
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + index;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  x ^= x >> 31;
  return (double)(x >> 11) * 0x1.0p-52 - 1.0;
}

// The whole extent is filled, so a kernel that reads or writes outside its
// sizes gives a different C from the loop nest.
void fill_matrix(Matrix &matrix, std::uint64_t seed) {
  for (int i = 0; i < extent; i++)
    for (int j = 0; j < extent; j++) matrix[i][j] = hashed_value(seed, (std::uint64_t)i * extent + j);
}

struct Sizes {
  int rows, cols, depth;
};

std::ostream &operator<<(std::ostream &out, const Sizes &sizes) {
  return out << sizes.rows << "x" << sizes.cols << " depth " << sizes.depth;
}

class ScaleprodKernel : public ::testing::TestWithParam<Sizes> {};

// The loop nest runs once per size; the kernel then runs from the same
// inputs at each team size, including one with more threads than rows or
// than this machine has cores.
TEST_P(ScaleprodKernel, MatchesTheLoopNestBitForBitAtEveryTeamSize) {
  const Sizes sizes = GetParam();
  const double alpha = 1.7320508075688772;
  const double beta = -0.6180339887498949;
  MatrixPointer A = allocate_matrix(), B = allocate_matrix(), C_input = allocate_matrix();
  MatrixPointer C_expected = allocate_matrix(), C_kernel = allocate_matrix();
  fill_matrix(*A, 1);
  fill_matrix(*B, 2);
  fill_matrix(*C_input, 3);

  std::memcpy(C_expected.get(), C_input.get(), sizeof(Matrix));
  defining_loop_nest(sizes.rows, sizes.cols, sizes.depth, alpha, beta, *C_expected, *A, *B);

  for (int team : {1, 2, 3, 7, 16}) {
    SCOPED_TRACE(::testing::Message() << "team of " << team);
    std::memcpy(C_kernel.get(), C_input.get(), sizeof(Matrix));
    omp_set_num_threads(team);
    kernel_scaleprod(sizes.rows, sizes.cols, sizes.depth, alpha, beta, *C_kernel, *A, *B);
    if (std::memcmp(C_kernel.get(), C_expected.get(), sizeof(Matrix)) == 0) continue;
    for (int i = 0; i < extent; i++)
      for (int j = 0; j < extent; j++) {
        std::uint64_t kernel_bits, expected_bits;
        std::memcpy(&kernel_bits, &(*C_kernel)[i][j], sizeof kernel_bits);
        std::memcpy(&expected_bits, &(*C_expected)[i][j], sizeof expected_bits);
        ASSERT_EQ(kernel_bits, expected_bits) << "first difference at C[" << i << "][" << j << "]: kernel "
                                              << (*C_kernel)[i][j] << ", loop nest " << (*C_expected)[i][j];
      }
  }
}

// The kernel cuts depth into blocks of 256, rows into blocks of 96 and
// register tiles of 6, columns into blocks of 128 and tiles of 8: the sizes
// below fall on and off those edges.
INSTANTIATE_TEST_SUITE_P(Sizes, ScaleprodKernel,
                         ::testing::Values(Sizes{1024, 1024, 1024},  // the program's sizes
                                           Sizes{97, 131, 513},      // one past a row block, off every edge
                                           Sizes{200, 300, 700},     // several blocks of each, none full
                                           Sizes{5, 37, 300},        // fewer rows than threads
                                           Sizes{64, 64, 0},         // no k terms: C is only scaled
                                           Sizes{13, 29, 1},         // a single k term
                                           Sizes{50, 1, 260},        // a single column
                                           Sizes{1, 9, 257},         // one row; a tile and one column
                                           Sizes{0, 10, 10}),        // no rows: C untouched
                         [](const ::testing::TestParamInfo<Sizes> &info) {
                           return "rows" + std::to_string(info.param.rows) + "_cols" +
                                  std::to_string(info.param.cols) + "_depth" + std::to_string(info.param.depth);
                         });

}  // namespace
