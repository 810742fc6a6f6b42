// smoothplane: 20 steps of five-point smoothing of an n by n grid: every
// interior point becomes 0.2 times the sum of itself and its four neighbours,
// computed into B and copied back into A. The optimised build runs at
// n = 2000, the unoptimised one at n = 1000.
#include <omp.h>

#include <cstdlib>
#include <cstring>

#include "sorvantel.h"
#include "time_tiling.h"

#ifdef SORVANTEL_LARGER_SIZES
static constexpr int extent = 2000;
#else
static constexpr int extent = 1000;
#endif

static void init_array(int n, double A[extent][extent], double B[extent][extent]) {
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) {
      A[i][j] = ((double)i * (double)(j + 2) + 2.0) / (double)n;
      B[i][j] = ((double)i * (double)(j + 3) + 3.0) / (double)n;
    }
}

// The loop nest that defines the result.
[[maybe_unused]] static void defining_loop_nest(int steps, int n, double A[extent][extent], double B[extent][extent]) {
  for (int t = 0; t < steps; t++) {
    for (int i = 1; i < n - 1; i++)
      for (int j = 1; j < n - 1; j++)
        B[i][j] = 0.2 * ((((A[i][j] + A[i][j - 1]) + A[i][j + 1]) + A[i + 1][j]) + A[i - 1][j]);
    for (int i = 1; i < n - 1; i++)
      for (int j = 1; j < n - 1; j++) A[i][j] = B[i][j];
  }
}

#ifndef SORVANTEL_REFERENCE
// Each step is two sweeps over rows 1 .. n-2: the smoothing of row i into B
// reads rows i-1, i, i+1 of A as the previous step's copy left them; the copy
// of row i into A needs the new B[i] and must wait until rows i-1 and i+1 of
// this step's smoothing have read the old A[i]. Each sweep therefore depends
// on rows x-1 .. x+1 of the sweep before it, and the time tiling keeps every
// value read the one the loop nest reads (see time_tiling.h).
namespace {

void smooth_rows(int n, int first_row, int end_row, double A[extent][extent], double B[extent][extent]) {
  for (int i = first_row; i < end_row; i++) {
    const double *__restrict above = A[i - 1];
    const double *__restrict row = A[i];
    const double *__restrict below = A[i + 1];
    double *__restrict target = B[i];
#pragma omp simd
    for (int j = 1; j < n - 1; j++) target[j] = 0.2 * ((((row[j] + row[j - 1]) + row[j + 1]) + below[j]) + above[j]);
  }
}

void copy_rows(int n, int first_row, int end_row, double A[extent][extent], double B[extent][extent]) {
  for (int i = first_row; i < end_row; i++) std::memcpy(&A[i][1], &B[i][1], sizeof(double) * (n - 2));
}

// A wavefront position touches about 2 rows of A and B per step of a block;
// 1.5 MiB of them stay in the L2 cache (2 MiB per core here): at n = 2000,
// 32 KB per row pair, all 20 steps in one block, so A and B cross memory
// once. On one thread budgets from 512 KiB (blocks of 7 steps) up came out
// within the noise of each other (0.081 to 0.092 s); at 15 threads one block
// measured 0.021 and 0.025 s against 0.031 and 0.060 s for two blocks of 10
// (1 MiB), side by side. Against the plain loop nest with the rows of each
// sweep divided among the team (a barrier after each sweep) this schedule
// measured 0.058 s against 0.113 s on one thread and 0.009 s against 0.047 s
// at 8 threads (bound; best of 5). A thread is bound by its L2 bandwidth:
// the rows of one position do not fit the 48 KiB L1, and the smoothing of
// one row from L2 alone runs at 0.34 ns a point (about 94 GB/s), 0.17 ns
// with its rows in L1; a whole step, smoothing and copy, takes about
// 0.75 ns a point on one thread.
constexpr long cache_bytes = 3L << 19;

}  // namespace
#endif

static void kernel_smoothplane(int steps, int n, double A[extent][extent], double B[extent][extent]) {
#ifdef SORVANTEL_REFERENCE
  defining_loop_nest(steps, n, A, B);
#else
  const time_tiling::Sweep sweeps[2] = {{1, n - 1, 1, 1}, {1, n - 1, 1, 1}};
  const int block_steps = time_tiling::steps_within_cache(sweeps, 2L * n * (long)sizeof(double), cache_bytes);
  time_tiling::Progress progress;
#pragma omp parallel
  time_tiling::run(progress, steps, sweeps, 1, block_steps, [&](int, int sweep, int first_row, int end_row) {
    if (sweep == 0)
      smooth_rows(n, first_row, end_row, A, B);
    else
      copy_rows(n, first_row, end_row, A, B);
  });
#endif
}

static void print_array(int n, double A[extent][extent]) {
  sorvantel_dump_begin();
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) sorvantel_dump_double(A[i][j], i * n + j);
  sorvantel_dump_closing_newline();
  sorvantel_dump_end();
}

int main(int argc, char **argv) {
  int n = extent;
  int steps = 20;

  auto A = (double(*)[extent][extent])sorvantel_alloc_data(extent * extent, sizeof(double));
  auto B = (double(*)[extent][extent])sorvantel_alloc_data(extent * extent, sizeof(double));

  init_array(n, *A, *B);

  sorvantel_timer_start();
  kernel_smoothplane(steps, n, *A, *B);
  sorvantel_timer_stop();
  sorvantel_timer_print();

  if (sorvantel_dump_requested(argc, argv)) print_array(n, *A);

  std::free(A);
  std::free(B);
  return 0;
}
