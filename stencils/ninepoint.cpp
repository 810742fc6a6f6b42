// ninepoint: 20 time steps of in-place nine-point smoothing of a 1000 x 1000
// grid: each interior point, visited row by row, becomes the mean of its 3 x 3
// block, so it already sees the new values of the row above and of its left
// neighbour. The outermost rows and columns stay fixed.
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "sorvantel.h"

static constexpr int extent = 1000;

static void init_array(int n, double A[extent][extent]) {
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) A[i][j] = ((double)i * (double)(j + 2) + 2.0) / (double)n;
}

// The new value of A[i][j] from the current contents of A: the nine values
// added from left to right, upper row first, then divided by 9.
static inline void update_point(double A[extent][extent], int i, int j) {
  A[i][j] = (A[i - 1][j - 1] + A[i - 1][j] + A[i - 1][j + 1] + A[i][j - 1] + A[i][j] + A[i][j + 1] + A[i + 1][j - 1] +
             A[i + 1][j] + A[i + 1][j + 1]) /
            9.0;
}

// The loop nest that defines the result.
[[maybe_unused]] static void defining_loop_nest(int steps, int n, double A[extent][extent]) {
  for (int t = 0; t < steps; t++)
    for (int i = 1; i <= n - 2; i++)
      for (int j = 1; j <= n - 2; j++) update_point(A, i, j);
}

#ifndef SORVANTEL_REFERENCE
// The fast kernel. Point (i, j) of a step reads the new values of (i, j-1)
// and (i-1, j-1 .. j+1) and the old values of (i, j+1) and (i+1, j-1 .. j+1).
// So within a step, point (i, j) may run as soon as (i, j-1) and (i-1, j+1)
// have: all points with the same j + 2i are independent, and every schedule
// that runs (i, j) after those two and before (i, j+1) and (i+1, j-1) gives
// every point the operand values of the sweep in order.
// - Bands: the interior rows are cut into bands of band_height rows. A band
//   runs a step as one sweep over iterations x, in which row k of the band
//   updates column x + 1 - 2k: its band_height points are independent (the
//   same j + 2i), which gives the processor band_height chains of additions
//   and divisions to overlap instead of one.
// - Threads: each thread takes a static block of bands and runs them step
//   after step. A band's first row waits for the band above to have done its
//   last row two columns further in the same step, and the band's last row
//   waits for the band below to have finished, in the step before, the
//   columns it is about to read and overwrite. Between the threads these
//   waits are flags (each band publishes its progress with a release store,
//   its neighbour reads it with acquire); within a thread the order of work
//   keeps them. A thread sweeps its bands in column chunks, each band
//   band_skew iterations behind the one above, so the last band of a thread
//   starts a step soon after the first, and the next thread soon after that:
//   the threads form a pipeline across the rows with a short fill.
namespace {

constexpr int band_height = 8;
// A band lags the band above by band_skew iterations within a thread; its
// first row needs the band above's last row 2*band_height-1 iterations ahead.
constexpr int band_skew = 2 * band_height;
// Iterations of a band between two progress reports: 512 points.
constexpr int chunk_width = 64;

struct alignas(64) BandProgress {
  std::atomic<long> done{0};  // step * progress_stride + iterations done in that step
};

void wait_for(const std::atomic<long> &progress, long target) {
  int spins = 0;
  while (progress.load(std::memory_order_acquire) < target) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
    // A team larger than the free processors: let the thread that is waited
    // for run.
    if (++spins > 1000) {
      std::this_thread::yield();
      spins = 0;
    }
  }
}

// Iterations [first, end) of one step of the band of rows [top, top+HEIGHT).
// Row k of the band updates column x + 1 - 2k at iteration x, when that
// column is interior. Within an iteration the rows' points are independent.
template <int HEIGHT>
void sweep_band(int n, int top, int height_in, long first, long end, double A[extent][extent]) {
  const int height = HEIGHT > 0 ? HEIGHT : height_in;
  // Iterations at which every row of the band has an interior column.
  long full_first = 2 * (height - 1), full_end = n - 2;
  for (long x = first; x < end; x++) {
    if (x >= full_first && x < full_end) {
      long stop = std::min(end, full_end);
      for (; x < stop; x++)
        for (int k = 0; k < height; k++) update_point(A, top + k, (int)(x + 1 - 2 * k));
      x--;
      continue;
    }
    for (int k = 0; k < height; k++) {
      long j = x + 1 - 2 * k;
      if (j >= 1 && j <= n - 2) update_point(A, top + k, (int)j);
    }
  }
}

void sweep_band_of(int n, int top, int height, long first, long end, double A[extent][extent]) {
  if (height == band_height)
    sweep_band<band_height>(n, top, height, first, end, A);
  else
    sweep_band<0>(n, top, height, first, end, A);
}

}  // namespace
#endif

static void kernel_ninepoint(int steps, int n, double A[extent][extent]) {
#ifdef SORVANTEL_REFERENCE
  defining_loop_nest(steps, n, A);
#else
  int interior = n - 2;
  if (interior <= 0 || steps <= 0) return;
  int bands = (interior + band_height - 1) / band_height;
  auto height_of = [&](int band) { return std::min(band_height, interior - band * band_height); };
  // Iterations of one step of a band of h rows: the first row's columns,
  // then 2 more for each further row.
  auto iterations_of = [&](int band) { return (long)interior + 2 * (height_of(band) - 1); };
  const long progress_stride = iterations_of(0) + 1;
  std::vector<BandProgress> progress(bands);
#pragma omp parallel
  {
    int first_band, end_band;
    sorvantel_static_block(bands, &first_band, &end_band);
    int own = end_band - first_band;
    long span = own > 0 ? iterations_of(first_band) + (long)(own - 1) * band_skew : 0;
    for (int t = 0; t < steps && own > 0; t++) {
      for (long base = 0; base < span; base += chunk_width) {
        for (int m = 0; m < own; m++) {
          int band = first_band + m;
          long iterations = iterations_of(band);
          long first = std::max(0L, base - (long)m * band_skew);
          long end = std::min(iterations, base - (long)m * band_skew + chunk_width);
          if (first >= end) continue;
          int height = height_of(band);
          if (m == 0 && band > 0) {
            // Row 0 of this band reaches column end; the band above's last
            // row must have done column end + 1 in this step.
            long needed = std::min(iterations_of(band - 1), end + 2L * height_of(band - 1) - 1);
            wait_for(progress[band - 1].done, t * progress_stride + needed);
          }
          if (m == own - 1 && band + 1 < bands) {
            // The last row reaches column end + 2 - 2*height; the band
            // below's first row must have done, in the step before, the
            // column after it.
            long needed = std::max(0L, std::min(iterations_of(band + 1), end + 3 - 2L * height));
            wait_for(progress[band + 1].done, (t - 1) * progress_stride + needed);
          }
          sweep_band_of(n, 1 + band * band_height, height, first, end, A);
          if (m == 0 || m == own - 1) progress[band].done.store(t * progress_stride + end, std::memory_order_release);
        }
      }
    }
  }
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
  int n = 1000;
  int steps = 20;

  auto A = (double(*)[extent][extent])sorvantel_alloc_data(extent * extent, sizeof(double));

  init_array(n, *A);

  sorvantel_timer_start();
  kernel_ninepoint(steps, n, *A);
  sorvantel_timer_stop();
  sorvantel_timer_print();

  if (sorvantel_dump_requested(argc, argv)) print_array(n, *A);

  std::free(A);
  return 0;
}
