// stairprod: an in-place product with the strictly lower triangle of a square
// matrix on 1024 by 1024 doubles: for every row i from 1 on, each B[i][j]
// receives the sum over k < i of alpha*A[i][k]*B[j][k], B updated in place,
// so later rows read rows that earlier rows already updated.
#include <omp.h>

#include <algorithm>
#include <cstdlib>

#include "product_engine.h"
#include "sorvantel.h"
#include "sorvantel_team_barrier.h"

static constexpr int extent = 1024;

static void init_array(int n, double *alpha, double A[extent][extent], double B[extent][extent]) {
  *alpha = 32412.0;
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) {
      A[i][j] = ((double)i * (double)j) / (double)n;
      B[i][j] = ((double)i * (double)j) / (double)n;
    }
}

// The loop nest that defines the result.
[[maybe_unused]] static void defining_loop_nest(int n, double alpha, double A[extent][extent],
                                                double B[extent][extent]) {
  for (int i = 1; i < n; i++)
    for (int j = 0; j < n; j++)
      for (int k = 0; k < i; k++) B[i][j] = (alpha * A[i][k]) * B[j][k] + B[i][j];
}

#ifndef SORVANTEL_REFERENCE
// The fast kernel. In the loop nest, B[i][j] receives (alpha*A[i][k])*B[j][k]
// for k = 0 .. i-1 ascending, where B[j][k] is
//   - for j > i: the initial value (row j is updated later), and k < i < j
//     puts it in the strictly lower triangle;
//   - for j < i: row j's final value (row j is complete);
//   - for j = i: row i's own final value in column k < i.
// So the upper elements (j > i) depend only on initial lower elements: the
// team computes all of them first (phase 1, rows divided by cost), writing
// only the upper triangle while reading only the lower one. The lower
// elements (j <= i) then go by blocks of block_rows rows in order (phase 2);
// when block I = [i0, i1) starts, every row above it is final:
//   a. the team computes every element of I left of the block (j < i0): all
//      its operands are final rows, so each sum runs whole, k < i ascending;
//   b. the team adds the terms k < i0 to the lower elements of the diagonal
//      block (rows j of I are final in the columns k < i0 after step a);
//   c. one thread adds the terms k = i0 .. i-1 to those elements, row by row
//      and column by column, the order in which the loop nest finishes them.
// Barriers separate the phases and steps (a barrier that lets its waiting
// threads sleep soon: there are three per block). Every element receives its terms
// in ascending k, accumulated into the element itself.
namespace {

// Rows of a phase 2 block: the work of step c (one thread) grows with its
// cube, the number of barriers (three per block) with 1/block_rows.
constexpr int block_rows = 64;
// Rows per phase 1 product: its diagonal square is computed whole into
// scratch (twice the work of its upper half) and copied back.
constexpr int phase1_rows = 96;

// The first row of thread t's phase 1 range: cut at equal shares of the
// rows' cost (row i: i terms for each of its n-1-i upper elements), at
// multiples of 8 rows.
int phase1_begin(int t, int team, int n) {
  if (t <= 0) return 0;
  if (t >= team) return n;
  double total = 0.0;
  for (int i = 0; i < n; i++) total += (double)i * (double)(n - i);
  const double share = total * t / team;
  double running = 0.0;
  int i = 0;
  while (i < n && running + (double)i * (double)(n - i) <= share) {
    running += (double)i * (double)(n - i);
    i++;
  }
  return std::min(n, (i + 4) / 8 * 8);
}

using namespace product_engine;

// B[i][j] += sum over k < depth + (i - first_row) of (alpha*A[i][k])*B[j][k],
// for rows [first_row, first_row + rows) and columns [first_col, first_col + cols)
// of B, with the products kept in C (row stride c_stride).
void triangular_product(int first_row, int rows, int first_col, int cols, int depth, bool growing, double alpha,
                        double *C, long c_stride, double A[extent][extent], double B[extent][extent],
                        Workspace &workspace) {
  Product product;
  product.rows = rows;
  product.cols = cols;
  product.depth = depth;
  product.depth_grows_with_row = growing;
  product.C = {C, c_stride};
  product.left = {&A[first_row][0], extent};
  product.right = {&B[first_col][0], extent};
  product.alpha = alpha;
  multiply<Left::scaled, Right::transposed, Start::keep, Update::product_plus_c>(product, workspace);
}

// Phase 1 on rows [r0, r1): the elements j > i.
void upper_elements(int r0, int r1, int n, double alpha, double A[extent][extent], double B[extent][extent],
                    double *scratch, Workspace &workspace) {
  const int blocks = (r1 - r0 + phase1_rows - 1) / phase1_rows;
  for (int b = 0; b < blocks; b++) {
    const int b0 = r0 + (long)(r1 - r0) * b / blocks, b1 = r0 + (long)(r1 - r0) * (b + 1) / blocks;
    const int rows = b1 - b0;
    // Columns right of the block's diagonal square: all upper.
    triangular_product(b0, rows, b1, n - b1, b0, true, alpha, &B[b0][b1], extent, A, B, workspace);
    // The diagonal square whole into scratch, then its upper half back.
    for (int i = 0; i < rows; i++)
      for (int j = 0; j < rows; j++) scratch[i * rows + j] = B[b0 + i][b0 + j];
    triangular_product(b0, rows, b0, rows, b0, true, alpha, scratch, rows, A, B, workspace);
    for (int i = 0; i < rows; i++)
      for (int j = i + 1; j < rows; j++) B[b0 + i][b0 + j] = scratch[i * rows + j];
  }
}

// Step c of block [i0, i1): the terms k = i0 .. i-1 of the block's lower
// elements, rows in order; within row i the elements j < i need only
// finished rows (four of them at a time, for the overlap of their separate
// sums), then j = i needs them.
void in_block_terms(int i0, int i1, double alpha, double A[extent][extent], double B[extent][extent]) {
  for (int i = std::max(i0, 1); i < i1; i++) {
    int j = i0;
    for (; j + 4 <= i; j += 4) {
      double v0 = B[i][j], v1 = B[i][j + 1], v2 = B[i][j + 2], v3 = B[i][j + 3];
      for (int k = i0; k < i; k++) {
        const double a = alpha * A[i][k];
        v0 = a * B[j][k] + v0;
        v1 = a * B[j + 1][k] + v1;
        v2 = a * B[j + 2][k] + v2;
        v3 = a * B[j + 3][k] + v3;
      }
      B[i][j] = v0;
      B[i][j + 1] = v1;
      B[i][j + 2] = v2;
      B[i][j + 3] = v3;
    }
    for (; j <= i; j++) {
      double value = B[i][j];
      for (int k = i0; k < i; k++) value = (alpha * A[i][k]) * B[j][k] + value;
      B[i][j] = value;
    }
  }
}

}  // namespace
#endif

static void kernel_stairprod(int n, double alpha, double A[extent][extent], double B[extent][extent]) {
#ifdef SORVANTEL_REFERENCE
  defining_loop_nest(n, alpha, A, B);
#else
  if (n <= 1) return;
  TeamBarrier barrier;
#pragma omp parallel
  {
    const int team = omp_get_num_threads(), t = omp_get_thread_num();
    Workspace workspace;
    const int scratch_rows = std::max(block_rows, phase1_rows);
    double *scratch = (double *)sorvantel_alloc_data((unsigned long long)scratch_rows * scratch_rows, sizeof(double));

    upper_elements(phase1_begin(t, team, n), phase1_begin(t + 1, team, n), n, alpha, A, B, scratch, workspace);
    barrier.wait(team);

    for (int i0 = 0; i0 < n; i0 += block_rows) {
      const int i1 = std::min(n, i0 + block_rows), rows = i1 - i0;
      // a. Left of the block, by column tiles of the engine.
      const int tiles = (i0 + detail::tile_cols - 1) / detail::tile_cols;
      int first_tile, end_tile;
      sorvantel_static_block(tiles, &first_tile, &end_tile);
      const int c0 = first_tile * detail::tile_cols, c1 = std::min(i0, end_tile * detail::tile_cols);
      if (c0 < c1) triangular_product(i0, rows, c0, c1 - c0, i0, true, alpha, &B[i0][c0], extent, A, B, workspace);
      barrier.wait(team);
      // b. Terms k < i0 of the diagonal block's lower elements, by rows.
      int first_row, end_row;
      sorvantel_static_block(rows, &first_row, &end_row);
      if (first_row < end_row && i0 > 0) {
        const int count = end_row - first_row;
        for (int i = 0; i < count; i++)
          for (int j = 0; j < rows; j++) scratch[i * rows + j] = B[i0 + first_row + i][i0 + j];
        triangular_product(i0 + first_row, count, i0, rows, i0, false, alpha, scratch, rows, A, B, workspace);
        for (int i = 0; i < count; i++)
          for (int j = 0; j <= first_row + i; j++) B[i0 + first_row + i][i0 + j] = scratch[i * rows + j];
      }
      barrier.wait(team);
      // c. Terms k = i0 .. i-1, in the loop nest's order.
      if (t == 0) in_block_terms(i0, i1, alpha, A, B);
      barrier.wait(team);
    }
    std::free(scratch);
  }
#endif
}

static void print_array(int n, double B[extent][extent]) {
  sorvantel_dump_begin();
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) sorvantel_dump_double(B[i][j], i * n + j);
  sorvantel_dump_closing_newline();
  sorvantel_dump_end();
}

int main(int argc, char **argv) {
  int n = 1024;
  double alpha;

  auto A = (double(*)[extent][extent])sorvantel_alloc_data(extent * extent, sizeof(double));
  auto B = (double(*)[extent][extent])sorvantel_alloc_data(extent * extent, sizeof(double));

  init_array(n, &alpha, *A, *B);

  sorvantel_timer_start();
  kernel_stairprod(n, alpha, *A, *B);
  sorvantel_timer_stop();
  sorvantel_timer_print();

  if (sorvantel_dump_requested(argc, argv)) print_array(n, *B);

  std::free(A);
  std::free(B);
  return 0;
}
