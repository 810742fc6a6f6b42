// twofactor: in-place factorisation without pivoting of a 1024 by 1024 matrix
// into a lower factor (on and below the diagonal) and a unit upper factor
// (strictly above it), pivot by pivot.
#include <omp.h>

#include <cstdlib>

#include "sorvantel.h"
#include "sorvantel_scratch.h"

#ifndef SORVANTEL_REFERENCE
#include "blocked_elimination.h"
#endif

static constexpr int extent = 1024;

static void init_array(int n, double A[extent][extent]) {
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) A[i][j] = ((double)(i + 1) * (double)(j + 1)) / (double)n;
}

// The loop nest that defines the result: at pivot k the row right of the
// diagonal is divided by the pivot, then the trailing block loses the
// products of the pivot column and the divided pivot row.
[[maybe_unused]] static void defining_loop_nest(int n, double A[extent][extent]) {
  for (int k = 0; k < n; k++) {
    for (int j = k + 1; j < n; j++) A[k][j] = A[k][j] / A[k][k];
    for (int i = k + 1; i < n; i++)
      for (int j = k + 1; j < n; j++) A[i][j] = A[i][j] - A[i][k] * A[k][j];
  }
}

// The kernel's scratch, made in main (sorvantel_scratch.h): each thread's
// buffers of the blocked elimination.
static TeamScratch twofactor_scratch() {
#ifdef SORVANTEL_REFERENCE
  return TeamScratch(0, 0);
#else
  return TeamScratch(blocked_elimination::team_bytes(extent), blocked_elimination::thread_bytes());
#endif
}

static void kernel_twofactor(int n, double A[extent][extent], [[maybe_unused]] const TeamScratch &scratch) {
#ifdef SORVANTEL_REFERENCE
  defining_loop_nest(n, A);
#else
  // Every element receives its updates in ascending pivot order and the
  // elements right of the diagonal their division last, block by block of
  // pivots (see blocked_elimination.h): the diagonal block on one thread,
  // then the panels and the trailing product on the whole team.
  ScratchArea team_area = scratch.team_area(blocked_elimination::team_bytes(extent));
  double *panels = team_area.take<double>(blocked_elimination::team_bytes(extent) / sizeof(double));
  TeamBarrier barrier;
#pragma omp parallel
  blocked_elimination::factor_in_place<blocked_elimination::Divided::row>(n, extent, &A[0][0], panels, barrier, scratch);
#endif
}

static void print_array(int n, double A[extent][extent]) {
  sorvantel_dump_begin();
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) sorvantel_dump_double(A[i][j], i * n + j);
  sorvantel_dump_closing_newline();
  sorvantel_dump_end();
}

int main(int argc, char **argv) {
  int n = 1024;

  auto A = (double(*)[extent][extent])sorvantel_alloc_data(extent * extent, sizeof(double));
  TeamScratch scratch = twofactor_scratch();

  init_array(n, *A);

  sorvantel_timer_start();
  kernel_twofactor(n, *A, scratch);
  sorvantel_timer_stop();
  sorvantel_timer_print();

  if (sorvantel_dump_requested(argc, argv)) print_array(n, *A);

  std::free(A);
  scratch.release();
  return 0;
}
