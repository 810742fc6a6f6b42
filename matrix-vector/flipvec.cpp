// flipvec: r1 = r1 + A w1 and r2 = r2 + A^T w2 for a 4000 by 4000 matrix A,
// the row products first, then the column products; both vectors start from
// their own initial values.
#include <omp.h>

#include <cstdlib>

#include "matrix_vector_passes.h"
#include "sorvantel.h"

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

static void kernel_flipvec(int n, double r1[extent], double r2[extent], double w1[extent], double w2[extent],
                           double A[extent][extent]) {
#ifdef SORVANTEL_REFERENCE
  defining_loop_nest(n, r1, r2, w1, w2, A);
#else
  // Both loops keep the static schedule over i. The row products take a
  // thread's rows 16 at a time, the lanes being rows (each r1[i] is one
  // chain in ascending j). For the column products, i is a column of A: a
  // thread's block of r2 is a block of columns, which it walks row by row
  // (j ascending), four rows at a time with the lanes being columns, so each
  // r2[i] still receives its terms in ascending j and A is read in runs of
  // whole cache lines rather than one element per row.
#pragma omp parallel
  {
    int first, end;
    sorvantel_static_block(n, &first, &end);
    matrix_vector::row_products<false>(first, end, n, &A[0][0], extent, 0.0, w1, r1);
#pragma omp barrier
    matrix_vector::accumulate_columns(0, n, first, end, &A[0][0], extent, w2, r2,
                                      [](double a, double weight) { return a * weight; });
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

  init_array(n, *r1, *r2, *w1, *w2, *A);

  sorvantel_timer_start();
  kernel_flipvec(n, *r1, *r2, *w1, *w2, *A);
  sorvantel_timer_stop();
  sorvantel_timer_print();

  if (sorvantel_dump_requested(argc, argv)) print_array(n, *r1, *r2);

  std::free(A);
  std::free(r1);
  std::free(r2);
  std::free(w1);
  std::free(w2);
  return 0;
}
