// rootfactor: the factor L of a 1024 by 1024 positive-definite matrix with
// A = L*L^T, column by column: L's strictly lower part overwrites A's
// strictly lower triangle, the reciprocals of its diagonal go to rdiag, and
// A's diagonal and upper triangle (the input) stay as they are.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "sorvantel.h"

#ifndef SORVANTEL_REFERENCE
#include "trailing_product.h"
#endif

static constexpr int extent = 1024;

static void init_array(int n, double rdiag[extent], double A[extent][extent]) {
  for (int i = 0; i < n; i++) {
    rdiag[i] = 1.0 / (double)n;
    for (int j = 0; j < n; j++) A[i][j] = 1.0 / (double)n;
  }
}

// The loop nest that defines the result: column i's diagonal term is A[i][i]
// less the squares of row i's factor elements, and each element below it is
// the upper-triangle element A[i][j] less the products of rows j and i,
// times the reciprocal root of the diagonal term.
[[maybe_unused]] static void defining_loop_nest(int n, double rdiag[extent], double A[extent][extent]) {
  for (int i = 0; i < n; i++) {
    double s = A[i][i];
    for (int j = 0; j < i; j++) s = s - A[i][j] * A[i][j];
    rdiag[i] = 1.0 / std::sqrt(s);
    for (int j = i + 1; j < n; j++) {
      s = A[i][j];
      for (int k = 0; k < i; k++) s = s - A[j][k] * A[i][k];
      A[j][i] = s * rdiag[i];
    }
  }
}

#ifndef SORVANTEL_REFERENCE
// The fast kernel keeps every value's operation sequence. In the loop nest,
// factor element (j, i) below the diagonal is one running value that starts
// as the upper-triangle element A[i][j], loses A[j][k]*A[i][k] for
// k = 0 .. i-1 ascending, and is multiplied by rdiag[i]; the diagonal term
// of column i starts as A[i][i] and loses A[i][k]*A[i][k] for k ascending.
// No element of the strictly lower triangle is read before the loop nest
// writes it, and rdiag[i] is not read before it is set, so the running values
// live there: A[j][i] and rdiag[i] respectively. The columns are then taken
// right-looking in blocks of panel_width, each element still receiving its k
// in ascending order:
//   0. the team copies the upper triangle into the lower (the start of every
//      running value) and each diagonal element into rdiag;
//   per block K of columns, with barriers between the phases:
//   1. one thread finishes the diagonal block: column by column, the root of
//      the diagonal term, the scaling of the column, and the column's terms
//      into the block's later columns and diagonal terms;
//   2. the team finishes the rows below the block, row by row, with the same
//      steps, and takes each finished row's terms into its diagonal term;
//   3. the team subtracts the block's terms from the trailing lower triangle,
//      a product with k ascending per element.
namespace {

// Columns per block: the depth of the trailing products.
constexpr int panel_width = 64;
// Square tiles of the initial copy of the upper triangle into the lower.
constexpr int copy_tile = 32;
// Rows per unit of work in phase 2, and rows per register tile in phase 3.
constexpr int row_unit = 8;
// Phase 3 takes the part of a chunk of rows left of the chunk's own columns
// as one product, then the rest row group by row group.
constexpr int chunk_rows = 48;

// Phase 0: A[j][i] = A[i][j] for j > i, tile by tile, and rdiag[i] = A[i][i].
void copy_upper_into_lower(int n, double rdiag[extent], double A[extent][extent]) {
  const int tiles = (n + copy_tile - 1) / copy_tile;
  int first, end;
  sorvantel_static_block(tiles * (tiles + 1) / 2, &first, &end);
  // Tile (row tile I, column tile J <= I) is number I*(I+1)/2 + J.
  int I = 0;
  while ((I + 1) * (I + 2) / 2 <= first) I++;
  int J = first - I * (I + 1) / 2;
  for (int tile = first; tile < end; tile++) {
    const int row_end = std::min(n, (I + 1) * copy_tile), col_end = std::min(n, (J + 1) * copy_tile);
    for (int j = I * copy_tile; j < row_end; j++)
      for (int i = J * copy_tile; i < std::min(col_end, j); i++) A[j][i] = A[i][j];
    if (++J > I) {
      I++;
      J = 0;
    }
  }
  int first_row, end_row;
  sorvantel_static_block(n, &first_row, &end_row);
  for (int i = first_row; i < end_row; i++) rdiag[i] = A[i][i];
}

// Phase 1 on columns [k0, k1), and the block's transpose: block_t[i-k0][m-k0]
// = A[m][i] for k0 <= i < m < k1, the block's columns as contiguous rows.
void finish_diagonal_block(int k0, int k1, double rdiag[extent], double A[extent][extent], double *block_t) {
  for (int i = k0; i < k1; i++) {
    rdiag[i] = 1.0 / std::sqrt(rdiag[i]);
    for (int j = i + 1; j < k1; j++) A[j][i] = A[j][i] * rdiag[i];
    for (int j = i + 1; j < k1; j++) {
      rdiag[j] = rdiag[j] - A[j][i] * A[j][i];
      for (int m = i + 1; m < j; m++) A[j][m] = A[j][m] - A[j][i] * A[m][i];
    }
  }
  for (int i = k0; i < k1; i++)
    for (int m = i + 1; m < k1; m++) block_t[(i - k0) * panel_width + (m - k0)] = A[m][i];
}

// Phase 2 on rows [first_row, end_row) below the block of columns [k0, k1).
// Each finished element also goes into panel_t[i-k0][j] = A[j][i], the
// right-hand operand of the trailing product.
void finish_rows(int k0, int k1, int first_row, int end_row, double rdiag[extent], double A[extent][extent],
                 const double *block_t, double *panel_t) {
  for (int j = first_row; j < end_row; j++) {
    double *row = A[j];
    double diagonal = rdiag[j];
    for (int i = k0; i < k1; i++) {
      row[i] = row[i] * rdiag[i];
      const double l = row[i];
      diagonal = diagonal - l * l;
      const double *column_i = block_t + (i - k0) * panel_width - k0;
      for (int m = i + 1; m < k1; m++) row[m] = row[m] - l * column_i[m];
      panel_t[(long)(i - k0) * extent + j] = l;
    }
    rdiag[j] = diagonal;
  }
}

// The strictly lower part of rows [first_row, end_row) and columns
// [first_row, end_row) (at most row_unit of each): a triangle next to the
// diagonal, row by row, the row's elements in flight together.
void subtract_triangle(int k0, int k1, int first_row, int end_row, double A[extent][extent],
                       const double *panel_t) {
  for (int j = first_row + 1; j < end_row; j++) {
    const int width = j - first_row;
    double running[row_unit];
    for (int c = 0; c < width; c++) running[c] = A[j][first_row + c];
    for (int k = k0; k < k1; k++) {
      const double l = A[j][k];
      const double *u = panel_t + (long)(k - k0) * extent + first_row;
      for (int c = 0; c < width; c++) running[c] = running[c] - l * u[c];
    }
    for (int c = 0; c < width; c++) A[j][first_row + c] = running[c];
  }
}

// Phase 3 on rows [first_row, end_row): columns k1 up to (not including)
// each row's diagonal.
void subtract_trailing(int k0, int k1, int first_row, int end_row, double A[extent][extent],
                       const double *panel_t) {
  const int depth = k1 - k0;
  for (int c0 = first_row; c0 < end_row; c0 += chunk_rows) {
    const int c1 = std::min(end_row, c0 + chunk_rows);
    trailing_product::subtract_product(c1 - c0, c0 - k1, depth, &A[c0][k0], extent, panel_t + k1, extent,
                                       &A[c0][k1], extent);
    for (int g0 = c0; g0 < c1; g0 += row_unit) {
      const int g1 = std::min(c1, g0 + row_unit);
      trailing_product::subtract_product(g1 - g0, g0 - c0, depth, &A[g0][k0], extent, panel_t + c0, extent,
                                         &A[g0][c0], extent);
      subtract_triangle(k0, k1, g0, g1, A, panel_t);
    }
  }
}

// Rows [k1, n) cut for phase 3 so that every thread gets about the same part
// of the trailing triangle: the rows below k1 + rest*sqrt(t/T) hold the
// fraction t/T of it. Boundaries are whole row units.
void trailing_rows(int k1, int n, int *first_row, int *end_row) {
  const int rest = n - k1, team = omp_get_num_threads(), thread = omp_get_thread_num();
  auto boundary = [&](int t) {
    if (t >= team) return n;
    int rows = (int)((double)rest * std::sqrt((double)t / (double)team));
    return std::min(n, k1 + (rows + row_unit - 1) / row_unit * row_unit);
  };
  *first_row = boundary(thread);
  *end_row = boundary(thread + 1);
}

void factor(int n, double rdiag[extent], double A[extent][extent], double *block_t, double *panel_t) {
  copy_upper_into_lower(n, rdiag, A);
#pragma omp barrier
  for (int k0 = 0; k0 < n; k0 += panel_width) {
    const int k1 = std::min(n, k0 + panel_width);
    if (omp_get_thread_num() == 0) finish_diagonal_block(k0, k1, rdiag, A, block_t);
#pragma omp barrier
    if (k1 == n) break;
    int first_unit, end_unit;
    sorvantel_static_block((n - k1 + row_unit - 1) / row_unit, &first_unit, &end_unit);
    finish_rows(k0, k1, k1 + first_unit * row_unit, std::min(n, k1 + end_unit * row_unit), rdiag, A, block_t,
                panel_t);
#pragma omp barrier
    int first_row, end_row;
    trailing_rows(k1, n, &first_row, &end_row);
    subtract_trailing(k0, k1, first_row, end_row, A, panel_t);
#pragma omp barrier
  }
}

}  // namespace
#endif

static void kernel_rootfactor(int n, double rdiag[extent], double A[extent][extent]) {
#ifdef SORVANTEL_REFERENCE
  defining_loop_nest(n, rdiag, A);
#else
  // The block's columns as rows (phase 2) and the finished rows below it as
  // columns (phase 3), shared by the team.
  std::vector<double> block_t(panel_width * panel_width), panel_t((long)panel_width * extent);
#pragma omp parallel
  factor(n, rdiag, A, block_t.data(), panel_t.data());
#endif
}

static void print_array(int n, double A[extent][extent]) {
  sorvantel_dump_begin();
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) sorvantel_dump_double(A[i][j], i * 1024 + j);
  sorvantel_dump_end();
}

int main(int argc, char **argv) {
  int n = 1024;

  auto A = (double(*)[extent][extent])sorvantel_alloc_data(extent * extent, sizeof(double));
  auto rdiag = (double(*)[extent])sorvantel_alloc_data(extent, sizeof(double));

  init_array(n, *rdiag, *A);

  sorvantel_timer_start();
  kernel_rootfactor(n, *rdiag, *A);
  sorvantel_timer_stop();
  sorvantel_timer_print();

  if (sorvantel_dump_requested(argc, argv)) print_array(n, *A);

  std::free(A);
  std::free(rdiag);
  return 0;
}
