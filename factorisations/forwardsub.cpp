// forwardsub: the lower triangular system A*x = b of order 4000 solved by
// forward substitution, the diagonal not assumed to be one.
#include <omp.h>

#include <cstdlib>

#include "sorvantel.h"

#ifndef SORVANTEL_REFERENCE
#include "forward_substitution.h"
#endif

static constexpr int extent = 4000;

static void init_array(int n, double A[extent][extent], double x[extent], double b[extent]) {
  for (int i = 0; i < n; i++) {
    x[i] = (double)i / (double)n;
    b[i] = x[i];
    for (int j = 0; j < n; j++) A[i][j] = ((double)i * (double)j) / (double)n;
  }
}

// The loop nest that defines the result: row by row, the right-hand side less
// the products with the solution elements already found, j ascending, divided
// by the diagonal.
[[maybe_unused]] static void defining_loop_nest(int n, double A[extent][extent], double x[extent],
                                                double b[extent]) {
  for (int i = 0; i < n; i++) {
    x[i] = b[i];
    for (int j = 0; j < i; j++) x[i] = x[i] - A[i][j] * x[j];
    x[i] = x[i] / A[i][i];
  }
}

static void kernel_forwardsub(int n, double A[extent][extent], double x[extent], double b[extent]) {
#ifdef SORVANTEL_REFERENCE
  defining_loop_nest(n, A, x, b);
#else
  // Each x[i] takes its terms in ascending j and its division last: blocks of
  // rows are solved in order, each on one thread, and the team subtracts each
  // solved block from all later rows (see forward_substitution.h).
  forward_substitution::Progress progress;
#pragma omp parallel
  forward_substitution::substitute<forward_substitution::Diagonal::divides>(n, extent, &A[0][0], b, x, progress);
#endif
}

static void print_array(int n, double x[extent]) {
  sorvantel_dump_begin();
  for (int i = 0; i < n; i++) sorvantel_dump_double(x[i], i);
  sorvantel_dump_end();
}

int main(int argc, char **argv) {
  int n = 4000;

  auto A = (double(*)[extent][extent])sorvantel_alloc_data(extent * extent, sizeof(double));
  auto x = (double(*)[extent])sorvantel_alloc_data(extent, sizeof(double));
  auto b = (double(*)[extent])sorvantel_alloc_data(extent, sizeof(double));

  init_array(n, *A, *x, *b);

  sorvantel_timer_start();
  kernel_forwardsub(n, *A, *x, *b);
  sorvantel_timer_stop();
  sorvantel_timer_print();

  if (sorvantel_dump_requested(argc, argv)) print_array(n, *x);

  std::free(A);
  std::free(x);
  std::free(b);
  return 0;
}
