// ninepoint: 20 time steps of in-place nine-point smoothing of a 1000 x 1000
// grid: each interior point, visited row by row, becomes the mean of its 3 x 3
// block, so it already sees the new values of the row above and of its left
// neighbour. The outermost rows and columns stay fixed.
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#include "sorvantel.h"
#include "sorvantel_simd.h"
#include "sorvantel_scratch.h"
#include "sorvantel_team_barrier.h"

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
// - Bands: the interior rows are cut into bands. A band runs a step as one
//   sweep over iterations x, in which row k of the band updates column
//   x + 1 - 2k: the band's points of one iteration share j + 2i and are
//   independent. Four rows make one SIMD vector (lane k one row); a band of
//   four to seven vectors gives the processor that many chains of additions
//   and divisions to overlap. The rolling 3 x 3 windows stay in registers:
//   each iteration loads the old lower-right values, takes the new
//   upper-right value from the row above's result of the iteration before
//   and the old right-hand value from the row above's lower-left value, and
//   stores the four new values.
// - Threads: each thread takes a static block of rows (in units of four) as
//   bands of four to seven vectors and runs them step after step. A band's
//   first row waits for the band above to have done its last row two columns
//   further in the same step, and the band's last row waits for the band
//   below to have finished, in the step before, the columns it is about to
//   read and overwrite. Between the threads these waits are flags (each band
//   publishes its progress with a release store, its neighbour reads it with
//   acquire); within a thread the order of work keeps them. A thread sweeps
//   its bands in column chunks, each band two iterations per row behind the
//   rows above it in the thread, so the last band of a thread starts a step
//   soon after the first, and the next thread soon after that: the threads
//   form a pipeline across the rows with a short fill.
// Dividing the rows or columns of each step among the team as they stand
// would read values of the wrong step, so the nearest plain schedule is the
// sweep in order on one thread: 0.195 s here against 0.025 s for this kernel
// on one thread and 0.005 s on 8 (best of 15 calls, busy machine). One
// division per point, 20 million in all, at the 0.98 ns per division that
// 4-wide divisions reach on one core take 0.020 s.
namespace {

constexpr int vector_rows = 4;
// Bands are made of band_vectors vectors (up to 2*band_vectors-1 when a
// thread's rows do not divide evenly). On one thread of this (busy) machine,
// the best of 15 calls took 0.040 s with bands of 2 vectors, 0.029 to 0.037 s
// with 3, 0.024 to 0.030 s with 4 and 0.023 to 0.028 s with 5: from 4 on the
// divisions of the vectors in flight cover the chain of additions along a
// row.
constexpr int band_vectors = 4;
// The widest band with a vector sweep.
constexpr int max_band_vectors = 2 * band_vectors - 1;
// Iterations of a band between two progress reports.
constexpr int chunk_width = 64;

using vector4 = simd::doubles<4>;

struct Band {
  int top, height;
};

struct alignas(64) BandProgress {
  // step * progress_stride + iterations done in that step: below 2^30 for
  // every grid the kernel takes (20 steps of about 3 * extent iterations).
  TeamCounter done;
};

// Iterations [first, end) of one band, one point at a time.
void sweep_band_points(int n, const Band &band, long first, long end, double A[extent][extent]) {
  for (long x = first; x < end; x++)
    for (int k = 0; k < band.height; k++) {
      long j = x + 1 - 2 * k;
      if (j >= 1 && j <= n - 2) update_point(A, band.top + k, (int)j);
    }
}

// Iterations [first, end) of a band of VECTORS*4 rows in which every row has
// an interior column. Lane l of vector v is row k = 4v + l at column
// x + 1 - 2k. The windows start from memory, which holds at that point the
// new values of every point before iteration first and the old values of
// the others.
template <int VECTORS>
void sweep_band_vectors(int top, long first, long end, double A[extent][extent]) {
  vector4 upper_left[VECTORS], upper[VECTORS], left[VECTORS], centre[VECTORS], lower_left[VECTORS], lower[VECTORS];
  auto column = [&](int k, long x) { return (int)(x + 1 - 2 * k); };
  auto gather = [&](vector4 &target, int v, int row_offset, int column_offset, long x) {
    int k = v * vector_rows;
    const double *p = &A[top + k + row_offset][column(k, x) + column_offset];
    // Row k+1 is one row down and two columns left of row k.
    constexpr int lane_stride = extent - 2;
    target = vector4{p[0], p[lane_stride], p[2 * lane_stride], p[3 * lane_stride]};
  };
  for (int v = 0; v < VECTORS; v++) {
    gather(upper_left[v], v, -1, -1, first);
    gather(upper[v], v, -1, 0, first);
    gather(left[v], v, 0, -1, first);
    gather(centre[v], v, 0, 0, first);
    gather(lower_left[v], v, 1, -1, first);
    gather(lower[v], v, 1, 0, first);
  }
  for (long x = first; x < end; x++) {
    // Vectors from the last: vector v takes values of vector v-1 from the
    // iteration before (its results, in left[v-1], and its lower-left
    // values), which vector v-1 replaces when its turn comes.
    for (int v = VECTORS - 1; v >= 0; v--) {
      vector4 above;
      if (v > 0) {
        above = left[v - 1];
      } else {
        double value = A[top - 1][x + 2];
        above = vector4{value, value, value, value};
      }
      vector4 upper_right = __builtin_shufflevector(above, left[v], 3, 4, 5, 6);
      // The old right-hand value of row k was loaded two iterations ago as
      // the lower-left value of row k-1, and row k has not written it since.
      vector4 beside;
      if (v > 0) {
        beside = lower_left[v - 1];
      } else {
        double value = A[top][x + 2];
        beside = vector4{value, value, value, value};
      }
      vector4 right = __builtin_shufflevector(beside, lower_left[v], 3, 4, 5, 6);
      vector4 lower_right;
      gather(lower_right, v, 1, 1, x);
      vector4 sum = upper_left[v] + upper[v] + upper_right + left[v] + centre[v] + right + lower_left[v] + lower[v] +
                    lower_right;
      vector4 result = sum / 9.0;
      double *target = &A[top + v * vector_rows][column(v * vector_rows, x)];
      target[0] = result[0];
      target[extent - 2] = result[1];
      target[2 * (extent - 2)] = result[2];
      target[3 * (extent - 2)] = result[3];
      upper_left[v] = upper[v];
      upper[v] = upper_right;
      left[v] = result;
      centre[v] = right;
      lower_left[v] = lower[v];
      lower[v] = lower_right;
    }
  }
}

// Iterations [first, end) of one step of a band: the iterations in which
// every row of the band has an interior column run in vectors, the others
// (the first and last 2*(height-1)) point by point.
void sweep_band(int n, const Band &band, long first, long end, double A[extent][extent]) {
  long full_first = 2L * (band.height - 1), full_end = n - 2;
  int vectors = band.height / vector_rows;
  if (band.height % vector_rows != 0 || vectors > max_band_vectors || full_first >= full_end) {
    sweep_band_points(n, band, first, end, A);
    return;
  }
  long vector_first = std::max(first, full_first), vector_end = std::min(end, full_end);
  if (vector_first >= vector_end) {
    sweep_band_points(n, band, first, end, A);
    return;
  }
  sweep_band_points(n, band, first, vector_first, A);
  switch (vectors) {
    case 1: sweep_band_vectors<1>(band.top, vector_first, vector_end, A); break;
    case 2: sweep_band_vectors<2>(band.top, vector_first, vector_end, A); break;
    case 3: sweep_band_vectors<3>(band.top, vector_first, vector_end, A); break;
    case 4: sweep_band_vectors<4>(band.top, vector_first, vector_end, A); break;
    case 5: sweep_band_vectors<5>(band.top, vector_first, vector_end, A); break;
    case 6: sweep_band_vectors<6>(band.top, vector_first, vector_end, A); break;
    default: sweep_band_vectors<7>(band.top, vector_first, vector_end, A); break;
  }
  static_assert(max_band_vectors == 7, "the switch above covers bands of 1 to 7 vectors");
  sweep_band_points(n, band, vector_end, end, A);
}

// The bands of a team: each thread's static block of four-row units, cut
// into bands of band_vectors units (the remainder spread over them, so a
// band has band_vectors to 2*band_vectors-1 units, or fewer when the thread
// has fewer); a last unit of fewer than four rows is a band of its own.
// thread_first[p] is the first band of thread p, thread_first[team] the end.
// The bands of a team for `interior` rows fill at most band_capacity entries.
int band_capacity(int interior) { return interior / vector_rows + 1; }

// Entries from the kernel's scratch.
template <class T>
struct List {
  T *data;
  int size = 0;
  void push_back(const T &value) { data[size++] = value; }
  T &operator[](int i) const { return data[i]; }
};

void make_bands(int interior, int team, List<Band> &bands, List<int> &thread_first) {
  int full_units = interior / vector_rows;
  int rest = interior % vector_rows;
  for (int p = 0; p < team; p++) {
    thread_first.push_back(bands.size);
    int q = full_units / team, r = full_units % team;
    int first_unit = p < r ? p * (q + 1) : p * q + r;
    int units = p < r ? q + 1 : q;
    int count = std::max(1, units / band_vectors);
    int unit = first_unit;
    for (int b = 0; b < count && units > 0; b++) {
      int size = units / count + (b < units % count ? 1 : 0);
      bands.push_back({1 + unit * vector_rows, size * vector_rows});
      unit += size;
    }
    if (p == team - 1 && rest > 0) bands.push_back({1 + full_units * vector_rows, rest});
  }
  thread_first.push_back(bands.size);
}

// The team's scratch for `interior` rows and teams of up to `threads`: the
// bands, each thread's first band, the bands' progress.
std::size_t team_bytes(int interior, int threads) {
  return scratch_bytes<Band>(band_capacity(interior)) + scratch_bytes<int>(threads + 1) +
         scratch_bytes<BandProgress>(band_capacity(interior));
}

}  // namespace
#endif

// The kernel's scratch, made in main (sorvantel_scratch.h).
static TeamScratch ninepoint_scratch([[maybe_unused]] int n) {
#ifdef SORVANTEL_REFERENCE
  return TeamScratch(0, 0);
#else
  return TeamScratch(team_bytes(std::max(n - 2, 0), omp_get_max_threads()), 0);
#endif
}

static void kernel_ninepoint(int steps, int n, double A[extent][extent], [[maybe_unused]] const TeamScratch &scratch) {
#ifdef SORVANTEL_REFERENCE
  defining_loop_nest(steps, n, A);
#else
  int interior = n - 2;
  if (interior <= 0 || steps <= 0) return;
  const int most_threads = omp_get_max_threads();
  ScratchArea team_area = scratch.team_area(team_bytes(interior, most_threads));
  List<Band> bands{team_area.take<Band>(band_capacity(interior))};
  List<int> thread_first{team_area.take<int>(most_threads + 1)};
  BandProgress *progress = team_area.take<BandProgress>(band_capacity(interior));
  long progress_stride = 0;
  // Iterations of one step of a band of h rows: the first row's columns,
  // then 2 more for each further row.
  auto iterations_of = [&](int band) { return (long)interior + 2L * (bands[band].height - 1); };
#pragma omp parallel
  {
#pragma omp single
    {
      make_bands(interior, omp_get_num_threads(), bands, thread_first);
      for (int b = 0; b < bands.size; b++) {
        new (progress + b) BandProgress();
        progress_stride = std::max(progress_stride, iterations_of(b) + 1);
      }
    }
    int first_band = thread_first[omp_get_thread_num()], end_band = thread_first[omp_get_thread_num() + 1];
    int band_count = bands.size;
    int own = end_band - first_band;
    // Band m of the thread runs 2 iterations per row of the thread above it
    // behind the thread's first band.
    long span = 0;
    for (int b = first_band; b < end_band; b++)
      span = std::max(span, 2L * (bands[b].top - bands[first_band].top) + iterations_of(b));
    for (int t = 0; t < steps && own > 0; t++) {
      for (long base = 0; base < span; base += chunk_width) {
        for (int band = first_band; band < end_band; band++) {
          long lag = 2L * (bands[band].top - bands[first_band].top);
          long iterations = iterations_of(band);
          long first = std::max(0L, base - lag);
          long end = std::min(iterations, base - lag + chunk_width);
          if (first >= end) continue;
          int height = bands[band].height;
          if (band == first_band && band > 0) {
            // Row 0 of this band reaches column end; the band above's last
            // row must have done column end + 1 in this step.
            long needed = std::min(iterations_of(band - 1), end + 2L * bands[band - 1].height - 1);
            progress[band - 1].done.wait_at_least((int)(t * progress_stride + needed));
          }
          if (band == end_band - 1 && band + 1 < band_count) {
            // The last row reaches column end + 2 - 2*height; the band
            // below's first row must have done, in the step before, the
            // column after it.
            long needed = std::max(0L, std::min(iterations_of(band + 1), end + 3 - 2L * height));
            progress[band + 1].done.wait_at_least((int)((t - 1) * progress_stride + needed));
          }
          sweep_band(n, bands[band], first, end, A);
          if (band == first_band || band == end_band - 1)
            progress[band].done.store((int)(t * progress_stride + end));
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
  TeamScratch scratch = ninepoint_scratch(n);

  init_array(n, *A);

  sorvantel_timer_start();
  kernel_ninepoint(steps, n, *A, scratch);
  sorvantel_timer_stop();
  sorvantel_timer_print();

  if (sorvantel_dump_requested(argc, argv)) print_array(n, *A);

  std::free(A);
  scratch.release();
  return 0;
}
