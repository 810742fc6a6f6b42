// Blocked in-place elimination without pivoting, shared by twofactor and
// factorsubst, run by the whole thread team.
//
// The loop nest both programs define is the right-looking elimination
//   for k: divide one side of pivot k by A[k][k] (the row right of the
//          diagonal, or the column below it);
//          A[i][j] -= A[i][k]*A[k][j] for every i, j > k,
// so every element A[i][j] receives its updates for k = 0, 1, ... while
// k < min(i, j), in ascending order, each from final values of column k
// and row k, and an element on the divided side is divided by its pivot
// after its last update. The blocked schedule keeps exactly that sequence:
// pivots are taken in blocks of panel_width, and for each block
//   1. one thread factors the diagonal block with the loop nest itself;
//   2. the team finishes the column panel below it and the row panel right
//      of it, each element taking the block's pivots in ascending order;
//   3. the team updates the trailing block with the block's pivots, as the
//      product C -= L*U with k ascending per element.
// Barriers separate the phases, so each phase reads only final values of the
// ones before; within a phase the elements are independent of each other.
// Phase 1 of the next block runs inside phase 3 (see factor_in_place).
#ifndef SORVANTEL_FACTORISATIONS_BLOCKED_ELIMINATION_H
#define SORVANTEL_FACTORISATIONS_BLOCKED_ELIMINATION_H

#include <omp.h>

#include <algorithm>
#include <cstring>

#include "sorvantel.h"
#include "sorvantel_simd.h"
#include "product_engine.h"
#include "sorvantel_team_barrier.h"

namespace blocked_elimination {

// Which factor the pivot divides: the row right of the diagonal (the unit
// upper factor of twofactor) or the column below it (the unit lower factor
// of factorsubst).
enum class Divided { row, column };

// Pivots per block. The trailing products have depth panel_width; the
// diagonal block (one thread) costs panel_width^3 * 2/3 operations per block.
constexpr int panel_width = 64;
// Rows of the trailing block per unit of work in phase 3: a whole number of
// register tiles.
constexpr int trailing_unit = 8;

// The loop nest itself on pivots [first, end), restricted to rows and columns
// [first, end), run on a copy in `block` (row stride panel_width): rows of A
// a power of two apart would share a few first-level cache sets.
template <Divided divided>
void factor_diagonal_block(int first, int end, long stride, double *A, double *block) {
  const int count = end - first;
  for (int i = 0; i < count; i++)
    for (int j = 0; j < count; j++) block[i * panel_width + j] = A[(first + i) * stride + first + j];
  for (int k = 0; k < count; k++) {
    double *row_k = block + k * panel_width;
    double pivot = row_k[k];
    if (divided == Divided::row)
      for (int j = k + 1; j < count; j++) row_k[j] = row_k[j] / pivot;
    else
      for (int i = k + 1; i < count; i++) block[i * panel_width + k] = block[i * panel_width + k] / pivot;
    for (int i = k + 1; i < count; i++) {
      double *row_i = block + i * panel_width;
      double l = row_i[k];
      for (int j = k + 1; j < count; j++) row_i[j] = row_i[j] - l * row_k[j];
    }
  }
  for (int i = 0; i < count; i++)
    for (int j = 0; j < count; j++) A[(first + i) * stride + first + j] = block[i * panel_width + j];
}

using panel_vector = simd::vector;
constexpr int panel_lanes = simd::lanes;
// Vectors of running values per step in phase 2: independent chains of
// subtractions, held in registers across all the block's pivots.
constexpr int panel_vectors = 8;
// Rows (of the column panel) or columns (of the row panel) per unit of work
// in phase 2: a row and a column cost the same.
constexpr int panel_unit = panel_vectors * panel_lanes;


// Rows [first_row, end_row) (at most panel_unit) of the column panel below
// the diagonal block of pivots [k0, k1). Column j of the panel is final once
// it has lost A[i][k]*A[k][j] for every block pivot k < j in ascending order
// (and, where columns are divided, been divided by A[j][j]); so the panel is
// taken column by column, the rows transposed into `columns` (columns[k][r] =
// A[first_row + r][k0 + k], rows beyond end_row zero) so that every vector
// holds one column's values of panel_lanes rows. The diagonal block comes
// from `diagonal` (see copy_diagonal_block).
template <Divided divided>
void finish_column_panel(int k0, int k1, int first_row, int end_row, long stride, double *A, double *columns,
                         const double *diagonal) {
  const int width = k1 - k0, height = end_row - first_row;
  // Eight rows at a time: eight streams along A's rows, whole lines of
  // `columns` written.
  for (int r0 = 0; r0 < panel_unit; r0 += 8)
    for (int k = 0; k < width; k++)
      for (int r = r0; r < r0 + 8; r++)
        columns[k * panel_unit + r] = r < height ? A[(first_row + r) * stride + k0 + k] : 0.0;
  for (int j = 0; j < width; j++) {
    panel_vector running[panel_vectors];
    for (int v = 0; v < panel_vectors; v++) simd::load(running[v], columns + j * panel_unit + v * panel_lanes);
    for (int k = 0; k < j; k++) {
      const double u = diagonal[k * panel_width + j];
      for (int v = 0; v < panel_vectors; v++) {
        panel_vector l;
        simd::load(l, columns + k * panel_unit + v * panel_lanes);
        running[v] = running[v] - l * u;
      }
    }
    if (divided == Divided::column) {
      const double pivot = diagonal[j * panel_width + j];
      for (int v = 0; v < panel_vectors; v++) running[v] = running[v] / pivot;
    }
    for (int v = 0; v < panel_vectors; v++) simd::store(columns + j * panel_unit + v * panel_lanes, running[v]);
  }
  for (int r0 = 0; r0 < height; r0 += 8)
    for (int k = 0; k < width; k++)
      for (int r = r0; r < std::min(height, r0 + 8); r++)
        A[(first_row + r) * stride + k0 + k] = columns[k * panel_unit + r];
}

// The right-hand operand of phase 3, the row panel right of the diagonal
// block, packed once for the team by the threads that finish it, in the
// product engine's layout (product_engine::Packed): column k1 + c of A at
// panel c / tile_cols, slot c % tile_cols, for depth index k - k0. A strip of
// phase 2 starts a multiple of panel_unit columns from k1, so each thread
// writes whole cache lines of the panels (the team's scratch is aligned to
// them), eight slots per depth index.
using product_engine::tile_cols;
using product_engine::slot_group;
static_assert(panel_unit % slot_group == 0, "strips fill whole lines of a panel");
constexpr long packed_panel_stride = (long)panel_width * tile_cols;
// The team's scratch for a matrix of `size` columns, in bytes.
inline std::size_t team_bytes(int size) {
  return scratch_bytes<double>((std::size_t)((size + tile_cols - 1) / tile_cols) * packed_panel_stride);
}

// Columns [first_col, end_col) (at most panel_unit) of the row panel right
// of the diagonal block of pivots [k0, k1), row by row: row i loses
// A[i][k]*A[k][j] for the block pivots k < i in ascending order, from rows
// already final (and, where rows are divided, is divided by A[i][i] last).
// The strip's running values stay in registers across the pivots. The strip
// is worked on in `strip`, a copy padded to panel_unit columns: the rows of
// A may be a power of two apart and share a few first-level cache sets. The
// diagonal block comes from `diagonal` (see copy_diagonal_block).
template <Divided divided>
void finish_row_panel(int k0, int k1, int first_col, int end_col, long stride, double *A, double *strip,
                      const double *diagonal, double *panels) {
  const int width = end_col - first_col;
  for (int i = k0; i < k1; i++)
    for (int c = 0; c < panel_unit; c++)
      strip[(i - k0) * panel_unit + c] = c < width ? A[i * stride + first_col + c] : 0.0;
  for (int i = k0; i < k1; i++) {
    double *row_i = strip + (i - k0) * panel_unit;
    panel_vector running[panel_vectors];
    for (int v = 0; v < panel_vectors; v++) simd::load(running[v], row_i + v * panel_lanes);
    for (int k = k0; k < i; k++) {
      const double l = diagonal[(i - k0) * panel_width + k - k0];
      const double *row_k = strip + (k - k0) * panel_unit;
      for (int v = 0; v < panel_vectors; v++) {
        panel_vector u;
        simd::load(u, row_k + v * panel_lanes);
        running[v] = running[v] - l * u;
      }
    }
    if (divided == Divided::row) {
      const double pivot = diagonal[(i - k0) * panel_width + i - k0];
      for (int v = 0; v < panel_vectors; v++) running[v] = running[v] / pivot;
    }
    for (int v = 0; v < panel_vectors; v++) simd::store(row_i + v * panel_lanes, running[v]);
  }
  for (int i = k0; i < k1; i++)
    for (int c = 0; c < width; c++) A[i * stride + first_col + c] = strip[(i - k0) * panel_unit + c];
  if (panels)
    for (int c = 0; c < width; c += slot_group)
      product_engine::pack_slot_group(k1 - k0, first_col + c - k1, width - c, strip + c, panel_unit, panels,
                                      packed_panel_stride);
}

// The factored diagonal block of pivots [k0, k1) into `diagonal` (row stride
// panel_width), for phase 2: read in one pass with many loads in flight,
// rather than one value at a time from the cache of the thread that factored
// it inside the chains of subtractions (in rootfactor's phase 2, the same
// copy took a 64-row unit from 30 to about 15 microseconds at 15 threads on a
// Zen 5 guest).
inline void copy_diagonal_block(int k0, int k1, long stride, const double *A, double *diagonal) {
  for (int i = 0; i < k1 - k0; i++)
    for (int j = 0; j < k1 - k0; j++) diagonal[i * panel_width + j] = A[(k0 + i) * stride + k0 + j];
}

// C -= L*U on the product engine for the rows x cols elements of A from
// (first_row, first_col), with the block's pivots [k0, k1) ascending: L is
// the column panel left of the rows, U the row panel above the columns, read
// from the team's packed panels from the first panel boundary on (columns
// before it the engine packs itself); without panels (null), the engine packs
// all of U itself.
inline void subtract_panels(int k0, int k1, int first_row, int rows, int first_col, int cols, long stride,
                            double *A, const double *panels, product_engine::Workspace &workspace) {
  using namespace product_engine;
  const int aligned = !panels ? first_col + cols
                              : std::min(first_col + cols, k1 + (first_col - k1 + tile_cols - 1) / tile_cols * tile_cols);
  Product product;
  product.rows = rows;
  product.depth = k1 - k0;
  product.left = {A + first_row * stride + k0, stride};
  product.cols = aligned - first_col;
  product.C = {A + first_row * stride + first_col, stride};
  product.right = {A + k0 * stride + first_col, stride};
  multiply<Left::plain, Right::rows, Start::keep, Update::c_minus_product>(product, workspace);
  product.cols = first_col + cols - aligned;
  product.C = {A + first_row * stride + aligned, stride};
  product.right = {A + k0 * stride + aligned, stride};
  product.packed_right = {panels + (long)((aligned - k1) / tile_cols) * packed_panel_stride, packed_panel_stride};
  multiply<Left::plain, Right::rows, Start::keep, Update::c_minus_product>(product, workspace);
}

// Phase 3 cuts the trailing block into groups of trailing_unit rows: first
// the rows of the next diagonal block, right of it (thread 0 takes the next
// diagonal block itself), then the rows below, across the whole width. The
// calling thread's groups are [*first, *end): a group goes to the thread
// whose even share of the cost (elements updated) holds the group's middle,
// with thread 0's share starting after its look-ahead (the next diagonal
// block updated and factored; factoring costs about three updates of it).
inline void trailing_groups(int k1, int k2, int size, int *first, int *end) {
  const int team = omp_get_num_threads(), thread = omp_get_thread_num();
  const int next_rows = k2 - k1;
  const int next_groups = (next_rows + trailing_unit - 1) / trailing_unit;
  const int groups = next_groups + (size - k2 + trailing_unit - 1) / trailing_unit;
  auto group_cost = [&](int g) {
    if (g < next_groups) return (double)std::min(trailing_unit, next_rows - g * trailing_unit) * (size - k2);
    int first_row = k2 + (g - next_groups) * trailing_unit;
    return (double)std::min(trailing_unit, size - first_row) * (size - k1);
  };
  const double lookahead = 4.0 * next_rows * next_rows;
  double total = lookahead;
  for (int g = 0; g < groups; g++) total += group_cost(g);
  const double share = total / team;
  *first = *end = 0;
  double position = lookahead;
  bool found = false;
  for (int g = 0; g < groups; g++) {
    double cost = group_cost(g);
    int owner = std::min(team - 1, (int)((position + cost / 2) / share));
    position += cost;
    if (owner == thread) {
      if (!found) *first = g;
      found = true;
      *end = g + 1;
    }
  }
}

// The scratch of each thread (see factor_in_place), in bytes: its
// transposed rows or padded strip of phase 2, its packing buffers of the
// product engine, and a copy of a diagonal block (thread 0's to factor it
// in, every thread's for phase 2).
inline std::size_t thread_bytes() {
  return scratch_bytes<double>((std::size_t)panel_width * panel_unit) + product_engine::Workspace::bytes +
         scratch_bytes<double>((std::size_t)panel_width * panel_width);
}

// Factors the size x size matrix at A (row stride `stride`) in place. Every
// thread of the enclosing parallel region calls it with the same barrier; it
// ends with the team past its last barrier.
//
// Two barriers per block: while the team updates the trailing block of
// block K, thread 0 first updates the diagonal block of K+1 and factors it,
// so the next panels can start at once.
template <Divided divided>
void factor_in_place(int size, long stride, double *A, double *panels, TeamBarrier &barrier,
                     const TeamScratch &scratch) {
  const int thread = omp_get_thread_num(), team = omp_get_num_threads();
  ScratchArea area = scratch.thread_area(thread_bytes());
  double *panel_buffer = area.take<double>((std::size_t)panel_width * panel_unit);
  product_engine::Workspace workspace(area);
  double *diagonal_block = area.take<double>((std::size_t)panel_width * panel_width);
  // A thread alone has nobody to share the packed row panel with: its
  // products pack U themselves, in the engine's column blocks, as for any
  // product of its own. One thread on a Zen 5 guest (runner, side by side,
  // two runs): factorsubst 1.01x and 1.03x faster than through the shared
  // panels, twofactor within 1 %. Cutting the shared panels into the
  // engine's column blocks instead (each left block then packed per column
  // block) was 1.03x slower for twofactor and 1.06x for factorsubst.
  if (team == 1) panels = nullptr;
  if (thread == 0) factor_diagonal_block<divided>(0, std::min(size, panel_width), stride, A, diagonal_block);
  barrier.wait(team);
  for (int k0 = 0; k0 + panel_width < size; k0 += panel_width) {
    const int k1 = k0 + panel_width;
    const int k2 = std::min(size, k1 + panel_width);
    const int rest = size - k1;

    // Phase 2: units [0, half) are row groups of the column panel, units
    // [half, 2*half) column strips of the row panel.
    const int half = (rest + panel_unit - 1) / panel_unit;
    int first_unit, end_unit;
    sorvantel_static_block(2 * half, &first_unit, &end_unit);
    if (first_unit < end_unit) copy_diagonal_block(k0, k1, stride, A, diagonal_block);
    for (int unit = first_unit; unit < end_unit; unit++) {
      if (unit < half) {
        int first = k1 + unit * panel_unit;
        finish_column_panel<divided>(k0, k1, first, std::min(size, first + panel_unit), stride, A,
                                     panel_buffer, diagonal_block);
      } else {
        int first = k1 + (unit - half) * panel_unit;
        finish_row_panel<divided>(k0, k1, first, std::min(size, first + panel_unit), stride, A, panel_buffer,
                                  diagonal_block, panels);
        // The last panel's slots beyond the matrix, zero.
        if (panels && first + panel_unit >= size)
          product_engine::zero_panel_tail(k1 - k0, size - k1, panels, packed_panel_stride);
      }
    }
    barrier.wait(team);

    // Phase 3, with the look-ahead on thread 0.
    if (thread == 0) {
      subtract_panels(k0, k1, k1, k2 - k1, k1, k2 - k1, stride, A, panels, workspace);
      factor_diagonal_block<divided>(k1, k2, stride, A, diagonal_block);
    }
    int first_group, end_group;
    trailing_groups(k1, k2, size, &first_group, &end_group);
    const int next_groups = (k2 - k1 + trailing_unit - 1) / trailing_unit;
    for (int g = first_group; g < end_group;) {
      if (g < next_groups) {
        // Consecutive groups beside the next diagonal block, as one product.
        int g_end = std::min(end_group, next_groups);
        int first_row = k1 + g * trailing_unit, end_row = std::min(k2, k1 + g_end * trailing_unit);
        subtract_panels(k0, k1, first_row, end_row - first_row, k2, size - k2, stride, A, panels, workspace);
        g = g_end;
      } else {
        int first_row = k2 + (g - next_groups) * trailing_unit;
        int end_row = std::min(size, k2 + (end_group - next_groups) * trailing_unit);
        subtract_panels(k0, k1, first_row, end_row - first_row, k1, size - k1, stride, A, panels, workspace);
        g = end_group;
      }
    }
    barrier.wait(team);
  }
}

}  // namespace blocked_elimination

#endif
