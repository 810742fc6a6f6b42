// smoothline: 100 steps of three-point smoothing of 10000 points: every
// interior point becomes 0.33333 times the sum of itself and its two
// neighbours, computed into B and copied back into A.
#include <omp.h>

#include <algorithm>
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
namespace {

// Points are handed to the sweeps 1024 at a time: long runs for the vector
// loops, while the points a chunk touches over all steps of a block (1024
// plus 2 per step, in both arrays: 19 KB) stay in the L1 cache. On one
// thread, medians of 31: 0.36 ms with 256 points, 0.33 ms with 512, 0.32 ms
// with 1024, 0.33 ms with 1536.
constexpr int points_per_chunk = 1024;

// The smoothing on the calling team (every thread of a parallel region calls
// it with the same arguments and the same fresh progress).
void smooth_on_team(time_tiling::Progress &progress, int steps, int n, double A[extent], double B[extent]) {
  const time_tiling::Sweep sweeps[2] = {{1, n - 1, 1, 1}, {1, n - 1, 1, 1}};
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
}

// The whole kernel is about 0.33 ms of work on one core, and a parallel
// region costs every member of its team: it starts and ends only when each
// of them has run. The runtime's waiting threads spin, so the host's
// scheduler counts them as busy; while other processes load the cores, some
// of the team's threads are descheduled for a time slice (3 to 4 ms here)
// just when the region starts or ends. Timestamps taken
// inside such a region (15 bound threads after the flush, host loaded) put
// the last thread's arrival 5 to 70 ms after the region's start, the others
// having long finished their share. Whatever the schedule inside, the team
// then waits a slice for a share of 20 microseconds. So the team is only as
// large as the work pays for: 2.5 million point updates per thread, which
// leaves the program's sizes (2 million) on one thread. Measured with 15
// bound threads offered, medians of 21 to 31 (reference 0.9 to 1.3 ms):
// - host loaded by other builds, load average 18 on 15 cores: 1 thread
//   0.41 ms, 2 threads 0.22 ms, 3 0.17 ms, 4 0.14 ms, 6 10.5 ms, 8 38 ms,
//   15 73 ms;
// - load average 20 to 25: 1 thread 0.35 ms, 2 threads (of a team of 15
//   that ran the flush) 18 ms, 4 threads 8.4 to 27 ms, 15 threads 24 to
//   28 ms.
// On a quiet host 15 threads reach 0.05 to 0.07 ms, but that is the best
// repetition: the median there was 1.4 ms, and under load every team of two
// or more lost to the reference.
constexpr long point_updates_per_thread = 2500000;

int team_for(int steps, int n) {
  const long updates = 2L * std::max(0, steps) * std::max(0, n - 2);
  const long worth = std::max(1L, updates / point_updates_per_thread);
  return (int)std::min<long>(omp_get_max_threads(), worth);
}

}  // namespace
#endif

static void kernel_smoothline(int steps, int n, double A[extent], double B[extent]) {
#ifdef SORVANTEL_REFERENCE
  defining_loop_nest(steps, n, A, B);
#else
  time_tiling::Progress progress;
#pragma omp parallel num_threads(team_for(steps, n))
  smooth_on_team(progress, steps, n, A, B);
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
