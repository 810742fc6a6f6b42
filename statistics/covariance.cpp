// covariance: the covariance matrix C (m by m) of the columns of a data
// matrix X of n observations by m variables: column averages, centring, and
// the inner products of the centred columns, on 1000 by 1000 doubles.
#include <omp.h>

#include <algorithm>
#include <cstdlib>

#include "product_engine.h"
#include "sorvantel.h"
#include "sorvantel_scratch.h"

static constexpr int extent = 1000;

static void init_array(int m, int n, double *divisor, double X[extent][extent]) {
  (void)m;
  (void)n;
  *divisor = 1.2;
  for (int i = 0; i < extent; i++)
    for (int j = 0; j < extent; j++) X[i][j] = ((double)j * (double)i) / 1000.0;
}

// The loop nest that defines the result, run in order.
[[maybe_unused]] static void defining_loop_nest(int m, int n, double divisor, double X[extent][extent],
                                                double C[extent][extent], double mean[extent]) {
  for (int j = 0; j < m; j++) {
    mean[j] = 0.0;
    for (int i = 0; i < n; i++) mean[j] = mean[j] + X[i][j];
    mean[j] = mean[j] / divisor;
  }
  for (int i = 0; i < n; i++)
    for (int j = 0; j < m; j++) X[i][j] = X[i][j] - mean[j];
  for (int j1 = 0; j1 < m; j1++)
    for (int j2 = j1; j2 < m; j2++) {
      C[j1][j2] = 0.0;
      for (int i = 0; i < n; i++) C[j1][j2] = C[j1][j2] + X[i][j1] * X[i][j2];
      C[j2][j1] = C[j1][j2];
    }
}

// The kernel's scratch, made in main (sorvantel_scratch.h): the panels of
// the right factor X for the team, a product engine workspace for each
// thread; none in the in-order reference build, which packs nothing.
static TeamScratch covariance_scratch([[maybe_unused]] int m, [[maybe_unused]] int n) {
#ifdef SORVANTEL_REFERENCE
  return TeamScratch(0, 0);
#else
  return TeamScratch(product_engine::SharedRightPanels::bytes(m, n), product_engine::Workspace::bytes);
#endif
}

// The three worksharing loops of the region, each under the static schedule
// over its full range and each followed by a barrier, exactly as the loop
// nest's phases divide; only the body of each thread's block is reorganised:
// - averages: the thread's columns j are summed together, row by row, so the
//   inner loop runs along a row of X (one SIMD lane per column j, each sum
//   still in ascending i);
// - covariance: the thread's rows j1 of C are one product of the product
//   engine, rows j1 of X^T X (the left factor X read along its columns),
//   each element a sum from 0.0 in ascending i. X, the right factor of every
//   thread, is packed once by the team; a thread alone lets the engine
//   pack it block by block, each block still in its cache (packed whole
//   ahead, one thread of covariance ran 1.05x the time of the former tile of
//   its own; block by block, within 2 % of it). The product
//   stores the upper triangle, j2 from j1 on, each element also at its
//   mirror C[j2][j1] as the loop nest does, and writes nothing left of a
//   row's j1 (another thread's mirror images).
// The static schedule over j1 gives thread 0 the longest rows of C; that load
// imbalance is part of what the program measures and is kept.
static void kernel_covariance(int m, int n, double divisor, double X[extent][extent], double C[extent][extent],
                              double mean[extent], [[maybe_unused]] const TeamScratch &scratch) {
#ifdef SORVANTEL_REFERENCE
  defining_loop_nest(m, n, divisor, X, C, mean);
#else
  ScratchArea team_area = scratch.team_area(product_engine::SharedRightPanels::bytes(m, n));
  product_engine::SharedRightPanels shared_x(m, n, team_area);
#pragma omp parallel
  {
    int first, end;
    sorvantel_static_block(m, &first, &end);
    double *__restrict sums = mean;
    for (int j = first; j < end; j++) sums[j] = 0.0;
    for (int i = 0; i < n; i++) {
      const double *__restrict row = X[i];
#pragma omp simd
      for (int j = first; j < end; j++) sums[j] = sums[j] + row[j];
    }
    for (int j = first; j < end; j++) sums[j] = sums[j] / divisor;
#pragma omp barrier

    sorvantel_static_block(n, &first, &end);
    for (int i = first; i < end; i++) {
      double *__restrict row = X[i];
      const double *__restrict averages = mean;
#pragma omp simd
      for (int j = 0; j < m; j++) row[j] = row[j] - averages[j];
    }
#pragma omp barrier

    sorvantel_static_block(m, &first, &end);
    product_engine::team_column_products(first, end, m, n, &X[0][0], &C[0][0], extent, 0, shared_x, scratch);
  }
#endif
}

static void print_array(int m, double C[extent][extent]) {
  sorvantel_dump_begin();
  for (int i = 0; i < m; i++)
    for (int j = 0; j < m; j++) sorvantel_dump_double(C[i][j], i * m + j);
  sorvantel_dump_closing_newline();
  sorvantel_dump_end();
}

int main(int argc, char **argv) {
  int m = 1000;
  int n = 1000;
  double divisor;

  auto X = (double(*)[extent][extent])sorvantel_alloc_data(extent * extent, sizeof(double));
  auto C = (double(*)[extent][extent])sorvantel_alloc_data(extent * extent, sizeof(double));
  auto mean = (double(*)[extent])sorvantel_alloc_data(extent, sizeof(double));
  TeamScratch scratch = covariance_scratch(m, n);

  init_array(m, n, &divisor, *X);

  sorvantel_timer_start();
  kernel_covariance(m, n, divisor, *X, *C, *mean, scratch);
  sorvantel_timer_stop();
  sorvantel_timer_print();

  if (sorvantel_dump_requested(argc, argv)) print_array(m, *C);

  std::free(X);
  std::free(C);
  std::free(mean);
  scratch.release();
  return 0;
}
