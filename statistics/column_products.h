// The inner products of the columns of a data matrix that covariance and
// correlation form: for the rows j1 of the product that one thread owns,
// C[j1][j2] = sum over i of X[i][j1] * X[i][j2], j2 from j1 (or j1 + 1) to
// m - 1, and the mirror copy C[j2][j1].
//
// Every element is one running sum that starts at 0.0 and receives its
// products X[i][j1] * X[i][j2] one at a time in ascending i, all in the
// element's own register: the engine never splits a sum. What it changes is
// which elements are in flight together:
// - a register tile of tile_rows values of j1 by tile_cols values of j2; each
//   SIMD lane is a different j2, so a vector add is tile_cols separate sums;
// - the thread's columns j1 are packed once ([tile][i][row]) and each panel of
//   tile_cols columns j2 is packed ([i][column]) before the thread's row tiles
//   pass over it, so the i loop reads two contiguous streams instead of one
//   cache line every row of X (rows are 8000 bytes apart).
// Elements of a tile left of the first j2 of their row are computed but never
// stored: they belong to another row's mirror copy.
#ifndef SORVANTEL_STATISTICS_COLUMN_PRODUCTS_H
#define SORVANTEL_STATISTICS_COLUMN_PRODUCTS_H

#include <omp.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "sorvantel.h"
#include "sorvantel_simd.h"
#include "sorvantel_scratch.h"

namespace column_products {

constexpr int vector_width = simd::lanes;
using vector_type = simd::vector;

// 6 x 16 doubles with 8-wide vectors: 12 accumulators, two panel vectors and
// a broadcast in the 32 vector registers. Per i: 8 loads for 12 multiplies
// and 12 additions, each accumulator updated once every 12 cycles, far more
// than an addition's latency.
constexpr int tile_rows = 6;
constexpr int tile_cols = 2 * vector_width;


// One tile over the full depth: sums[r][c] = 0.0 + products in ascending i.
template <int ROWS>
inline void tile_sums(int depth, const double *__restrict packed_rows, const double *__restrict packed_panel,
                      double sums[tile_rows][tile_cols]) {
  vector_type low[ROWS], high[ROWS];
  for (int r = 0; r < ROWS; r++) {
    low[r] = vector_type{};
    high[r] = vector_type{};
  }
  for (int i = 0; i < depth; i++) {
    vector_type panel_low, panel_high;
    simd::load(panel_low, packed_panel + (long)i * tile_cols);
    simd::load(panel_high, packed_panel + (long)i * tile_cols + vector_width);
    for (int r = 0; r < ROWS; r++) {
      double a = packed_rows[(long)i * tile_rows + r];
      low[r] = low[r] + a * panel_low;
      high[r] = high[r] + a * panel_high;
    }
  }
  for (int r = 0; r < ROWS; r++) {
    simd::store(sums[r], low[r]);
    simd::store(sums[r] + vector_width, high[r]);
  }
}

inline void tile_sums_rows(int rows, int depth, const double *packed_rows, const double *packed_panel,
                           double sums[tile_rows][tile_cols]) {
  switch (rows) {
    case 6: tile_sums<6>(depth, packed_rows, packed_panel, sums); break;
    case 5: tile_sums<5>(depth, packed_rows, packed_panel, sums); break;
    case 4: tile_sums<4>(depth, packed_rows, packed_panel, sums); break;
    case 3: tile_sums<3>(depth, packed_rows, packed_panel, sums); break;
    case 2: tile_sums<2>(depth, packed_rows, packed_panel, sums); break;
    default: tile_sums<1>(depth, packed_rows, packed_panel, sums); break;
  }
}

// The scratch of the products (made in main, see sorvantel_scratch.h): the
// packed columns j1 of every thread of a team of up to `threads`, in one
// area of the team (a thread's columns, padded to whole tiles, start
// tile_rows - 1 columns further per thread before it, so a team of any
// division fits), and each thread's packed panel.
inline std::size_t team_bytes(int cols, int depth, int threads) {
  return scratch_bytes<double>((std::size_t)(std::max(cols, 0) + (tile_rows - 1) * threads) * std::max(depth, 1));
}
inline std::size_t thread_bytes(int depth) { return scratch_bytes<double>((std::size_t)tile_cols * std::max(depth, 1)); }
// The scratch a program makes in main for the products of its `cols` columns
// of `depth` values; none in the in-order reference build, which packs nothing.
inline TeamScratch program_scratch([[maybe_unused]] int cols, [[maybe_unused]] int depth) {
#ifdef SORVANTEL_REFERENCE
  return TeamScratch(0, 0);
#else
  return TeamScratch(team_bytes(cols, depth, omp_get_max_threads()), thread_bytes(depth));
#endif
}
// The packed columns of the calling thread, whose first column is `first`,
// in the team's area packed_columns.
inline double *thread_columns(double *packed_columns, int first, int depth) {
  return packed_columns + (std::size_t)(first + (tile_rows - 1) * omp_get_thread_num()) * std::max(depth, 1);
}

// Rows [first, end) of C, by the calling thread: C[j1][j2] for j2 from
// j1 + skip (skip 0: the diagonal too; skip 1: strictly right of it) to
// cols - 1, each also copied to C[j2][j1]. X has depth rows and row stride
// stride; C has row stride stride. The thread's columns j1 are packed into
// packed_rows (see thread_columns), its panels into packed_panel (the
// thread's area of thread_bytes).
inline void products_of_rows(int first, int end, int cols, int depth, int skip, const double *X, double *C,
                             long stride, double *packed_rows, double *packed_panel) {
  if (first >= end || depth < 0) return;
  int tiles = (end - first + tile_rows - 1) / tile_rows;

  for (int t = 0; t < tiles; t++) {
    int row0 = first + t * tile_rows;
    double *target = packed_rows + (long)t * tile_rows * depth;
    for (int i = 0; i < depth; i++)
      for (int r = 0; r < tile_rows; r++)
        target[(long)i * tile_rows + r] = row0 + r < end ? X[(long)i * stride + row0 + r] : 0.0;
  }

  alignas(64) double sums[tile_rows][tile_cols];
  for (int col0 = first + skip; col0 < cols; col0 += tile_cols) {
    int width = std::min(tile_cols, cols - col0);
    for (int i = 0; i < depth; i++) {
      const double *source = X + (long)i * stride + col0;
      double *target = packed_panel + (long)i * tile_cols;
      for (int c = 0; c < tile_cols; c++) target[c] = c < width ? source[c] : 0.0;
    }
    for (int t = 0; t < tiles; t++) {
      int row0 = first + t * tile_rows;
      if (row0 + skip > col0 + width - 1) break;  // every element of this and later tiles is left of its row's start
      int rows = std::min(tile_rows, end - row0);
      tile_sums_rows(rows, depth, packed_rows + (long)t * tile_rows * depth, packed_panel, sums);
      for (int r = 0; r < rows; r++) {
        int j1 = row0 + r;
        for (int c = std::max(0, j1 + skip - col0); c < width; c++) {
          int j2 = col0 + c;
          C[(long)j1 * stride + j2] = sums[r][c];
          C[(long)j2 * stride + j1] = sums[r][c];
        }
      }
    }
  }
}

}  // namespace column_products

#endif
