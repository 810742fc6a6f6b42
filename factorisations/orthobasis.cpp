// orthobasis: the column orthogonalisation A = Q*R of a 512 by 512 matrix,
// column after column: each column of A is normalised into Q, its length
// goes to the diagonal of R, and its projections on the later columns go to
// the rest of R's row while they are subtracted from those columns.
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "sorvantel.h"
#include "sorvantel_simd.h"
#include "sorvantel_scratch.h"
#include "sorvantel_team_barrier.h"

static constexpr int extent = 512;

static void init_array(int m, int n, double A[extent][extent], double R[extent][extent], double Q[extent][extent]) {
  for (int i = 0; i < m; i++)
    for (int j = 0; j < n; j++) {
      A[i][j] = ((double)j * (double)i) / (double)m;
      Q[i][j] = ((double)(j + 1) * (double)i) / (double)n;
    }
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) R[i][j] = ((double)(j + 2) * (double)i) / (double)n;
}

// The loop nest that defines the result, run in order.
[[maybe_unused]] static void defining_loop_nest(int m, int n, double A[extent][extent], double R[extent][extent],
                                                double Q[extent][extent]) {
  for (int k = 0; k < n; k++) {
    double nrm = 0.0;
    for (int i = 0; i < m; i++) nrm = A[i][k] * A[i][k] + nrm;
    R[k][k] = std::sqrt(nrm);
    for (int i = 0; i < m; i++) Q[i][k] = A[i][k] / R[k][k];
    for (int j = k + 1; j < n; j++) {
      R[k][j] = 0.0;
      for (int i = 0; i < m; i++) R[k][j] = Q[i][k] * A[i][j] + R[k][j];
      for (int i = 0; i < m; i++) A[i][j] = A[i][j] - Q[i][k] * R[k][j];
    }
  }
}

#ifndef SORVANTEL_REFERENCE
// Every element of A receives the updates of columns k = 0, 1, ... below its
// own column, in ascending k, and each update needs the finished projection
// R[k][j], which needs the whole column j as the earlier updates left it. The
// columns j are therefore independent of one another within one step k; what
// orders the steps is only column k itself (its length and Q's column k).
//
// The kernel cuts A into panels of 8 adjacent columns and hands them out in
// order (an atomic counter: whichever thread is free takes the next panel).
// A thread packs its panel into a private buffer ([i][column]: the rows of A
// are 4 KiB apart, which would put every row of a panel in one L1 set) and
// brings it up to date left-looking: for k = 0, 1, ... below the panel it
// waits until Q's column k is published (an acquire load of a flag per
// column; no barrier), projects the panel on it (8 sums, one SIMD lane per
// column, each in ascending i from 0.0) and updates it with the finished
// R[k][j]. Then it normalises the panel's own columns one after the other,
// publishing each, and applies each to the panel's later columns. The team
// works on consecutive panels at once, each thread as far as the published
// columns allow, and the panels' work is balanced by taking them in turn: a
// thread that the operating system holds back delays the others only when
// they need the columns of its panel.
// Every operation is the loop nest's own, on the same operands in the same
// order; each panel goes back to A when it is finished (column j is final
// after step j - 1).
namespace {

constexpr int panel_width = 8;
// A panel row is handled as two 4-wide vectors: the two sums of a projection
// are then two independent chains, and a 4-wide addition has a shorter
// latency than an 8-wide one on this machine's processor (one thread: 19-21
// ms against 25-26 ms with one 8-wide chain).
constexpr int half_width = panel_width / 2;
using half_vector = simd::doubles<half_width>;

struct Columns {
  int m, n;
  double *q_columns;             // [n][m]: column k of Q, contiguous, for every thread
  TeamCounter *published;        // published[k] set to 1 once q_columns[k] is complete
  std::atomic<int> next_panel;   // the next panel to take
};

// Column k (lane `lane` of a packed panel) is final: its length goes to
// R[k][k], its normalised values to Q, and the flag tells the other threads.
void normalise_column(Columns &columns, int k, const double *panel, int lane, double *column,
                      double R[extent][extent], double Q[extent][extent]) {
  const int m = columns.m;
  for (int i = 0; i < m; i++) column[i] = panel[(long)i * panel_width + lane];
  double nrm = 0.0;
  for (int i = 0; i < m; i++) nrm = column[i] * column[i] + nrm;
  const double length = std::sqrt(nrm);
  double *__restrict q = columns.q_columns + (long)k * m;
  for (int i = 0; i < m; i++) q[i] = column[i] / length;
  columns.published[k].store(1);
  R[k][k] = length;
  for (int i = 0; i < m; i++) Q[i][k] = q[i];
}

// Projects a full panel (every column right of k) on column k of Q and
// updates it: R[k][j] = sum of q[i]*A[i][j] in ascending i, then
// A[i][j] = A[i][j] - q[i]*R[k][j].
void project_full_panel(int m, int k, const double *__restrict q, double *__restrict panel, int first_column,
                        double R[extent][extent]) {
  half_vector low{}, high{};
  for (int i = 0; i < m; i++) {
    half_vector a_low, a_high;
    simd::load(a_low, panel + (long)i * panel_width);
    simd::load(a_high, panel + (long)i * panel_width + half_width);
    low = q[i] * a_low + low;
    high = q[i] * a_high + high;
  }
  simd::store(&R[k][first_column], low);
  simd::store(&R[k][first_column + half_width], high);
  for (int i = 0; i < m; i++) {
    half_vector a_low, a_high;
    simd::load(a_low, panel + (long)i * panel_width);
    simd::load(a_high, panel + (long)i * panel_width + half_width);
    a_low = a_low - q[i] * low;
    a_high = a_high - q[i] * high;
    simd::store(panel + (long)i * panel_width, a_low);
    simd::store(panel + (long)i * panel_width + half_width, a_high);
  }
}

// The same for the panel's lanes [first_lane, end_lane) only: the columns
// right of k in the panel that holds column k, or a last, narrower panel.
void project_partial_panel(int m, int k, const double *q, double *panel, int first_column, int first_lane,
                           int end_lane, double R[extent][extent]) {
  double sums[panel_width] = {};
  for (int i = 0; i < m; i++)
    for (int c = first_lane; c < end_lane; c++) sums[c] = q[i] * panel[(long)i * panel_width + c] + sums[c];
  for (int c = first_lane; c < end_lane; c++) R[k][first_column + c] = sums[c];
  for (int i = 0; i < m; i++)
    for (int c = first_lane; c < end_lane; c++)
      panel[(long)i * panel_width + c] = panel[(long)i * panel_width + c] - q[i] * sums[c];
}

// One thread's part: panels taken in order until none is left.
// A thread's scratch for m rows: its packed panel and one column.
std::size_t thread_bytes(int m) {
  return scratch_bytes<double>((std::size_t)panel_width * std::max(m, 1)) + scratch_bytes<double>(std::max(m, 1));
}

void orthogonalise_panels(Columns &columns, double A[extent][extent], double R[extent][extent],
                          double Q[extent][extent], const TeamScratch &scratch) {
  const int m = columns.m, n = columns.n;
  const int panel_count = (n + panel_width - 1) / panel_width;
  ScratchArea area = scratch.thread_area(thread_bytes(m));
  double *panel = area.take<double>((std::size_t)panel_width * std::max(m, 1));
  double *column = area.take<double>(std::max(m, 1));
  for (int p = columns.next_panel.fetch_add(1, std::memory_order_relaxed); p < panel_count;
       p = columns.next_panel.fetch_add(1, std::memory_order_relaxed)) {
    const int first_column = p * panel_width;
    const int width = std::min(panel_width, n - first_column);
    for (int i = 0; i < m; i++)
      for (int c = 0; c < panel_width; c++)
        panel[(long)i * panel_width + c] = c < width ? A[i][first_column + c] : 0.0;

    for (int k = 0; k < first_column; k++) {
      columns.published[k].wait_at_least(1);
      const double *q = columns.q_columns + (long)k * m;
      if (width == panel_width)
        project_full_panel(m, k, q, panel, first_column, R);
      else
        project_partial_panel(m, k, q, panel, first_column, 0, width, R);
    }
    for (int c = 0; c < width; c++) {
      const int k = first_column + c;
      normalise_column(columns, k, panel, c, column, R, Q);
      if (c + 1 < width)
        project_partial_panel(m, k, columns.q_columns + (long)k * m, panel, first_column, c + 1, width, R);
    }

    for (int i = 0; i < m; i++)
      for (int c = 0; c < width; c++) A[i][first_column + c] = panel[(long)i * panel_width + c];
  }
}

// The team's scratch for n columns of m rows: the columns of Q and their
// flags.
std::size_t team_bytes(int m, int n) {
  return scratch_bytes<double>((std::size_t)std::max(n, 1) * std::max(m, 1)) +
         scratch_bytes<TeamCounter>(std::max(n, 1));
}

}  // namespace
#endif

// The kernel's scratch, made in main (sorvantel_scratch.h).
static TeamScratch orthobasis_scratch([[maybe_unused]] int m, [[maybe_unused]] int n) {
#ifdef SORVANTEL_REFERENCE
  return TeamScratch(0, 0);
#else
  return TeamScratch(team_bytes(m, n), thread_bytes(m));
#endif
}

static void kernel_orthobasis(int m, int n, double A[extent][extent], double R[extent][extent],
                              double Q[extent][extent], [[maybe_unused]] const TeamScratch &scratch) {
#ifdef SORVANTEL_REFERENCE
  defining_loop_nest(m, n, A, R, Q);
#else
  if (n <= 0) return;
  Columns columns;
  columns.m = m;
  columns.n = n;
  ScratchArea team_area = scratch.team_area(team_bytes(m, n));
  columns.q_columns = team_area.take<double>((std::size_t)std::max(n, 1) * std::max(m, 1));
  columns.published = team_area.make<TeamCounter>(std::max(n, 1));
  columns.next_panel.store(0, std::memory_order_relaxed);
#pragma omp parallel
  orthogonalise_panels(columns, A, R, Q, scratch);
#endif
}

static void print_one_array(int rows, int cols, double M[extent][extent]) {
  for (int i = 0; i < rows; i++)
    for (int j = 0; j < cols; j++) sorvantel_dump_double(M[i][j], i);
  sorvantel_dump_closing_newline();
}

// A, R and Q one after another, each with the row index alone as its
// line-break index and its own closing newline.
static void print_array(int m, int n, double A[extent][extent], double R[extent][extent], double Q[extent][extent]) {
  sorvantel_dump_begin();
  print_one_array(m, n, A);
  print_one_array(n, n, R);
  print_one_array(m, n, Q);
  sorvantel_dump_end();
}

int main(int argc, char **argv) {
  int m = 512;
  int n = 512;

  auto A = (double(*)[extent][extent])sorvantel_alloc_data(extent * extent, sizeof(double));
  auto R = (double(*)[extent][extent])sorvantel_alloc_data(extent * extent, sizeof(double));
  auto Q = (double(*)[extent][extent])sorvantel_alloc_data(extent * extent, sizeof(double));
  TeamScratch scratch = orthobasis_scratch(m, n);

  init_array(m, n, *A, *R, *Q);

  sorvantel_timer_start();
  kernel_orthobasis(m, n, *A, *R, *Q, scratch);
  sorvantel_timer_stop();
  sorvantel_timer_print();

  if (sorvantel_dump_requested(argc, argv)) print_array(m, n, *A, *R, *Q);

  std::free(A);
  std::free(R);
  std::free(Q);
  scratch.release();
  return 0;
}
