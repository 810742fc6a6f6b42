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
#include <memory>
#include <thread>

#include "sorvantel.h"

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
// The kernel gives each thread panels of 8 adjacent columns, dealt out in turn
// (panel p to thread p % team, so every thread keeps work until the last
// steps), and packs them into a private buffer ([panel][i][column]: the rows
// of A are 4 KiB apart, which would put every row of a panel in the same L1
// set). Each thread runs the steps k in order on its own panels:
// - it waits until column k of Q is published (an acquire load of a flag per
//   column; no barrier per step);
// - if it owns column k + 1, it first projects that column's panel on Q's
//   column k and then normalises column k + 1 and publishes it, so the next
//   step can start on the other threads while it projects its other panels;
// - the projections of several panels run together over i, one vector of 8
//   sums per panel (each lane a different column j, each sum in ascending i,
//   from 0.0), then the same panels are updated with the finished R[k][j].
// Every operation is the loop nest's own, on the same operands in the same
// order; the packed panels go back to A at the end (column j is final after
// step j - 1).
namespace {

constexpr int panel_width = 8;
// Panels projected together: 4 vectors of sums in flight hide most of an
// addition's latency; more adds nothing when a thread owns few panels.
constexpr int panels_together = 4;

typedef double panel_vector __attribute__((vector_size(panel_width * sizeof(double))));

inline void load_panel_row(panel_vector &value, const double *source) { std::memcpy(&value, source, sizeof value); }
inline void store_panel_row(double *target, const panel_vector &value) { std::memcpy(target, &value, sizeof value); }

// Waits for a flag set by another thread. Spins briefly, then yields, so a
// team larger than the free processors still makes progress.
void wait_until_set(const std::atomic<int> &flag) {
  for (int spin = 0; flag.load(std::memory_order_acquire) == 0; spin++)
    if (spin >= 256) std::this_thread::yield();
}

struct Columns {
  int m, n;
  double *q_columns;             // [n][m]: column k of Q, contiguous, for every thread
  std::atomic<int> *published;   // published[k] set once q_columns[k] is complete
};

// Column k (lane `lane` of a packed panel) is final: its length goes to
// R[k][k], its normalised values to Q, and the flag tells the other threads.
void normalise_column(const Columns &columns, int k, const double *panel, int lane, double *column,
                      double R[extent][extent], double Q[extent][extent]) {
  const int m = columns.m;
  for (int i = 0; i < m; i++) column[i] = panel[(long)i * panel_width + lane];
  double nrm = 0.0;
  for (int i = 0; i < m; i++) nrm = column[i] * column[i] + nrm;
  const double length = std::sqrt(nrm);
  double *__restrict q = columns.q_columns + (long)k * m;
  for (int i = 0; i < m; i++) q[i] = column[i] / length;
  columns.published[k].store(1, std::memory_order_release);
  R[k][k] = length;
  for (int i = 0; i < m; i++) Q[i][k] = q[i];
}

// Projects COUNT full panels (every column right of k) on column k of Q and
// updates them: R[k][j] = sum of q[i]*A[i][j] in ascending i, then
// A[i][j] = A[i][j] - q[i]*R[k][j].
template <int COUNT>
void project_full_panels(int m, int k, const double *q, double *const *panels, const int *first_columns,
                         double R[extent][extent]) {
  panel_vector sums[COUNT];
  for (int p = 0; p < COUNT; p++) sums[p] = panel_vector{};
  for (int i = 0; i < m; i++) {
    const double qi = q[i];
    for (int p = 0; p < COUNT; p++) {
      panel_vector a;
      load_panel_row(a, panels[p] + (long)i * panel_width);
      sums[p] = qi * a + sums[p];
    }
  }
  for (int p = 0; p < COUNT; p++) store_panel_row(&R[k][first_columns[p]], sums[p]);
  for (int i = 0; i < m; i++) {
    const double qi = q[i];
    for (int p = 0; p < COUNT; p++) {
      panel_vector a;
      load_panel_row(a, panels[p] + (long)i * panel_width);
      a = a - qi * sums[p];
      store_panel_row(panels[p] + (long)i * panel_width, a);
    }
  }
}

void project_full_panels(int count, int m, int k, const double *q, double *const *panels, const int *first_columns,
                         double R[extent][extent]) {
  switch (count) {
    case 4: project_full_panels<4>(m, k, q, panels, first_columns, R); break;
    case 3: project_full_panels<3>(m, k, q, panels, first_columns, R); break;
    case 2: project_full_panels<2>(m, k, q, panels, first_columns, R); break;
    default: project_full_panels<1>(m, k, q, panels, first_columns, R); break;
  }
}

// A panel of which only the columns from first_lane on are right of k (the
// panel holding column k, or the last panel, narrower than 8 columns).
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

// One thread's part: its panels, every step k in order.
void orthogonalise_panels(const Columns &columns, double A[extent][extent], double R[extent][extent],
                          double Q[extent][extent]) {
  const int m = columns.m, n = columns.n;
  const int team = omp_get_num_threads(), thread = omp_get_thread_num();
  const int panel_count = (n + panel_width - 1) / panel_width;
  const int own_count = thread < panel_count ? (panel_count - 1 - thread) / team + 1 : 0;
  if (own_count == 0) return;

  // Panel l of this thread is panel thread + l*team of the matrix.
  double *buffer = static_cast<double *>(
      sorvantel_alloc_data((unsigned long long)own_count * panel_width * std::max(m, 1) + std::max(m, 1), sizeof(double)));
  double *column = buffer + (long)own_count * panel_width * std::max(m, 1);
  std::unique_ptr<double *[]> panels(new double *[own_count]);
  std::unique_ptr<int[]> first_columns(new int[own_count]), widths(new int[own_count]);
  for (int l = 0; l < own_count; l++) {
    panels[l] = buffer + (long)l * panel_width * m;
    first_columns[l] = (thread + l * team) * panel_width;
    widths[l] = std::min(panel_width, n - first_columns[l]);
    for (int i = 0; i < m; i++)
      for (int c = 0; c < panel_width; c++)
        panels[l][(long)i * panel_width + c] = c < widths[l] ? A[i][first_columns[l] + c] : 0.0;
  }
  auto owner_panel = [&](int j) { return (j / panel_width - thread) / team; };  // for a column this thread owns
  auto owns = [&](int j) { return (j / panel_width) % team == thread; };

  if (owns(0)) normalise_column(columns, 0, panels[0], 0, column, R, Q);
  const int last_column = first_columns[own_count - 1] + widths[own_count - 1] - 1;
  std::unique_ptr<double *[]> group(new double *[own_count]);
  std::unique_ptr<int[]> group_columns(new int[own_count]);
  for (int k = 0; k < last_column; k++) {
    wait_until_set(columns.published[k]);
    const double *q = columns.q_columns + (long)k * m;
    int lookahead = -1;
    auto project_one = [&](int l) {
      int first_lane = std::max(0, k + 1 - first_columns[l]);
      if (first_lane == 0 && widths[l] == panel_width) {
        project_full_panels(1, m, k, q, &panels[l], &first_columns[l], R);
      } else {
        project_partial_panel(m, k, q, panels[l], first_columns[l], first_lane, widths[l], R);
      }
    };
    if (k + 1 < n && owns(k + 1)) {
      lookahead = owner_panel(k + 1);
      project_one(lookahead);
      normalise_column(columns, k + 1, panels[lookahead], (k + 1) % panel_width, column, R, Q);
    }
    int grouped = 0;
    for (int l = 0; l < own_count; l++) {
      if (l == lookahead || first_columns[l] + widths[l] - 1 <= k) continue;
      if (first_columns[l] <= k || widths[l] < panel_width) {
        project_one(l);
        continue;
      }
      group[grouped] = panels[l];
      group_columns[grouped] = first_columns[l];
      if (++grouped == panels_together) {
        project_full_panels(grouped, m, k, q, group.get(), group_columns.get(), R);
        grouped = 0;
      }
    }
    if (grouped > 0) project_full_panels(grouped, m, k, q, group.get(), group_columns.get(), R);
  }

  for (int l = 0; l < own_count; l++)
    for (int i = 0; i < m; i++)
      for (int c = 0; c < widths[l]; c++) A[i][first_columns[l] + c] = panels[l][(long)i * panel_width + c];
  std::free(buffer);
}

}  // namespace
#endif

static void kernel_orthobasis(int m, int n, double A[extent][extent], double R[extent][extent],
                              double Q[extent][extent]) {
#ifdef SORVANTEL_REFERENCE
  defining_loop_nest(m, n, A, R, Q);
#else
  if (n <= 0) return;
  Columns columns;
  columns.m = m;
  columns.n = n;
  columns.q_columns = static_cast<double *>(sorvantel_alloc_data((unsigned long long)n * std::max(m, 1), sizeof(double)));
  std::unique_ptr<std::atomic<int>[]> published(new std::atomic<int>[n]);
  for (int k = 0; k < n; k++) published[k].store(0, std::memory_order_relaxed);
  columns.published = published.get();
#pragma omp parallel
  orthogonalise_panels(columns, A, R, Q);
  std::free(columns.q_columns);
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

  init_array(m, n, *A, *R, *Q);

  sorvantel_timer_start();
  kernel_orthobasis(m, n, *A, *R, *Q);
  sorvantel_timer_stop();
  sorvantel_timer_print();

  if (sorvantel_dump_requested(argc, argv)) print_array(m, n, *A, *R, *Q);

  std::free(A);
  std::free(R);
  std::free(Q);
  return 0;
}
