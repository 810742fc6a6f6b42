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
// in ascending order. Per block K of columns:
//   1. one thread finishes the diagonal block: column by column, the root of
//      the diagonal term, the scaling of the column, and the column's terms
//      into the block's later columns and diagonal terms;
//   2. the rows below the block are finished column by column with the same
//      steps, and each finished row's terms go into its diagonal term;
//   3. the team subtracts the block's terms from the trailing lower triangle,
//      a product with k ascending per element.
// Each thread owns a range of rows per block and does all three phases'
// work on them in a row: it subtracts block K from its rows (3), and then
// finishes its rows for block K+1 (2), whose columns it has just updated and
// still holds in its caches, once thread 0 has published the diagonal block
// of K+1 (1), which thread 0 updates and finishes first. So one barrier per
// block, and the column panel is never read from another core's cache (the
// phase 2 of a 64-row unit took 30 microseconds there, against 4 in the
// caches of its own core, at 15 threads on a Zen 5 guest). The start of the
// running values, the copy of the upper triangle into the lower and of the
// diagonal into rdiag, is done the same way by the owners of block 0's rows.
namespace {

// Columns per block: the depth of the trailing products.
constexpr int panel_width = 64;
// Rows per group of the row ranges the threads own: a register tile, and
// one cache line of a packed panel (see product_engine::pack_slot_group).
constexpr int row_unit = 8;
// Phase 3 takes the part of a chunk of rows left of the chunk's own columns
// as one product, then the square of the chunk's own columns as another.
constexpr int chunk_rows = 48;

// The start of the running values of rows [first_row, end_row): A[j][i] =
// A[i][j] for i < j, and rdiag[j] = A[j][j]. Eight source rows at a time,
// each read along the rows' range, each target row written in runs of
// eight. The runs are short and the matrix comes from memory, so the lines
// of the eight source rows copy_ahead rows on, and the target lines they
// go to, are requested while these are copied.
constexpr int copy_ahead = 2 * row_unit;
void copy_rows_into_lower(int first_row, int end_row, double rdiag[extent], double A[extent][extent]) {
  for (int i0 = 0; i0 < end_row; i0 += row_unit) {
    const int ahead = i0 + copy_ahead;
    if (ahead < end_row) {
      for (int i = ahead; i < std::min(ahead + row_unit, end_row); i++)
        for (int j = std::max(first_row, i); j < end_row; j += 8) __builtin_prefetch(&A[i][j]);
      for (int j = std::max(first_row, ahead); j < end_row; j++) __builtin_prefetch(&A[j][ahead], 1);
    }
    for (int j = std::max(first_row, i0); j < end_row; j++)
      for (int i = i0; i < std::min(i0 + row_unit, j); i++) A[j][i] = A[i][j];
  }
  for (int j = first_row; j < end_row; j++) rdiag[j] = A[j][j];
}

using row_vector = simd::vector;
constexpr int row_lanes = simd::lanes;

// Phase 1 on columns [k0, k1): the loop nest's steps for the block's own
// columns, right-looking, on a transposed copy in `block`: block[m *
// panel_width + j] is factor element (k0 + j, k0 + m), j > m, so that every
// step runs along vectors of a column's elements. Slots with j <= m are
// never copied back and only ever feed other such slots, so the vectors
// may cover them; the roots go to `roots` for the same reason (the step of
// column i also runs over diagonal slots j <= i).
void finish_diagonal_block(int k0, int k1, double rdiag[extent], double A[extent][extent], double *block) {
  const int count = k1 - k0;
  const int padded = (count + row_lanes - 1) / row_lanes * row_lanes;
  alignas(64) double diagonal[panel_width], roots[panel_width];
  for (int j = 0; j < padded; j++) diagonal[j] = j < count ? rdiag[k0 + j] : 0.0;
  for (int m = 0; m < count; m++)
    for (int j = 0; j < padded; j++) block[m * panel_width + j] = 0.0;
  for (int j = 0; j < count; j++)
    for (int m = 0; m < j; m++) block[m * panel_width + j] = A[k0 + j][k0 + m];
  for (int i = 0; i < count; i++) {
    roots[i] = 1.0 / std::sqrt(diagonal[i]);
    const double scale = roots[i];
    double *column_i = block + i * panel_width;
    const int first = (i + 1) / row_lanes * row_lanes;
    for (int j = first; j < padded; j += row_lanes) {
      row_vector l, d;
      simd::load(l, column_i + j);
      l = l * scale;
      simd::store(column_i + j, l);
      simd::load(d, diagonal + j);
      d = d - l * l;
      simd::store(diagonal + j, d);
    }
    for (int m = i + 1; m < count; m++) {
      const double l_mi = column_i[m];
      double *column_m = block + m * panel_width;
      for (int j = (m + 1) / row_lanes * row_lanes; j < padded; j += row_lanes) {
        row_vector t, l;
        simd::load(t, column_m + j);
        simd::load(l, column_i + j);
        t = t - l * l_mi;
        simd::store(column_m + j, t);
      }
    }
  }
  for (int j = 0; j < count; j++) {
    rdiag[k0 + j] = roots[j];
    for (int m = 0; m < j; m++) A[k0 + j][k0 + m] = block[m * panel_width + j];
  }
}

// The right-hand operand of phase 3, the finished rows below a block as
// the product's columns, packed once for the whole team by the rows' owners,
// in the product engine's layout (product_engine::Packed): column c of the
// product, row origin + c of A, at panel c / tile_cols, slot c % tile_cols.
// A thread's rows start on a multiple of row_unit from the origin, so each
// writes whole cache lines of the panels (the team's scratch is aligned to
// them), eight slots per depth index.
using product_engine::tile_cols;
using product_engine::tile_rows;
static_assert(row_unit == product_engine::slot_group, "a group of rows is a group of a panel's slots");
constexpr long packed_panel_stride = (long)panel_width * tile_cols;
constexpr long packed_panels_size = (extent + tile_cols - 1) / tile_cols * packed_panel_stride;

// Phase 2 takes rows in units of row_vectors vectors: independent chains of
// subtractions, held in registers across the block's columns.
constexpr int row_vectors = 8;
constexpr int panel_unit = row_vectors * row_lanes;


// Phase 2 on rows [first_row, end_row) (at most panel_unit) below the block
// of columns [k0, k1). Column i of these rows is final once it has lost
// A[j][k]*A[i][k] for the block's k < i in ascending order and been
// multiplied by rdiag[i]; so the rows are taken column by column, transposed
// into `columns` so that each vector holds one column's values of row_lanes
// rows. The diagonal block's factor elements A[k0+i][k0+k] come from
// `factor_block` (factor_block[i * panel_width + k]), the calling thread's
// copy. Last, each row's diagonal term loses the squares of its finished
// elements in ascending column order.
void finish_rows(int k0, int k1, int first_row, int end_row, double rdiag[extent], double A[extent][extent],
                 const double *factor_block, double *columns, double *panels) {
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
      const double l_ik = factor_block[i * panel_width + k];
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
  for (int r0 = 0; r0 < height; r0 += 8)
    for (int i = 0; i < width; i++)
      for (int r = r0; r < std::min(height, r0 + 8); r++) A[first_row + r][k0 + i] = columns[i * panel_unit + r];
  for (int r0 = 0; r0 < height; r0 += row_unit)
    product_engine::pack_slot_group(width, first_row + r0 - k1, height - r0, columns + r0, panel_unit, panels,
                                    packed_panel_stride);
}


// C -= L*U on the product engine for rows x cols elements of C (row stride
// c_stride) belonging to rows [first_row, first_row + rows) and columns
// [first_col, first_col + cols), with the block's columns [k0, k1)
// ascending: L is A's rows themselves, packed ahead in `left`, U the
// finished rows of the columns, from the team's panels (whose first column
// is k1; first_col - k1 a multiple of tile_cols).
void subtract_columns(int k0, int k1, int first_row, int rows, int first_col, int cols, double A[extent][extent],
                      double *C, long c_stride, const product_engine::Packed &left, const double *panels,
                      product_engine::Workspace &workspace) {
  using namespace product_engine;
  Product product;
  product.rows = rows;
  product.cols = cols;
  product.depth = k1 - k0;
  product.C = {C, c_stride};
  product.left = {&A[first_row][k0], extent};
  product.right = {&A[first_col][k0], extent};
  product.packed_left = left;
  product.packed_right = {panels + (long)((first_col - k1) / tile_cols) * packed_panel_stride, packed_panel_stride};
  multiply<Left::plain, Right::transposed, Start::keep, Update::c_minus_product>(product, workspace);
}

// Phase 3 on rows [first_row, end_row): columns k1 up to (not including)
// each row's diagonal, chunk by chunk of rows, whose left factor is packed
// once into `packed_left`: the columns left of the chunk's own in place (up
// to a panel's start, `aligned`), then those from `aligned` to the chunk's
// end in `square`, a copy of which only the strictly lower part goes back
// (the diagonal and the upper triangle of A are the input and stay
// unchanged).
constexpr int square_stride = chunk_rows + tile_cols;
void subtract_trailing(int k0, int k1, int first_row, int end_row, double A[extent][extent], const double *panels,
                       double *square, double *packed_left, product_engine::Workspace &workspace) {
  using namespace product_engine;
  const long left_stride = (long)(k1 - k0) * tile_rows;
  for (int c0 = first_row; c0 < end_row; c0 += chunk_rows) {
    const int c1 = std::min(end_row, c0 + chunk_rows), size = c1 - c0;
    const int aligned = k1 + (c0 - k1) / tile_cols * tile_cols, width = c1 - aligned;
    Product chunk;
    chunk.left = {&A[c0][k0], extent};
    pack_left_panels<Left::plain>(chunk, 0, size, 0, k1 - k0, packed_left, left_stride);
    const Packed left{packed_left, left_stride};
    subtract_columns(k0, k1, c0, size, k1, aligned - k1, A, &A[c0][k1], extent, left, panels, workspace);
    for (int j = 0; j < size; j++)
      for (int i = 0; i < width; i++) square[j * square_stride + i] = A[c0 + j][aligned + i];
    subtract_columns(k0, k1, c0, size, aligned, width, A, square, square_stride, left, panels, workspace);
    for (int j = 0; j < size; j++)
      for (int i = 0; i < c0 + j - aligned; i++) A[c0 + j][aligned + i] = square[j * square_stride + i];
  }
}

// The cost of the work on one row in a block, in elements of the trailing
// update (each one depth panel_width of the product): its finishing for the
// next block (phase 2, about half a panel_width of elements' work), and for
// thread 0 the next diagonal block, updated (half a square) and finished.
constexpr double panel_row_cost = 0.5 * panel_width;
constexpr double lookahead_cost = 1.5 * panel_width * panel_width;

// The rows [*first_row, *end_row) of [k2, n) that the calling thread owns in
// the block whose trailing columns start at k1: groups of row_unit rows, a
// group going to the thread whose even share of the team's cost holds the
// group's middle; thread 0's share starts after its look-ahead, rows [k1,
// k2).
void owned_rows(int k1, int k2, int n, int *first_row, int *end_row) {
  const int team = omp_get_num_threads(), thread = omp_get_thread_num();
  const int groups = (n - k2 + row_unit - 1) / row_unit;
  auto group_cost = [&](int g) {
    const int first = k2 + g * row_unit, end = std::min(n, first + row_unit);
    return (double)(end - first) * ((double)(first + end) / 2 - k1 + panel_row_cost);
  };
  const double lookahead = k2 > k1 ? lookahead_cost : 0.0;
  double total = lookahead;
  for (int g = 0; g < groups; g++) total += group_cost(g);
  const double share = total / team;
  int first = 0, end = 0;
  bool found = false;
  double position = lookahead;
  for (int g = 0; g < groups; g++) {
    const double cost = group_cost(g);
    const int owner = std::min(team - 1, (int)((position + cost / 2) / share));
    position += cost;
    if (owner == thread) {
      if (!found) first = g;
      found = true;
      end = g + 1;
    }
  }
  *first_row = std::min(n, k2 + first * row_unit);
  *end_row = std::min(n, k2 + end * row_unit);
}

// The scratch of each thread, in bytes: its transposed rows of phase 2, its
// square and packed left factor of phase 3, its packing buffers of the
// product engine, and two blocks of panel_width squared: the working copy of
// a diagonal block (thread 0's) and a copy of its factor elements (each
// thread's).
constexpr std::size_t packed_left_size = (std::size_t)(chunk_rows + tile_rows - 1) / tile_rows * tile_rows * panel_width;
std::size_t thread_bytes() {
  return scratch_bytes<double>((std::size_t)panel_width * panel_unit) +
         scratch_bytes<double>((std::size_t)chunk_rows * square_stride) + scratch_bytes<double>(packed_left_size) +
         product_engine::Workspace::bytes + 2 * scratch_bytes<double>((std::size_t)panel_width * panel_width);
}
// The team's scratch: the packed finished rows, twice: those of block K+1
// are packed while other threads still read those of block K.
constexpr std::size_t team_bytes = 2 * scratch_bytes<double>(packed_panels_size);

// What the team shares in a call: the packed finished rows of the current
// block and of the next, the barrier at each block's end, and how many
// diagonal blocks thread 0 has finished.
struct Team {
  double *panels[2];
  TeamBarrier barrier;
  TeamCounter diagonal_blocks;
};

// Phase 2 for block [k0, k1) on the calling thread's rows, once thread 0 has
// finished that block's diagonal block (the ready-th), and the rows packed
// into `panels` (whose first column is row k1). The block's factor elements
// are first copied into `factor_block`: read in one pass with many loads in
// flight, rather than one by one from another core's cache inside the
// chains of subtractions.
void finish_own_rows(int n, int k0, int k1, int first_row, int end_row, int ready, double rdiag[extent],
                     double A[extent][extent], double *factor_block, double *columns, double *panels, Team &team) {
  if (first_row >= end_row) return;
  team.diagonal_blocks.wait_at_least(ready);
  for (int i = 0; i < k1 - k0; i++)
    for (int k = 0; k < i; k++) factor_block[i * panel_width + k] = A[k0 + i][k0 + k];
  for (int unit = first_row; unit < end_row; unit += panel_unit)
    finish_rows(k0, k1, unit, std::min(end_row, unit + panel_unit), rdiag, A, factor_block, columns, panels);
  // The last panel's slots beyond the matrix, zero.
  if (end_row == n) product_engine::zero_panel_tail(k1 - k0, n - k1, panels, packed_panel_stride);
}

// One barrier per block: in the loop's pass for block K, thread 0 first
// updates the diagonal block of K+1 and finishes it, while every thread
// subtracts block K from its rows and then finishes them for block K+1.
void factor(int n, double rdiag[extent], double A[extent][extent], Team &team, const TeamScratch &scratch) {
  const int thread = omp_get_thread_num(), threads = omp_get_num_threads();
  ScratchArea area = scratch.thread_area(thread_bytes());
  double *columns = area.take<double>((std::size_t)panel_width * panel_unit);
  double *square = area.take<double>((std::size_t)chunk_rows * square_stride);
  double *packed_left = area.take<double>(packed_left_size);
  product_engine::Workspace workspace(area);
  double *diagonal_block = area.take<double>((std::size_t)panel_width * panel_width);
  double *factor_block = area.take<double>((std::size_t)panel_width * panel_width);
  int first_row, end_row;
  {
    const int k1 = std::min(n, panel_width);
    owned_rows(0, k1, n, &first_row, &end_row);
    if (thread == 0) {
      copy_rows_into_lower(0, k1, rdiag, A);
      finish_diagonal_block(0, k1, rdiag, A, diagonal_block);
      team.diagonal_blocks.store(1);
    }
    copy_rows_into_lower(first_row, end_row, rdiag, A);
    finish_own_rows(n, 0, k1, first_row, end_row, 1, rdiag, A, factor_block, columns, team.panels[0], team);
    team.barrier.wait(threads);
  }
  for (int block = 0, k0 = 0; k0 + panel_width < n; block++, k0 += panel_width) {
    const int k1 = k0 + panel_width, k2 = std::min(n, k1 + panel_width);
    const double *panels = team.panels[block % 2];
    owned_rows(k1, k2, n, &first_row, &end_row);
    if (thread == 0) {
      subtract_trailing(k0, k1, k1, k2, A, panels, square, packed_left, workspace);
      finish_diagonal_block(k1, k2, rdiag, A, diagonal_block);
      team.diagonal_blocks.store(block + 2);
    }
    subtract_trailing(k0, k1, first_row, end_row, A, panels, square, packed_left, workspace);
    finish_own_rows(n, k1, k2, first_row, end_row, block + 2, rdiag, A, factor_block, columns,
                    team.panels[(block + 1) % 2], team);
    team.barrier.wait(threads);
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
  Team team;
  team.panels[0] = team_area.take<double>(packed_panels_size);
  team.panels[1] = team_area.take<double>(packed_panels_size);
#pragma omp parallel
  factor(n, rdiag, A, team, scratch);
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
