// wavegrid: 50 leap-frog steps of a two-dimensional field on a 1000 by 1000
// grid: row 0 of E2 takes the step's source value, E2 and E1 are updated from
// the differences of H along the columns and along the rows, then H from the
// differences of the new E1 and E2.
#include <omp.h>

#include <cstdlib>

#include "sorvantel.h"
#include "time_tiling.h"

static constexpr int row_extent = 1000;
static constexpr int col_extent = 1000;
static constexpr int step_extent = 50;

typedef double Grid[row_extent][col_extent];

static void init_array(int steps, int rows, int cols, Grid E1, Grid E2, Grid H, double pulse[step_extent]) {
  for (int i = 0; i < steps; i++) pulse[i] = (double)i;
  for (int i = 0; i < rows; i++)
    for (int j = 0; j < cols; j++) {
      E1[i][j] = ((double)(j + 1) * (double)i) / (double)rows;
      E2[i][j] = ((double)(j + 2) * (double)i) / (double)cols;
      H[i][j] = ((double)(j + 3) * (double)i) / (double)rows;
    }
}

// The loop nest that defines the result.
[[maybe_unused]] static void defining_loop_nest(int steps, int rows, int cols, Grid E1, Grid E2, Grid H,
                                                double pulse[step_extent]) {
  for (int t = 0; t < steps; t++) {
    for (int j = 0; j < cols; j++) E2[0][j] = pulse[t];
    for (int i = 1; i < rows; i++)
      for (int j = 0; j < cols; j++) E2[i][j] = E2[i][j] - 0.5 * (H[i][j] - H[i - 1][j]);
    for (int i = 0; i < rows; i++)
      for (int j = 1; j < cols; j++) E1[i][j] = E1[i][j] - 0.5 * (H[i][j] - H[i][j - 1]);
    for (int i = 0; i < rows - 1; i++)
      for (int j = 0; j < cols - 1; j++)
        H[i][j] = H[i][j] - 0.7 * (((E1[i][j + 1] - E1[i][j]) + E2[i + 1][j]) - E2[i][j]);
  }
}

#ifndef SORVANTEL_REFERENCE
// Each step is two sweeps over rows. The first updates row i of E2 (or sets
// row 0 to the source value) and of E1: it reads rows i-1 and i of H as the
// previous step left them, and overwrites E1[i] and E2[i], which the previous
// step's H update of rows i-1 and i read; so it depends on rows x-1 .. x of
// the second sweep. The second updates row i of H (rows 0 .. rows-2): it
// reads the new rows i of E1 and i, i+1 of E2, and overwrites H[i], which
// this step's E updates of rows i and i+1 read; so it depends on rows
// x .. x+1 of the first sweep. The time tiling keeps every value read the one
// the loop nest reads (see time_tiling.h).
namespace {

void update_e_rows(int step, int cols, int first_row, int end_row, Grid E1, Grid E2, Grid H,
                   const double pulse[step_extent]) {
  for (int i = first_row; i < end_row; i++) {
    double *__restrict e2 = E2[i];
    if (i == 0) {
      const double source = pulse[step];
      for (int j = 0; j < cols; j++) e2[j] = source;
    } else {
      const double *__restrict h = H[i];
      const double *__restrict h_above = H[i - 1];
#pragma omp simd
      for (int j = 0; j < cols; j++) e2[j] = e2[j] - 0.5 * (h[j] - h_above[j]);
    }
    double *__restrict e1 = E1[i];
    const double *__restrict h = H[i];
#pragma omp simd
    for (int j = 1; j < cols; j++) e1[j] = e1[j] - 0.5 * (h[j] - h[j - 1]);
  }
}

void update_h_rows(int cols, int first_row, int end_row, Grid E1, Grid E2, Grid H) {
  for (int i = first_row; i < end_row; i++) {
    double *__restrict h = H[i];
    const double *__restrict e1 = E1[i];
    const double *__restrict e2 = E2[i];
    const double *__restrict e2_below = E2[i + 1];
#pragma omp simd
    for (int j = 0; j < cols - 1; j++) h[j] = h[j] - 0.7 * (((e1[j + 1] - e1[j]) + e2_below[j]) - e2[j]);
  }
}

// A wavefront position touches about one row of each grid per step of a
// block; 1 MiB of them stay in the L2 cache (2 MiB per core here): 24 KB
// per row triple, blocks of up to 39 steps (two blocks of 25). Against the
// plain loop nest with each loop divided among the team (a barrier after
// each) this schedule measured 0.038 s against 0.113 s on one thread and
// 0.005 s against 0.014 s at 8 threads (bound; best of 7): the grids (24 MB)
// fit the team's L2 caches, so the plain nest gains less from the team.
constexpr long cache_bytes = 1L << 20;

}  // namespace
#endif

static void kernel_wavegrid(int steps, int rows, int cols, Grid E1, Grid E2, Grid H, double pulse[step_extent]) {
#ifdef SORVANTEL_REFERENCE
  defining_loop_nest(steps, rows, cols, E1, E2, H, pulse);
#else
  const time_tiling::Sweep sweeps[2] = {{0, rows, 1, 0}, {0, rows - 1, 0, 1}};
  const int block_steps = time_tiling::steps_within_cache(sweeps, 3L * cols * (long)sizeof(double), cache_bytes);
  time_tiling::Progress progress;
#pragma omp parallel
  time_tiling::run(progress, steps, sweeps, 1, block_steps, [&](int step, int sweep, int first_row, int end_row) {
    if (sweep == 0)
      update_e_rows(step, cols, first_row, end_row, E1, E2, H, pulse);
    else
      update_h_rows(cols, first_row, end_row, E1, E2, H);
  });
#endif
}

static void print_array(int rows, int cols, Grid E1, Grid E2, Grid H) {
  sorvantel_dump_begin();
  for (int i = 0; i < rows; i++)
    for (int j = 0; j < cols; j++) {
      sorvantel_dump_double_in_group(E1[i][j]);
      sorvantel_dump_double_in_group(E2[i][j]);
      sorvantel_dump_double_in_group(H[i][j]);
      sorvantel_dump_line_break(i * rows + j);
    }
  sorvantel_dump_closing_newline();
  sorvantel_dump_end();
}

int main(int argc, char **argv) {
  int steps = step_extent;
  int rows = row_extent;
  int cols = col_extent;

  auto E1 = (Grid *)sorvantel_alloc_data(row_extent * col_extent, sizeof(double));
  auto E2 = (Grid *)sorvantel_alloc_data(row_extent * col_extent, sizeof(double));
  auto H = (Grid *)sorvantel_alloc_data(row_extent * col_extent, sizeof(double));
  auto pulse = (double(*)[step_extent])sorvantel_alloc_data(step_extent, sizeof(double));

  init_array(steps, rows, cols, *E1, *E2, *H, *pulse);

  sorvantel_timer_start();
  kernel_wavegrid(steps, rows, cols, *E1, *E2, *H, *pulse);
  sorvantel_timer_stop();
  sorvantel_timer_print();

  if (sorvantel_dump_requested(argc, argv)) print_array(rows, cols, *E1, *E2, *H);

  std::free(E1);
  std::free(E2);
  std::free(H);
  std::free(pulse);
  return 0;
}
