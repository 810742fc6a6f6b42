// rootfactor: the factor L of a 1024 by 1024 positive-definite matrix with
// A = L*L^T, column by column: L's strictly lower part overwrites A's
// strictly lower triangle, the reciprocals of its diagonal go to rdiag, and
// A's diagonal and upper triangle (the input) stay as they are.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "sorvantel.h"
#include "sorvantel_simd.h"
#include "sorvantel_scratch.h"

#ifndef SORVANTEL_REFERENCE
#include "product_engine.h"
#include "sorvantel_team_barrier.h"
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
//   2. the team finishes the rows below the block, column by column, with
//      the same steps, and takes each finished row's terms into its diagonal
//      term;
//   3. the team subtracts the block's terms from the trailing lower triangle,
//      a product with k ascending per element.
// Phase 1 of the next block runs inside phase 3 (see factor).
namespace {

// Columns per block: the depth of the trailing products.
constexpr int panel_width = 64;
// Square tiles of the initial copy of the upper triangle into the lower.
constexpr int copy_tile = 32;
// Rows per register tile in phase 3.
constexpr int row_unit = 8;
// Phase 3 takes the part of a chunk of rows left of the chunk's own columns
// as one product, then the square of the chunk's own columns as another.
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

// Phase 1 on columns [k0, k1): the loop nest's steps for the block's own
// columns, right-looking, on a copy in `block` (row stride panel_width) and
// `diagonal` (rows of A 8 KiB apart share a few first-level cache sets).
void finish_diagonal_block(int k0, int k1, double rdiag[extent], double A[extent][extent], double *block) {
  const int count = k1 - k0;
  double diagonal[panel_width];
  for (int j = 0; j < count; j++) {
    diagonal[j] = rdiag[k0 + j];
    for (int i = 0; i < j; i++) block[j * panel_width + i] = A[k0 + j][k0 + i];
  }
  for (int i = 0; i < count; i++) {
    diagonal[i] = 1.0 / std::sqrt(diagonal[i]);
    for (int j = i + 1; j < count; j++) block[j * panel_width + i] = block[j * panel_width + i] * diagonal[i];
    for (int j = i + 1; j < count; j++) {
      const double l_ji = block[j * panel_width + i];
      diagonal[j] = diagonal[j] - l_ji * l_ji;
      for (int m = i + 1; m < j; m++) block[j * panel_width + m] = block[j * panel_width + m] - l_ji * block[m * panel_width + i];
    }
  }
  for (int j = 0; j < count; j++) {
    rdiag[k0 + j] = diagonal[j];
    for (int i = 0; i < j; i++) A[k0 + j][k0 + i] = block[j * panel_width + i];
  }
}

using row_vector = simd::vector;
constexpr int row_lanes = simd::lanes;
// Phase 2 takes rows in units of row_vectors vectors: independent chains of
// subtractions, held in registers across the block's columns.
constexpr int row_vectors = 8;
constexpr int panel_unit = row_vectors * row_lanes;


// Phase 2 on rows [first_row, end_row) (at most panel_unit) below the block
// of columns [k0, k1). Column i of these rows is final once it has lost
// A[j][k]*A[i][k] for the block's k < i in ascending order and been
// multiplied by rdiag[i]; so the rows are taken column by column, transposed
// into panel_t (panel_t[i-k0][j] = A[j][i]) so that each vector holds one
// column's values of row_lanes rows. panel_t is then also the right-hand
// operand of the trailing product. Last, each row's diagonal term loses the
// squares of its finished elements in ascending column order.
void finish_rows(int k0, int k1, int first_row, int end_row, double rdiag[extent], double A[extent][extent],
                 double *panel_t, double *columns) {
  const int width = k1 - k0, height = end_row - first_row;
  // Eight rows at a time: eight streams along A's rows, whole lines of
  // `columns` written.
  for (int r0 = 0; r0 < panel_unit; r0 += 8)
    for (int i = 0; i < width; i++)
      for (int r = r0; r < r0 + 8; r++) columns[i * panel_unit + r] = r < height ? A[first_row + r][k0 + i] : 0.0;
  row_vector diagonal[row_vectors];
  {
    double start[panel_unit];
    for (int r = 0; r < panel_unit; r++) start[r] = r < height ? rdiag[first_row + r] : 0.0;
    for (int v = 0; v < row_vectors; v++) simd::load(diagonal[v], start + v * row_lanes);
  }
  for (int i = 0; i < width; i++) {
    row_vector running[row_vectors];
    for (int v = 0; v < row_vectors; v++) simd::load(running[v], columns + i * panel_unit + v * row_lanes);
    for (int k = 0; k < i; k++) {
      const double l_ik = A[k0 + i][k0 + k];
      for (int v = 0; v < row_vectors; v++) {
        row_vector l_jk;
        simd::load(l_jk, columns + k * panel_unit + v * row_lanes);
        running[v] = running[v] - l_jk * l_ik;
      }
    }
    const double scale = rdiag[k0 + i];
    for (int v = 0; v < row_vectors; v++) {
      running[v] = running[v] * scale;
      diagonal[v] = diagonal[v] - running[v] * running[v];
      simd::store(columns + i * panel_unit + v * row_lanes, running[v]);
    }
  }
  double finished[panel_unit];
  for (int v = 0; v < row_vectors; v++) simd::store(finished + v * row_lanes, diagonal[v]);
  for (int r = 0; r < height; r++) rdiag[first_row + r] = finished[r];
  for (int i = 0; i < width; i++)
    for (int r = 0; r < height; r++) panel_t[(long)i * extent + first_row + r] = columns[i * panel_unit + r];
  for (int r0 = 0; r0 < height; r0 += 8)
    for (int i = 0; i < width; i++)
      for (int r = r0; r < std::min(height, r0 + 8); r++) A[first_row + r][k0 + i] = columns[i * panel_unit + r];
}

// C -= L*U on the product engine for rows rows x cols elements of C (row
// stride c_stride) belonging to rows [first_row, first_row + rows) and
// columns [first_col, first_col + cols), with the block's columns [k0, k1)
// ascending: L is A's rows themselves, U the finished rows as columns
// (panel_t).
void subtract_columns(int k0, int k1, int first_row, int rows, int first_col, int cols, double A[extent][extent],
                      double *C, long c_stride, const double *panel_t, product_engine::Workspace &workspace) {
  using namespace product_engine;
  Product product;
  product.rows = rows;
  product.cols = cols;
  product.depth = k1 - k0;
  product.C = {C, c_stride};
  product.left = {&A[first_row][k0], extent};
  product.right = {panel_t + first_col, extent};
  multiply<Left::plain, Right::rows, Start::keep, Update::c_minus_product>(product, workspace);
}

// Phase 3 on rows [first_row, end_row): columns k1 up to (not including)
// each row's diagonal, chunk by chunk of rows: the part left of the chunk's
// own columns in place, then the square on the diagonal in `square`, a copy
// of which only the strictly lower part goes back (the diagonal and the
// upper triangle of A are the input and stay unchanged).
void subtract_trailing(int k0, int k1, int first_row, int end_row, double A[extent][extent],
                       const double *panel_t, double *square, product_engine::Workspace &workspace) {
  for (int c0 = first_row; c0 < end_row; c0 += chunk_rows) {
    const int c1 = std::min(end_row, c0 + chunk_rows), size = c1 - c0;
    subtract_columns(k0, k1, c0, size, k1, c0 - k1, A, &A[c0][k1], extent, panel_t, workspace);
    for (int j = 0; j < size; j++)
      for (int i = 0; i < size; i++) square[j * chunk_rows + i] = A[c0 + j][c0 + i];
    subtract_columns(k0, k1, c0, size, c0, size, A, square, chunk_rows, panel_t, workspace);
    for (int j = 1; j < size; j++)
      for (int i = 0; i < j; i++) A[c0 + j][c0 + i] = square[j * chunk_rows + i];
  }
}

// Rows [k2, n) cut for phase 3 into groups of row_unit, a group going to
// the thread whose even share of the trailing triangle holds the group's
// middle; thread 0's share starts after its look-ahead, rows [k1, k2) (the
// next diagonal block, whose factoring costs about three times its update).
void trailing_groups(int k1, int k2, int n, int *first, int *end) {
  const int team = omp_get_num_threads(), thread = omp_get_thread_num();
  const int groups = (n - k2 + row_unit - 1) / row_unit;
  auto group_cost = [&](int g) {
    const int first_row = k2 + g * row_unit, end_row = std::min(n, first_row + row_unit);
    return (double)(end_row - first_row) * (double)((first_row + end_row) / 2 - k1);
  };
  const double lookahead = 4.0 * (double)(k2 - k1) * (double)(k2 - k1) / 2;
  double total = lookahead;
  for (int g = 0; g < groups; g++) total += group_cost(g);
  const double share = total / team;
  *first = *end = 0;
  bool found = false;
  double position = lookahead;
  for (int g = 0; g < groups; g++) {
    const double cost = group_cost(g);
    const int owner = std::min(team - 1, (int)((position + cost / 2) / share));
    position += cost;
    if (owner == thread) {
      if (!found) *first = g;
      found = true;
      *end = g + 1;
    }
  }
}

// Two barriers per block: while the team updates the trailing triangle of
// block K, thread 0 first updates the rows of block K+1 and finishes its
// diagonal block, so the next rows can start at once.
// The scratch of each thread, in bytes: its transposed rows of phase 2, its
// square of phase 3, its packing buffers of the product engine, and a copy
// of a diagonal block (thread 0's is used).
std::size_t thread_bytes() {
  return scratch_bytes<double>((std::size_t)panel_width * panel_unit) +
         scratch_bytes<double>((std::size_t)chunk_rows * chunk_rows) + product_engine::Workspace::bytes +
         scratch_bytes<double>((std::size_t)panel_width * panel_width);
}
// The team's scratch: the finished rows below a block as columns, the
// right-hand operand of phase 3.
constexpr std::size_t team_bytes = scratch_bytes<double>((std::size_t)panel_width * extent);

void factor(int n, double rdiag[extent], double A[extent][extent], double *panel_t, TeamBarrier &barrier,
            const TeamScratch &scratch) {
  const int thread = omp_get_thread_num(), team = omp_get_num_threads();
  ScratchArea area = scratch.thread_area(thread_bytes());
  double *columns = area.take<double>((std::size_t)panel_width * panel_unit);
  double *square = area.take<double>((std::size_t)chunk_rows * chunk_rows);
  product_engine::Workspace workspace(area);
  double *diagonal_block = area.take<double>((std::size_t)panel_width * panel_width);
  copy_upper_into_lower(n, rdiag, A);
  barrier.wait(team);
  if (thread == 0) finish_diagonal_block(0, std::min(n, panel_width), rdiag, A, diagonal_block);
  barrier.wait(team);
  for (int k0 = 0; k0 + panel_width < n; k0 += panel_width) {
    const int k1 = k0 + panel_width, k2 = std::min(n, k1 + panel_width);
    int first_unit, end_unit;
    sorvantel_static_block((n - k1 + panel_unit - 1) / panel_unit, &first_unit, &end_unit);
    for (int unit = first_unit; unit < end_unit; unit++) {
      const int first_row = k1 + unit * panel_unit;
      finish_rows(k0, k1, first_row, std::min(n, first_row + panel_unit), rdiag, A, panel_t, columns);
    }
    barrier.wait(team);
    if (thread == 0) {
      subtract_trailing(k0, k1, k1, k2, A, panel_t, square, workspace);
      finish_diagonal_block(k1, k2, rdiag, A, diagonal_block);
    }
    int first_group, end_group;
    trailing_groups(k1, k2, n, &first_group, &end_group);
    subtract_trailing(k0, k1, std::min(n, k2 + first_group * row_unit), std::min(n, k2 + end_group * row_unit), A,
                      panel_t, square, workspace);
    barrier.wait(team);
  }
}

}  // namespace
#endif

// The kernel's scratch, made in main (sorvantel_scratch.h).
static TeamScratch rootfactor_scratch() {
#ifdef SORVANTEL_REFERENCE
  return TeamScratch(0, 0);
#else
  return TeamScratch(team_bytes, thread_bytes());
#endif
}

static void kernel_rootfactor(int n, double rdiag[extent], double A[extent][extent],
                              [[maybe_unused]] const TeamScratch &scratch) {
#ifdef SORVANTEL_REFERENCE
  defining_loop_nest(n, rdiag, A);
#else
  ScratchArea team_area = scratch.team_area(team_bytes);
  double *panel_t = team_area.take<double>((std::size_t)panel_width * extent);
  TeamBarrier barrier;
#pragma omp parallel
  factor(n, rdiag, A, panel_t, barrier, scratch);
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
  TeamScratch scratch = rootfactor_scratch();

  init_array(n, *rdiag, *A);

  sorvantel_timer_start();
  kernel_rootfactor(n, *rdiag, *A, scratch);
  sorvantel_timer_stop();
  sorvantel_timer_print();

  if (sorvantel_dump_requested(argc, argv)) print_array(n, *A);

  std::free(A);
  std::free(rdiag);
  scratch.release();
  return 0;
}
