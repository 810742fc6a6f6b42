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
// each thread owns the block of y that the static schedule of the zeroing
// loop gives it, and adds the rows into it in ascending order, so each
// y[j] keeps its order. t[i] needs the whole row i, so the row products of
// a block of rows are shared by the team first (each t[i] formed whole by
// one thread), and a thread adds the block into its columns once every
// t[i] of the block is final, reading the block again from cache: A crosses
// memory once.
//
// 16 rows per thread and block: one panel of the row products per thread
// (16 rows of 64 KiB, 1 MiB, stay in the 2 MiB L2 at one thread, where 32
// rows per thread made the kernel 1.1 times slower); a block of the full
// team (240 rows, 15 MiB) and the one ahead of it stay in L3.
namespace {
constexpr int rows_per_thread = 16;
}
#endif

// The kernel's scratch, made in main (sorvantel_scratch.h): the row blocks'
// counters.
static TeamScratch transpass_scratch([[maybe_unused]] int m) {
#ifdef SORVANTEL_REFERENCE
  return TeamScratch(0, 0);
#else
  return TeamScratch(matrix_vector::RowBlocks::bytes(m), 0);
#endif
}

static void kernel_transpass(int m, int n, double A[extent][extent], double x[extent], double y[extent],
                             double t[extent], [[maybe_unused]] const TeamScratch &scratch) {
#ifdef SORVANTEL_REFERENCE
  defining_loop_nest(m, n, A, x, y, t);
#else
  ScratchArea team_area = scratch.team_area(matrix_vector::RowBlocks::bytes(m));
  matrix_vector::RowBlocks blocks(m, rows_per_thread, omp_get_max_threads(), team_area);
#pragma omp parallel
  {
    int first_col, end_col;
    sorvantel_static_block(n, &first_col, &end_col);
    // Only this thread adds into its block of y, so its zeroing needs no
    // barrier before the accumulation.
    for (int j = first_col; j < end_col; j++) y[j] = 0.0;
    matrix_vector::pipelined_row_blocks(
        blocks,
        [&](int first_row, int end_row) {
          for (int i = first_row; i < end_row; i++) t[i] = 0.0;
          matrix_vector::row_products<false>(first_row, end_row, n, &A[0][0], extent, 0.0, x, t);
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
  TeamScratch scratch = transpass_scratch(m);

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
