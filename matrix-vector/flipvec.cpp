// flipvec: r1 = r1 + A w1 and r2 = r2 + A^T w2 for a 4000 by 4000 matrix A,
// the row products first, then the column products; both vectors start from
// their own initial values.
#include <omp.h>

#include <cstdlib>

#include "matrix_vector_passes.h"
#include "sorvantel.h"
#include "sorvantel_scratch.h"

static constexpr int extent = 4000;

static void init_array(int n, double r1[extent], double r2[extent], double w1[extent], double w2[extent],
                       double A[extent][extent]) {
  for (int i = 0; i < n; i++) {
    r1[i] = (double)i / (double)n;
    r2[i] = ((double)i + 1.0) / (double)n;
    w1[i] = ((double)i + 3.0) / (double)n;
    w2[i] = ((double)i + 4.0) / (double)n;
    for (int j = 0; j < n; j++) A[i][j] = ((double)j * (double)i) / 4000.0;
  }
}

// The loop nest that defines the result: r1[i] receives A[i][j]*w1[j] and
// r2[i] receives A[j][i]*w2[j], each for j ascending from its initial value.
[[maybe_unused]] static void defining_loop_nest(int n, double r1[extent], double r2[extent], double w1[extent],
                                                double w2[extent], double A[extent][extent]) {
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) r1[i] = r1[i] + A[i][j] * w1[j];
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) r2[i] = r2[i] + A[j][i] * w2[j];
}

#ifndef SORVANTEL_REFERENCE
// The two loops never read what the other writes (r1 and r2 apart, A, w1 and
// w2 only read), so one sweep over A serves both, keeping each element's own
// order: the chained sweep of dualsweep (matrix_vector_passes.h). The
// columns are divided among the threads; each r2[i] (i a column of A) has
// one owner, who adds the rows into it in ascending j (the lanes being
// columns, four rows a step), and each r1[i] (a row) is continued over the
// column blocks one thread after the other, in column order, from its
// initial value. Every thread reads only its own columns of A, once from
// memory and again from its own cache. Measured on a 15-processor AMD Zen 5
// guest whose processors sit under separate L3s (a second loop over the
// columns that other threads had read came from memory again), medians at
// 15 bound threads: the two loops with a barrier between them 1.97 ms, the
// sweep 1.04 ms; on one thread 6.60 and 4.15 ms.
#endif


static void kernel_flipvec(int n, double r1[extent], double r2[extent], double w1[extent], double w2[extent],
                           double A[extent][extent], [[maybe_unused]] const TeamScratch &scratch) {
#ifdef SORVANTEL_REFERENCE
  defining_loop_nest(n, r1, r2, w1, w2, A);
#else
  const int capacity = omp_get_max_threads();
  ScratchArea team_area = scratch.team_area(matrix_vector::ChainProgress::bytes(capacity));
  matrix_vector::ChainProgress progress(capacity, team_area);
#pragma omp parallel
  {
    const int team = omp_get_num_threads(), thread = omp_get_thread_num();
    int first_col, end_col;
    matrix_vector::column_block(n, team, thread, &first_col, &end_col);
    const double *own_columns = &A[0][0] + first_col;
    matrix_vector::chained_sweep(
        progress, n, matrix_vector::chained_block_rows(n, team),
        [&](int first_row, int end_row) {
          matrix_vector::accumulate_columns(first_row, end_row, first_col, end_col, &A[0][0], extent, w2, r2,
                                            [](double a, double weight) { return a * weight; });
        },
        [&](int first_row, int end_row) {
          matrix_vector::row_products<false>(first_row, end_row, end_col - first_col, own_columns, extent, 0.0,
                                             w1 + first_col, r1);
        });
  }
#endif
}

static void print_array(int n, double r1[extent], double r2[extent]) {
  sorvantel_dump_begin();
  for (int i = 0; i < n; i++) {
    sorvantel_dump_double_in_group(r1[i]);
    sorvantel_dump_double_in_group(r2[i]);
    sorvantel_dump_line_break(i);
  }
  sorvantel_dump_end();
}

int main(int argc, char **argv) {
  int n = extent;

  auto A = (double(*)[extent][extent])sorvantel_alloc_data(extent * extent, sizeof(double));
  auto r1 = (double(*)[extent])sorvantel_alloc_data(extent, sizeof(double));
  auto r2 = (double(*)[extent])sorvantel_alloc_data(extent, sizeof(double));
  auto w1 = (double(*)[extent])sorvantel_alloc_data(extent, sizeof(double));
  auto w2 = (double(*)[extent])sorvantel_alloc_data(extent, sizeof(double));
  TeamScratch scratch = matrix_vector::chain_scratch();

  init_array(n, *r1, *r2, *w1, *w2, *A);

  sorvantel_timer_start();
  kernel_flipvec(n, *r1, *r2, *w1, *w2, *A, scratch);
  sorvantel_timer_stop();
  sorvantel_timer_print();

  if (sorvantel_dump_requested(argc, argv)) print_array(n, *r1, *r2);

  std::free(A);
  std::free(r1);
  std::free(r2);
  std::free(w1);
  std::free(w2);
  scratch.release();
  return 0;
}
