// transpass: y = A^T (A x) for an m by n matrix A, row by row: t[i] is row i
// of A times x, and t[i] times row i is added into y. The optimised build
// runs at 8000 by 8000, the unoptimised one at 4000 by 4000.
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

static void init_array(int m, int n, double A[extent][extent], double x[extent]) {
  for (int j = 0; j < n; j++) x[j] = (double)j * 3.141592653589793;
  for (int i = 0; i < m; i++)
    for (int j = 0; j < n; j++) A[i][j] = ((double)(j + 1) * (double)i) / (double)m;
}

// The loop nest that defines the result: t[i] is the sum of A[i][j]*x[j] in
// ascending j, and every y[j] receives t[i]*A[i][j] for i ascending.
[[maybe_unused]] static void defining_loop_nest(int m, int n, double A[extent][extent], double x[extent],
                                                double y[extent], double t[extent]) {
  for (int j = 0; j < n; j++) y[j] = 0.0;
  for (int i = 0; i < m; i++) {
    t[i] = 0.0;
    for (int j = 0; j < n; j++) t[i] = t[i] + A[i][j] * x[j];
    for (int j = 0; j < n; j++) y[j] = y[j] + t[i] * A[i][j];
  }
}

#ifndef SORVANTEL_REFERENCE
// Every row adds into every y[j], so the accumulation is divided by columns:
// each thread owns a block of columns of A and of y and adds the rows into
// its block of y in ascending order, so each y[j] keeps its order. t[i]
// needs the whole row i: it is summed over the column blocks one thread
// after the other, in column order (the chained sweep), and a thread adds a
// block of rows into its columns once the last thread has passed the block,
// rereading its own part of the block from its cache. Each thread reads
// only its own columns of A, and A crosses memory once.
//
// The rows could instead be shared out in whole rows, each t[i] formed by
// one thread and each block of rows added into every thread's columns
// after (a thread slowed by other work then holds back only its own
// columns); but there every thread rereads rows that the others have read.
// Measured on a 15-processor AMD Zen 5 guest whose processors sit under
// separate L3s, where such a reread comes from memory again (medians in the
// same rounds, 15 bound threads): the shared rows 4.52 ms, the chain 3.74
// ms; one thread 23.1 and 22.6 ms. With one core kept busy by another
// process the chain loses (9.57 ms against 8.03): every block waits for
// the slowed thread.
#endif


static void kernel_transpass(int m, int n, double A[extent][extent], double x[extent], double y[extent],
                             double t[extent], [[maybe_unused]] const TeamScratch &scratch) {
#ifdef SORVANTEL_REFERENCE
  defining_loop_nest(m, n, A, x, y, t);
#else
  const int capacity = omp_get_max_threads();
  ScratchArea team_area = scratch.team_area(matrix_vector::ChainProgress::bytes(capacity));
  matrix_vector::ChainProgress progress(capacity, team_area);
#pragma omp parallel
  {
    const int team = omp_get_num_threads(), thread = omp_get_thread_num();
    int first_col, end_col;
    matrix_vector::column_block(n, team, thread, &first_col, &end_col);
    // Only this thread adds into its block of y, so its zeroing needs no
    // barrier before the accumulation.
    for (int j = first_col; j < end_col; j++) y[j] = 0.0;
    const double *own_columns = &A[0][0] + first_col;
    matrix_vector::chained_sweep_then_finish(
        progress, m, matrix_vector::chained_block_rows(n, team),
        [&](int first_row, int end_row) {
          if (thread == 0)
            for (int i = first_row; i < end_row; i++) t[i] = 0.0;
          matrix_vector::row_products<false>(first_row, end_row, end_col - first_col, own_columns, extent, 0.0,
                                             x + first_col, t);
        },
        [&](int first_row, int end_row) {
          matrix_vector::accumulate_columns(first_row, end_row, first_col, end_col, &A[0][0], extent, t, y,
                                            [](double a, double row_product) { return row_product * a; });
        });
  }
#endif
}

static void print_array(int length, double y[extent]) {
  sorvantel_dump_begin();
  for (int i = 0; i < length; i++) sorvantel_dump_double(y[i], i);
  sorvantel_dump_closing_newline();
  sorvantel_dump_end();
}

int main(int argc, char **argv) {
  int m = extent;
  int n = extent;

  auto A = (double(*)[extent][extent])sorvantel_alloc_data(extent * extent, sizeof(double));
  auto x = (double(*)[extent])sorvantel_alloc_data(extent, sizeof(double));
  auto y = (double(*)[extent])sorvantel_alloc_data(extent, sizeof(double));
  auto t = (double(*)[extent])sorvantel_alloc_data(extent, sizeof(double));
  TeamScratch scratch = matrix_vector::chain_scratch();

  init_array(m, n, *A, *x);

  sorvantel_timer_start();
  kernel_transpass(m, n, *A, *x, *y, *t, scratch);
  sorvantel_timer_stop();
  sorvantel_timer_print();

  if (sorvantel_dump_requested(argc, argv)) print_array(m, *y);

  std::free(A);
  std::free(x);
  std::free(y);
  std::free(t);
  scratch.release();
  return 0;
}
