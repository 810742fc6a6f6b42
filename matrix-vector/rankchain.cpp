// rankchain: a chain of four dependent steps on a 4000 by 4000 matrix A: the
// rank-2 update A = A + a1 b1^T + a2 b2^T, p = p + beta A^T q, p = p + d and
// r = r + alpha A p; only r is dumped.
#include <omp.h>

#include <cstdlib>

#include "matrix_vector_passes.h"
#include "sorvantel.h"

static constexpr int extent = 4000;

static void init_array(int n, double *alpha, double *beta, double A[extent][extent], double a1[extent],
                       double b1[extent], double a2[extent], double b2[extent], double r[extent], double p[extent],
                       double q[extent], double d[extent]) {
  *alpha = 43532.0;
  *beta = 12313.0;
  for (int i = 0; i < n; i++) {
    int k = (i + 1) / n;
    a1[i] = (double)i;
    a2[i] = (double)k / 2.0;
    b1[i] = (double)k / 4.0;
    b2[i] = (double)k / 6.0;
    q[i] = (double)k / 8.0;
    d[i] = (double)k / 9.0;
    p[i] = 0.0;
    r[i] = 0.0;
    for (int j = 0; j < n; j++) A[i][j] = ((double)j * (double)i) / (double)n;
  }
}

// The loop nest that defines the result, its four steps one after the other.
[[maybe_unused]] static void defining_loop_nest(int n, double alpha, double beta, double A[extent][extent],
                                                double a1[extent], double b1[extent], double a2[extent],
                                                double b2[extent], double r[extent], double p[extent],
                                                double q[extent], double d[extent]) {
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) A[i][j] = (A[i][j] + a1[i] * b1[j]) + a2[i] * b2[j];
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) p[i] = p[i] + (beta * A[j][i]) * q[j];
  for (int i = 0; i < n; i++) p[i] = p[i] + d[i];
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) r[i] = r[i] + (alpha * A[i][j]) * p[j];
}

#ifndef SORVANTEL_REFERENCE
namespace {

// Steps 1 and 2 for the columns [first_col, end_col) of A: for the rows j in
// ascending order, four at a time, each element A[j][c] is updated and then,
// in the same pass, (beta * A[j][c]) * q[j] is added into p[c]. The update
// of an element reads only that element and the four vectors, so dividing
// it by columns instead of rows leaves it unchanged; p[c] reads column c
// only after this thread has updated it, and receives its rows in ascending
// order, the lanes being columns.
void update_and_accumulate(int n, int first_col, int end_col, double beta, double A[extent][extent],
                           const double *a1, const double *b1, const double *a2, const double *b2, double *p,
                           const double *q) {
  double *__restrict sum = p;
  const double *__restrict row_side_1 = b1;
  const double *__restrict row_side_2 = b2;
  int j = 0;
  for (; j + 4 <= n; j += 4) {
    double *__restrict row0 = A[j];
    double *__restrict row1 = A[j + 1];
    double *__restrict row2 = A[j + 2];
    double *__restrict row3 = A[j + 3];
    const double s0 = a1[j], s1 = a1[j + 1], s2 = a1[j + 2], s3 = a1[j + 3];
    const double t0 = a2[j], t1 = a2[j + 1], t2 = a2[j + 2], t3 = a2[j + 3];
    const double q0 = q[j], q1 = q[j + 1], q2 = q[j + 2], q3 = q[j + 3];
#pragma omp simd
    for (int c = first_col; c < end_col; c++) {
      const double u = row_side_1[c], v = row_side_2[c];
      const double e0 = (row0[c] + s0 * u) + t0 * v;
      const double e1 = (row1[c] + s1 * u) + t1 * v;
      const double e2 = (row2[c] + s2 * u) + t2 * v;
      const double e3 = (row3[c] + s3 * u) + t3 * v;
      row0[c] = e0;
      row1[c] = e1;
      row2[c] = e2;
      row3[c] = e3;
      double value = sum[c];
      value = value + (beta * e0) * q0;
      value = value + (beta * e1) * q1;
      value = value + (beta * e2) * q2;
      value = value + (beta * e3) * q3;
      sum[c] = value;
    }
  }
  for (; j < n; j++) {
    double *__restrict row = A[j];
    const double s = a1[j], t = a2[j], weight = q[j];
#pragma omp simd
    for (int c = first_col; c < end_col; c++) {
      const double e = (row[c] + s * row_side_1[c]) + t * row_side_2[c];
      row[c] = e;
      sum[c] = sum[c] + (beta * e) * weight;
    }
  }
}

}  // namespace
#endif

static void kernel_rankchain(int n, double alpha, double beta, double A[extent][extent], double a1[extent],
                             double b1[extent], double a2[extent], double b2[extent], double r[extent],
                             double p[extent], double q[extent], double d[extent]) {
#ifdef SORVANTEL_REFERENCE
  defining_loop_nest(n, alpha, beta, A, a1, b1, a2, b2, r, p, q, d);
#else
  // Every loop is divided by the static schedule over i into the same blocks.
  // The rank-2 update shares its pass with the transposed product: a thread
  // updates the columns of A whose p it owns (its block of step 2) and adds
  // them into p as it goes, so A is read and written once for both steps.
  // The product of step 4 needs all of p, so it reads A again after the
  // barriers, taking a thread's rows 16 at a time with the lanes being rows.
#pragma omp parallel
  {
    int first, end;
    sorvantel_static_block(n, &first, &end);
    update_and_accumulate(n, first, end, beta, A, a1, b1, a2, b2, p, q);
#pragma omp barrier
    for (int i = first; i < end; i++) p[i] = p[i] + d[i];
#pragma omp barrier
    matrix_vector::row_products<true>(first, end, n, &A[0][0], extent, alpha, p, r);
  }
#endif
}

static void print_array(int n, double r[extent]) {
  sorvantel_dump_begin();
  for (int i = 0; i < n; i++) sorvantel_dump_double(r[i], i);
  sorvantel_dump_end();
}

int main(int argc, char **argv) {
  int n = extent;
  double alpha, beta;

  auto A = (double(*)[extent][extent])sorvantel_alloc_data(extent * extent, sizeof(double));
  auto a1 = (double(*)[extent])sorvantel_alloc_data(extent, sizeof(double));
  auto b1 = (double(*)[extent])sorvantel_alloc_data(extent, sizeof(double));
  auto a2 = (double(*)[extent])sorvantel_alloc_data(extent, sizeof(double));
  auto b2 = (double(*)[extent])sorvantel_alloc_data(extent, sizeof(double));
  auto r = (double(*)[extent])sorvantel_alloc_data(extent, sizeof(double));
  auto p = (double(*)[extent])sorvantel_alloc_data(extent, sizeof(double));
  auto q = (double(*)[extent])sorvantel_alloc_data(extent, sizeof(double));
  auto d = (double(*)[extent])sorvantel_alloc_data(extent, sizeof(double));

  init_array(n, &alpha, &beta, *A, *a1, *b1, *a2, *b2, *r, *p, *q, *d);

  sorvantel_timer_start();
  kernel_rankchain(n, alpha, beta, *A, *a1, *b1, *a2, *b2, *r, *p, *q, *d);
  sorvantel_timer_stop();
  sorvantel_timer_print();

  if (sorvantel_dump_requested(argc, argv)) print_array(n, *r);

  std::free(A);
  std::free(a1);
  std::free(b1);
  std::free(a2);
  std::free(b2);
  std::free(r);
  std::free(p);
  std::free(q);
  std::free(d);
  return 0;
}
