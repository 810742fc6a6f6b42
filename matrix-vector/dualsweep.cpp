// dualsweep: y1 = A^T u and y2 = A v for an m by n matrix A in one sweep over
// its rows: row i adds u[i] times itself into y1 and forms its product with v
// in y2[i]. The optimised build runs at 8000 by 8000, the unoptimised one at
// 4000 by 4000.
#include <omp.h>

#include <cstdlib>

#include "matrix_vector_passes.h"
#include "sorvantel.h"
#include "sorvantel_scratch.h"

#ifdef SORVANTEL_LARGER_SIZES
static constexpr int extent = 8000;
#else
static constexpr int extent = 4000;
#endif

static void init_array(int m, int n, double A[extent][extent], double u[extent], double v[extent]) {
  for (int j = 0; j < n; j++) v[j] = (double)j * 3.141592653589793;
  for (int i = 0; i < m; i++) {
    u[i] = (double)i * 3.141592653589793;
    for (int j = 0; j < n; j++) A[i][j] = ((double)(j + 1) * (double)i) / (double)m;
  }
}

// The loop nest that defines the result: every y1[j] receives A[i][j]*u[i]
// for i ascending from 0.0; y2[i] is the sum of A[i][j]*v[j] in ascending j.
[[maybe_unused]] static void defining_loop_nest(int m, int n, double A[extent][extent], double y1[extent],
                                                double y2[extent], double v[extent], double u[extent]) {
  for (int j = 0; j < n; j++) y1[j] = 0.0;
  for (int i = 0; i < m; i++) {
    y2[i] = 0.0;
    for (int j = 0; j < n; j++) {
      y1[j] = y1[j] + A[i][j] * u[i];
      y2[i] = y2[i] + A[i][j] * v[j];
    }
  }
}

#ifndef SORVANTEL_REFERENCE
// Every row adds into every y1[j], so that accumulation is divided by
// columns: each thread owns a block of columns and adds the rows into its
// block of y1 in ascending order. y2[i] needs the whole row i: it is summed
// over the column blocks one thread after the other, in column order (the
// chained sweep), each thread continuing the sums of a block of rows over
// its own columns just after adding the same rows into y1, so that the
// second pass reads them from its cache. A thread reads only its own
// columns of A, and A crosses memory once. The two sums never read each
// other, so running them apart keeps both.
#endif


static void kernel_dualsweep(int m, int n, double A[extent][extent], double y1[extent], double y2[extent],
                             double v[extent], double u[extent], [[maybe_unused]] const TeamScratch &scratch) {
#ifdef SORVANTEL_REFERENCE
  defining_loop_nest(m, n, A, y1, y2, v, u);
#else
  const int capacity = omp_get_max_threads();
  ScratchArea team_area = scratch.team_area(matrix_vector::ChainProgress::bytes(capacity));
  matrix_vector::ChainProgress progress(capacity, team_area);
#pragma omp parallel
  {
    const int team = omp_get_num_threads(), thread = omp_get_thread_num();
    int first_col, end_col;
    matrix_vector::column_block(n, team, thread, &first_col, &end_col);
    // Only this thread adds into its block of y1, so its zeroing needs no
    // barrier before the accumulation.
    for (int j = first_col; j < end_col; j++) y1[j] = 0.0;
    const double *own_columns = &A[0][0] + first_col;
    matrix_vector::chained_sweep(
        progress, m, matrix_vector::chained_block_rows(n, team),
        [&](int first_row, int end_row) {
          matrix_vector::accumulate_columns(first_row, end_row, first_col, end_col, &A[0][0], extent, u, y1,
                                            [](double a, double coefficient) { return a * coefficient; });
        },
        [&](int first_row, int end_row) {
          if (thread == 0)
            for (int i = first_row; i < end_row; i++) y2[i] = 0.0;
          matrix_vector::row_products<false>(first_row, end_row, end_col - first_col, own_columns, extent, 0.0,
                                             v + first_col, y2);
        });
  }
#endif
}

static void print_array(int m, int n, double y1[extent], double y2[extent]) {
  sorvantel_dump_begin();
  for (int j = 0; j < n; j++) sorvantel_dump_double(y1[j], j);
  for (int i = 0; i < m; i++) sorvantel_dump_double(y2[i], i);
  sorvantel_dump_closing_newline();
  sorvantel_dump_end();
}

int main(int argc, char **argv) {
  int m = extent;
  int n = extent;

  auto A = (double(*)[extent][extent])sorvantel_alloc_data(extent * extent, sizeof(double));
  auto y1 = (double(*)[extent])sorvantel_alloc_data(extent, sizeof(double));
  auto y2 = (double(*)[extent])sorvantel_alloc_data(extent, sizeof(double));
  auto v = (double(*)[extent])sorvantel_alloc_data(extent, sizeof(double));
  auto u = (double(*)[extent])sorvantel_alloc_data(extent, sizeof(double));
  TeamScratch scratch = matrix_vector::chain_scratch();

  init_array(m, n, *A, *u, *v);

  sorvantel_timer_start();
  kernel_dualsweep(m, n, *A, *y1, *y2, *v, *u, scratch);
  sorvantel_timer_stop();
  sorvantel_timer_print();

  if (sorvantel_dump_requested(argc, argv)) print_array(m, n, *y1, *y2);

  std::free(A);
  std::free(y1);
  std::free(y2);
  std::free(v);
  std::free(u);
  scratch.release();
  return 0;
}
