// blendvec: y = alpha * (A x) + beta * (B x) for two 4000 by 4000 matrices:
// both row products of a row are formed, then combined at the end of the row.
#include <omp.h>

#include <cstdlib>

#include "matrix_vector_passes.h"
#include "sorvantel.h"

static constexpr int extent = 4000;

static void init_array(int n, double *alpha, double *beta, double A[extent][extent], double B[extent][extent],
                       double x[extent]) {
  *alpha = 43532.0;
  *beta = 12313.0;
  for (int i = 0; i < n; i++) {
    x[i] = (double)i / (double)n;
    for (int j = 0; j < n; j++) {
      A[i][j] = ((double)j * (double)i) / (double)n;
      B[i][j] = ((double)j * (double)i) / (double)n;
    }
  }
}

// The loop nest that defines the result: t[i] and y[i] are the sums of
// A[i][j]*x[j] and B[i][j]*x[j] in ascending j from 0.0, then
// y[i] = alpha*t[i] + beta*y[i].
[[maybe_unused]] static void defining_loop_nest(int n, double alpha, double beta, double A[extent][extent],
                                                double B[extent][extent], double t[extent], double x[extent],
                                                double y[extent]) {
  for (int i = 0; i < n; i++) {
    t[i] = 0.0;
    y[i] = 0.0;
    for (int j = 0; j < n; j++) {
      t[i] = t[i] + A[i][j] * x[j];
      y[i] = y[i] + B[i][j] * x[j];
    }
    y[i] = alpha * t[i] + beta * y[i];
  }
}

static void kernel_blendvec(int n, double alpha, double beta, double A[extent][extent], double B[extent][extent],
                            double t[extent], double x[extent], double y[extent]) {
#ifdef SORVANTEL_REFERENCE
  defining_loop_nest(n, alpha, beta, A, B, t, x, y);
#else
  // The row loop keeps the static schedule. Within a thread's rows, 16 rows
  // of A are taken together (the lanes being rows, each t[i] one chain in
  // ascending j), then the same 16 rows of B into y, then the rows are
  // combined: t[i] and y[i] never read each other before the combination,
  // so forming one after the other keeps both sums, and each matrix is read
  // once.
#pragma omp parallel
  {
    int first, end;
    sorvantel_static_block(n, &first, &end);
    for (int panel = first; panel < end; panel += 16) {
      int panel_end = panel + 16 < end ? panel + 16 : end;
      for (int i = panel; i < panel_end; i++) {
        t[i] = 0.0;
        y[i] = 0.0;
      }
      matrix_vector::row_products<false>(panel, panel_end, n, &A[0][0], extent, 0.0, x, t);
      matrix_vector::row_products<false>(panel, panel_end, n, &B[0][0], extent, 0.0, x, y);
      for (int i = panel; i < panel_end; i++) y[i] = alpha * t[i] + beta * y[i];
    }
  }
#endif
}

static void print_array(int n, double y[extent]) {
  sorvantel_dump_begin();
  for (int i = 0; i < n; i++) sorvantel_dump_double(y[i], i);
  sorvantel_dump_end();
}

int main(int argc, char **argv) {
  int n = extent;
  double alpha, beta;

  auto A = (double(*)[extent][extent])sorvantel_alloc_data(extent * extent, sizeof(double));
  auto B = (double(*)[extent][extent])sorvantel_alloc_data(extent * extent, sizeof(double));
  auto t = (double(*)[extent])sorvantel_alloc_data(extent, sizeof(double));
  auto x = (double(*)[extent])sorvantel_alloc_data(extent, sizeof(double));
  auto y = (double(*)[extent])sorvantel_alloc_data(extent, sizeof(double));

  init_array(n, &alpha, &beta, *A, *B, *x);

  sorvantel_timer_start();
  kernel_blendvec(n, alpha, beta, *A, *B, *t, *x, *y);
  sorvantel_timer_stop();
  sorvantel_timer_print();

  if (sorvantel_dump_requested(argc, argv)) print_array(n, *y);

  std::free(A);
  std::free(B);
  std::free(t);
  std::free(x);
  std::free(y);
  return 0;
}
