// factorsubst: the linear system A*x = b of order 1025 solved in one parallel
// region: A factored in place without pivoting into a unit lower factor
// (strictly below the diagonal) and an upper factor (on and above it), then
// forward substitution for y and back substitution for x.
#include <omp.h>

#include <cstdlib>

#include "sorvantel.h"
#include "sorvantel_scratch.h"

#ifndef SORVANTEL_REFERENCE
#include "blocked_elimination.h"
#include "forward_substitution.h"
#endif

static constexpr int extent = 1025;

static void init_array(int n, double A[extent][extent], double b[extent], double x[extent], double y[extent]) {
  for (int i = 0; i <= n; i++) {
    int q = (i + 1) / n;
    x[i] = (double)(i + 1);
    y[i] = (double)q / 2.0 + 1.0;
    b[i] = (double)q / 2.0 + 42.0;
    for (int j = 0; j <= n; j++) A[i][j] = ((double)(i + 1) * (double)(j + 1)) / (double)n;
  }
}

// The statements that define the result: pivot i finishes column i of the
// lower factor and then row i+1 of the upper factor; forward substitution
// for y; x[n], then back substitution for the rest of x. Every inner loop
// runs with its index ascending.
[[maybe_unused]] static void defining_loop_nest(int n, double A[extent][extent], double b[extent],
                                                double x[extent], double y[extent]) {
  double s;
  b[0] = 1.0;
  for (int i = 0; i < n; i++) {
    for (int j = i + 1; j <= n; j++) {
      s = A[j][i];
      for (int k = 0; k < i; k++) s = s - A[j][k] * A[k][i];
      A[j][i] = s / A[i][i];
    }
    for (int j = i + 1; j <= n; j++) {
      s = A[i + 1][j];
      for (int k = 0; k <= i; k++) s = s - A[i + 1][k] * A[k][j];
      A[i + 1][j] = s;
    }
  }
  y[0] = b[0];
  for (int i = 1; i <= n; i++) {
    s = b[i];
    for (int j = 0; j < i; j++) s = s - A[i][j] * y[j];
    y[i] = s;
  }
  x[n] = y[n] / A[n][n];
  for (int i = 0; i <= n - 1; i++) {
    int r = n - 1 - i;
    s = y[r];
    for (int j = n - i; j <= n; j++) s = s - A[r][j] * x[j];
    x[r] = s / A[r][r];
  }
}

// The kernel's scratch, made in main (sorvantel_scratch.h): each thread's
// buffers of the blocked elimination.
static TeamScratch factorsubst_scratch() {
#ifdef SORVANTEL_REFERENCE
  return TeamScratch(0, 0);
#else
  return TeamScratch(blocked_elimination::team_bytes(extent), blocked_elimination::thread_bytes());
#endif
}

static void kernel_factorsubst(int n, double A[extent][extent], double b[extent], double x[extent], double y[extent],
                               [[maybe_unused]] const TeamScratch &scratch) {
#ifdef SORVANTEL_REFERENCE
  defining_loop_nest(n, A, b, x, y);
#else
  // Factorisation: element (j, i) of the lower factor starts as A[j][i],
  // loses A[j][k]*A[k][i] for k < i ascending and is divided by the pivot
  // A[i][i]; element (r, j) of the upper factor loses A[r][k]*A[k][j] for
  // k < r ascending. That is the right-looking elimination that divides the
  // column below each pivot, blocked on the whole team (see
  // blocked_elimination.h). Forward substitution: y[i] takes its terms in
  // ascending j, blocked on the whole team (see forward_substitution.h);
  // y[0] = b[0] is its first row, with no terms. The single's barrier
  // publishes b[0], the elimination's last barrier the factors, and the
  // substitution returns on every thread only once all of y is final.
  //
  // Back substitution runs on one thread: x[r] starts its chain of
  // subtractions with A[r][r+1]*x[r+1], the value found last, so no two
  // rows' subtractions can overlap, and the chain of all of them is the
  // whole cost (0.8 ms of the kernel, measured on one thread). The products
  // of a row are off the chain and the processor overlaps them with it.
  ScratchArea team_area = scratch.team_area(blocked_elimination::team_bytes(extent));
  double *panels = team_area.take<double>(blocked_elimination::team_bytes(extent) / sizeof(double));
  TeamBarrier barrier;
  forward_substitution::Progress progress;
#pragma omp parallel
  {
#pragma omp single
    b[0] = 1.0;
    blocked_elimination::factor_in_place<blocked_elimination::Divided::column>(n + 1, extent, &A[0][0], panels, barrier, scratch);
    forward_substitution::substitute<forward_substitution::Diagonal::unit>(n + 1, extent, &A[0][0], b, y, progress);
#pragma omp single nowait
    {
      x[n] = y[n] / A[n][n];
      for (int r = n - 1; r >= 0; r--) {
        double s = y[r];
        for (int j = r + 1; j <= n; j++) s = s - A[r][j] * x[j];
        x[r] = s / A[r][r];
      }
    }
  }
#endif
}

static void print_array(int n, double x[extent]) {
  sorvantel_dump_begin();
  for (int i = 0; i <= n; i++) sorvantel_dump_double(x[i], i);
  sorvantel_dump_end();
}

int main(int argc, char **argv) {
  int n = 1024;

  auto A = (double(*)[extent][extent])sorvantel_alloc_data(extent * extent, sizeof(double));
  auto b = (double(*)[extent])sorvantel_alloc_data(extent, sizeof(double));
  auto x = (double(*)[extent])sorvantel_alloc_data(extent, sizeof(double));
  auto y = (double(*)[extent])sorvantel_alloc_data(extent, sizeof(double));
  TeamScratch scratch = factorsubst_scratch();

  init_array(n, *A, *b, *x, *y);

  sorvantel_timer_start();
  kernel_factorsubst(n, *A, *b, *x, *y, scratch);
  sorvantel_timer_stop();
  sorvantel_timer_print();

  if (sorvantel_dump_requested(argc, argv)) print_array(n, *x);

  std::free(A);
  std::free(b);
  std::free(x);
  std::free(y);
  scratch.release();
  return 0;
}
