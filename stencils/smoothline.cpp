// smoothline: 100 steps of three-point smoothing of 10000 points: every
// interior point becomes 0.33333 times the sum of itself and its two
// neighbours, computed into B and copied back into A.
#include <omp.h>

#include <cstdlib>
#include <cstring>

#include "sorvantel.h"
#include "time_tiling.h"

static constexpr int extent = 10000;

static void init_array(int n, double A[extent], double B[extent]) {
  for (int i = 0; i < n; i++) {
    A[i] = ((double)i + 2.0) / (double)n;
    B[i] = ((double)i + 3.0) / (double)n;
  }
}

// The loop nest that defines the result. The weight is the double nearest
// to 0.33333, not a third.
[[maybe_unused]] static void defining_loop_nest(int steps, int n, double A[extent], double B[extent]) {
  for (int t = 0; t < steps; t++) {
    for (int i = 1; i < n - 1; i++) B[i] = 0.33333 * ((A[i - 1] + A[i]) + A[i + 1]);
    for (int j = 1; j < n - 1; j++) A[j] = B[j];
  }
}

#ifndef SORVANTEL_REFERENCE
// Each step is two sweeps over points 1 .. n-2: the smoothing of point i
// into B reads points i-1, i, i+1 of A as the previous step's copy left them;
// the copy of point i into A needs the new B[i] and must wait until points
// i-1 and i+1 of this step have read the old A[i]. Each sweep depends on
// points x-1 .. x+1 of the sweep before it, and the time tiling keeps every
// value read the one the loop nest reads (see time_tiling.h). All 100 steps
// form one block: the whole grid (160 KB) stays in cache anyway, and a team
// waits only where bands meet instead of at two barriers per step. Against
// the plain loop nest with each sweep divided among the team this measured
// 0.31 ms against 0.56 ms on one thread and 0.046 ms against 0.31 ms at 15
// threads (bound; best of 21).
//
// On a host loaded by other work the region itself is the cost: it starts
// and ends only when every thread of the team has run, and the runtime's
// idle threads spin, so the host counts them as busy and deschedules some
// of them for time slices of other processes. With load average 55 to 66 on
// 15 cores, medians of 21: 0.023 to 0.034 s at 15 bound threads, 0.31 ms on
// one thread, 0.84 ms for the in-order reference on one thread; timestamps
// inside such a region put the last thread's start 5 to 70 ms after the
// first's. With the runtime told to sleep at once (OMP_WAIT_POLICY=passive)
// the 15-thread median was 3.1 ms against 23.6 ms (load average 16).
namespace {

// Points are handed to the sweeps 1024 at a time: long runs for the vector
// loops, while the points a chunk touches over all steps of a block (1024
// plus 2 per step, in both arrays: 19 KB) stay in the L1 cache. On one
// thread, medians of 31: 0.36 ms with 256 points, 0.33 ms with 512, 0.32 ms
// with 1024, 0.33 ms with 1536.
constexpr int points_per_chunk = 1024;

}  // namespace
#endif

static void kernel_smoothline(int steps, int n, double A[extent], double B[extent]) {
#ifdef SORVANTEL_REFERENCE
  defining_loop_nest(steps, n, A, B);
#else
  const time_tiling::Sweep sweeps[2] = {{1, n - 1, 1, 1}, {1, n - 1, 1, 1}};
  time_tiling::Progress progress;
#pragma omp parallel
  time_tiling::run(progress, steps, sweeps, points_per_chunk, steps, [&](int, int sweep, int first, int end) {
    if (sweep == 0) {
      double *__restrict target = B;
      const double *__restrict source = A;
#pragma omp simd
      for (int i = first; i < end; i++) target[i] = 0.33333 * ((source[i - 1] + source[i]) + source[i + 1]);
    } else {
      std::memcpy(&A[first], &B[first], sizeof(double) * (end - first));
    }
  });
#endif
}

static void print_array(int n, double A[extent]) {
  sorvantel_dump_begin();
  for (int i = 0; i < n; i++) sorvantel_dump_double(A[i], i);
  sorvantel_dump_closing_newline();
  sorvantel_dump_end();
}

int main(int argc, char **argv) {
  int n = extent;
  int steps = 100;

  auto A = (double(*)[extent])sorvantel_alloc_data(extent, sizeof(double));
  auto B = (double(*)[extent])sorvantel_alloc_data(extent, sizeof(double));

  init_array(n, *A, *B);

  sorvantel_timer_start();
  kernel_smoothline(steps, n, *A, *B);
  sorvantel_timer_stop();
  sorvantel_timer_print();

  if (sorvantel_dump_requested(argc, argv)) print_array(n, *A);

  std::free(A);
  std::free(B);
  return 0;
}
