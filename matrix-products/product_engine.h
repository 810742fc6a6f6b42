// The blocked dense product that every matrix product of the suite runs on
// (and the trailing updates of the factorisations).
//
// What it computes, for one thread's block of rows: for i in [0, rows), j in
// [0, cols), with k running 0, 1, ..., depth-1 in ascending order,
//
//   start:  Start::keep   C[i][j] as it is
//           Start::zero   C[i][j] = 0.0
//           Start::scale  C[i][j] = C[i][j] * beta
//   then per k, for each term t of the product (one, or two in their order):
//           p = l * r     where l = L_t[i][k]          (Left::plain)
//                             or l = alpha * L_t[i][k]  (Left::scaled, formed once per i, k)
//                             or l = L_t[k][i]          (Left::transposed)
//                         and   r = R_t[k][j]          (Right::rows)
//                             or r = R_t[j][k]          (Right::transposed)
//           Update::product_plus_c   C[i][j] = p + C[i][j]
//           Update::c_plus_product   C[i][j] = C[i][j] + p
//           Update::c_minus_product  C[i][j] = C[i][j] - p
//
// that is, every element receives exactly the IEEE operations of that loop
// nest, in that order, so the result is bit-identical to it. Only which
// elements are in flight together changes: a register tile of C is updated per
// k step (each SIMD lane a different element, no sum split), k is cut into
// blocks visited in ascending order with the tile written back to C between
// blocks (the running value is the same double), and the factors are packed
// into per-thread buffers first (a copy, or alpha times the element: the same
// product the loop nest forms).
//
// Use:
//
//   TeamScratch scratch(0, product_engine::Workspace::bytes);  // in main
//   ...
//   ScratchArea area = scratch.thread_area(product_engine::Workspace::bytes);
//   product_engine::Workspace workspace(area);   // per thread, in the region
//   product_engine::Product product;
//   product.rows = ...; product.cols = ...; product.depth = ...;
//   product.C = {&C[first_row][0], 1024};              // element [i][j] at C + i*stride + j
//   product.left = {&A[first_row][0], 1024};           // L[i][k], rows offset like C
//   product.right = {&B[0][0], 1024};                  // R[k][j], or R[j][k] when transposed
//   product.alpha = alpha; product.beta = beta;
//   product_engine::multiply<Left::scaled, Right::rows, Start::scale,
//                            Update::product_plus_c>(product, workspace);
//
// Two terms per k (C = p0 + C, then C = p1 + C, before the next k): set
// product.left_second and product.right_second as well; the first term then
// uses left/right, the second left_second/right_second.
//
// Triangular products: with product.depth_grows_with_row set, row i (counted
// from the block's first row) sums k < depth + i instead of k < depth.
//
// Symmetric results (the inner products of a matrix's columns, X^T X, with
// Left::transposed): with product.mirror set, row i stores only its columns
// j >= i + product.upper_from, and each of those also, once final, at its
// mirror image [j][i] of product.mirror (see Product).
//
// Factors packed ahead: a factor that several threads or products share can
// be packed once (pack_left_panels, pack_right_panels, for example each
// thread of a team a share of the panels, then a barrier) and handed to
// multiply through product.packed_left / product.packed_right, which then
// reads those panels instead of packing its own copy.
//
// A right factor that the whole team shares (the rows of the result divided
// among the threads, every thread's product reading all of the right
// factor): its panels are made in main (SharedRightPanels), and every thread
// of the team calls
//
//   product_engine::team_multiply<...>(product, shared_right, workspace);
//
// with its own rows of the product: the call packs the thread's share of the
// panels, waits for the team's (a barrier) and runs the product over them.
//
// Every operand carries its own row stride, so blocks of larger matrices
// (trailing updates of a factorisation) work as well as whole matrices. C
// must not overlap the factors. Sizes of 0 are allowed (nothing to do, or only
// the start applied when depth is 0).
#ifndef SORVANTEL_PRODUCT_ENGINE_H
#define SORVANTEL_PRODUCT_ENGINE_H

#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "sorvantel.h"
#include "sorvantel_scratch.h"
#include "sorvantel_simd.h"

namespace product_engine {

enum class Left { plain, scaled, transposed };
enum class Right { rows, transposed };
enum class Start { keep, zero, scale };
enum class Update { product_plus_c, c_plus_product, c_minus_product };

// A matrix operand: element [r][c] at data[r * stride + c].
struct Operand {
  const double *data = nullptr;
  long stride = 0;
};
struct Target {
  double *data = nullptr;
  long stride = 0;
};

// A factor packed beforehand (see pack_left_panels, pack_right_panels), for
// example once for a whole team: panel p (rows or columns tile*p on) holds
// depth index kk at data + p * panel_stride + kk * tile.
struct Packed {
  const double *data = nullptr;
  long panel_stride = 0;
};

struct Product {
  int rows = 0, cols = 0, depth = 0;
  Target C;
  Operand left, right;
  Operand left_second, right_second;  // the second term, when left_second.data is set
  double alpha = 1.0, beta = 1.0;
  // Row i of the product (counted from 0) sums k < depth + i instead of
  // k < depth: a triangular product. One term only; the factors are packed
  // over the full depth + rows - 1, so they must be readable there.
  bool depth_grows_with_row = false;
  // An upper triangle stored with its mirror, when mirror.data is set: row i
  // stores only columns j >= i + upper_from, each also, after its last k, at
  // mirror.data + j * mirror.stride + i. The tile's other elements are
  // computed but C there is neither read nor written: it is another row's
  // mirror image, which another thread may be writing. Not with a growing
  // depth.
  Target mirror;
  int upper_from = 0;
  // When set, the factor is read from these panels (which must hold exactly
  // what the engine would pack from left/right, for every depth index the
  // product uses) instead of being packed: row 0 of the product is the first
  // row of left panel 0, column 0 the first column of right panel 0.
  Packed packed_left, packed_right;
};

// The engine's geometry, for callers that lay their work out on its panels
// and tiles (a block of rows that starts on a left panel, columns on a right
// panel).
constexpr int lanes = simd::lanes;
// With 8 lanes (AVX-512), 8 x 24 doubles: 24 of the 32 vector registers hold
// C, three a row of the packed right factor, the rest a row's broadcast left
// value and the products (on one Zen 5 core, 135-136 GFLOP/s with its
// operands in L1; tiles of 21 to 28 accumulators, 7 x 24, 9 x 24, 12 x 16
// and 6 x 32, measured the same within the 3 % between runs). With 4, 6 x 8 doubles: 12 of the 16 vector registers
// hold C, two a row of the packed right factor, one the broadcast left
// value, one the product.
constexpr int tile_rows = lanes == 8 ? 8 : 6;
constexpr int tile_vectors = lanes == 8 ? 3 : 2;
// Columns of a register tile, and of a packed right panel; rows of a packed
// left panel are tile_rows.
constexpr int tile_cols = lanes * tile_vectors;

// k steps per depth block. A tile runs depth_block k steps between loading
// and storing its part of C, so C passes through the caches
// depth/depth_block times: 512 halves that traffic against 256 (on one core
// of a Zen 4, scaleprod 42 ms against 45 ms); the packed right panel of
// depth_block x tile_cols (96 KiB) then streams from L2, which the tile's
// few loads per k step allow.
constexpr int depth_block = 512;
// The row and column blocks, from the size of the L2 cache of the processor
// the program runs on (1 MiB per core on a Zen 4 or Zen 5: 96 rows, 240
// columns). The packed left block of row_block x depth_block (3/8 of L2)
// stays in L2 while the column tiles pass. The packed right block of
// depth_block x col_block (15/16 of L2) of a thread that packs its own is
// about its L2, so a team of threads that each pack a copy keeps them out of
// the shared L3. A right factor packed ahead for the team
// (SharedRightPanels) is one block.
struct Blocking {
  int row_block = 96;
  int col_block = 240;
};
// The largest blocks, for an L2 of 2 MiB or more (the workspace holds them).
constexpr int max_row_block = 192;
constexpr int max_col_block = 480;
// The blocks for an L2 of level2_bytes (0 or less: not known, the blocks of
// 1 MiB), whole tiles of at least one and at most the largest.
inline Blocking blocking_for_level2(long level2_bytes) {
  if (level2_bytes <= 0) level2_bytes = 1L << 20;
  const long depth_bytes = (long)depth_block * sizeof(double);
  Blocking blocking;
  blocking.row_block =
      (int)std::clamp(level2_bytes * 3 / 8 / depth_bytes / tile_rows * tile_rows, (long)tile_rows, (long)max_row_block);
  blocking.col_block = (int)std::clamp(level2_bytes * 15 / 16 / depth_bytes / tile_cols * tile_cols, (long)tile_cols,
                                       (long)max_col_block);
  return blocking;
}
// Read once as the program starts, before main (sysconf takes the size from
// the processor's cpuid on x86, no file is read), so no timed call asks.
inline const Blocking processor_blocking = blocking_for_level2(
#ifdef _SC_LEVEL2_CACHE_SIZE
    sysconf(_SC_LEVEL2_CACHE_SIZE)
#else
    0
#endif
);

// Written by the threads that finish a right factor's columns, a group at a
// time, into a layout shared by the team: columns [first, first +
// slot_group) of a packed right factor (first a multiple of slot_group,
// panels panel_stride apart) for depth indices [0, depth), column first + c
// from values[kk * values_stride + c] for c < real and zero for the others
// (all of them for null values). A group is one cache line of a panel at
// each depth index, so threads writing different groups share no line.
constexpr int slot_group = 8;
static_assert(tile_cols % slot_group == 0, "a group of slots fills part of a panel's line");
inline void pack_slot_group(int depth, int first, int real, const double *values, long values_stride, double *panels,
                            long panel_stride) {
  double *target = panels + (long)(first / tile_cols) * panel_stride + first % tile_cols;
  for (int kk = 0; kk < depth; kk++)
    for (int c = 0; c < slot_group; c++)
      target[kk * tile_cols + c] = c < real && values ? values[kk * values_stride + c] : 0.0;
}
// The slots of the last panel beyond a right factor's `cols` columns, zero.
inline void zero_panel_tail(int depth, int cols, double *panels, long panel_stride) {
  for (int first = (cols + slot_group - 1) / slot_group * slot_group; first % tile_cols != 0; first += slot_group)
    pack_slot_group(depth, first, 0, nullptr, 0, panels, panel_stride);
}

namespace detail {

using simd::load;
using simd::store;
using simd::unrolled;
using simd::vector;

// Columns packed together from a transposed right factor (a divisor of
// tile_cols).
constexpr int pack_group = 4;


constexpr int cache_line = 64;

// Cache lines that a tile asks for while it runs, one per k step from its
// first step on: its share of the next right panel. A panel of a right factor
// packed ahead for the team was written by other threads and sits in their
// caches, on a guest whose processors span several L3s often under another
// one; read on demand, the first row tile over each panel waits for its
// lines in turn. 15 threads of scaleprod on a Zen 5 guest: each thread's
// product took 1.7 to 2.1 ms over panels fresh from the packing, 1.4 to 1.5
// ms when run again over panels already in its own caches; with the row
// tiles over one panel each fetching their share of the next (96 KiB at depth
// blocks of 512), 1.6 to 1.8 ms, and scaleprod's median 3 % faster. Panels a
// thread packs itself it has just written into its own L2: tiles over them
// ask for nothing (asking as well measured 2 to 6 % slower in chainprod).
struct Prefetch {
  const char *first = nullptr;
  int lines = 0;
};

template <Update U>
inline void combine(vector &c, const vector &p) {
  if constexpr (U == Update::product_plus_c)
    c = p + c;
  else if constexpr (U == Update::c_plus_product)
    c = c + p;
  else
    c = c - p;
}

// One register tile: ROWS x (VECTORS * lanes) elements of C (the first
// col_count columns real), over the k steps [0, depth_count) of the packed
// panels, of which row r takes the first min(depth_count, row0_steps + r)
// when the depth grows with the row, all of them otherwise. A panel's last
// columns, when fewer than tile_cols are real, take a tile of fewer vectors.
//   packed_left[k * tile_rows + r], packed_right[k * tile_cols + c]
template <int ROWS, int VECTORS, Start S, Update U>
void update_tile(int depth_count, bool growing, int row0_steps, const double *__restrict packed_left,
                 const double *__restrict packed_right, double *C, long c_stride, int col_count, bool first_block,
                 double beta, const Prefetch &prefetch) {
  constexpr int width = VECTORS * lanes;
  double edge[ROWS * width];
  double *rows_of_c = C;
  long stride = c_stride;
  const bool partial = col_count < width;
  const bool read_c = !(first_block && S == Start::zero);
  if (partial) {
    for (int r = 0; r < ROWS; r++)
      for (int c = 0; c < width; c++) edge[r * width + c] = c < col_count && read_c ? C[r * c_stride + c] : 0.0;
    rows_of_c = edge;
    stride = width;
  }
  vector acc[ROWS][VECTORS];
  unrolled<ROWS>([&](auto r) {
    unrolled<VECTORS>([&](auto v) {
      if (read_c) {
        load(acc[r][v], rows_of_c + r * stride + v * lanes);
        if (S == Start::scale && first_block) acc[r][v] = acc[r][v] * beta;
      } else {
        acc[r][v] = vector{};  // +0.0 in every lane
      }
    });
  });
  // Per k step: a row of the packed right factor in VECTORS registers, each
  // multiplied by each row's left value (broadcast once into a register of
  // its own, see simd::times), each product added to its element.
  const int all_rows_end = growing ? std::min(std::max(row0_steps, 0), depth_count) : depth_count;
  // Inlined into both loops below: made a function of its own, GCC 12 kept
  // the tile in memory (scaleprod 2.4x slower on one thread).
  auto step = [&](int k) __attribute__((always_inline)) {
    vector right[VECTORS];
    unrolled<VECTORS>([&](auto v) { load(right[v], packed_right + k * tile_cols + v * lanes); });
    unrolled<ROWS>([&](auto r) {
      vector left;
      simd::broadcast(left, packed_left + k * tile_rows + r);
      unrolled<VECTORS>([&](auto v) {
        vector p;
        simd::times(p, right[v], left);
        combine<U>(acc[r][v], p);
      });
    });
  };
  // The first k steps each also ask for one cache line of the panel that
  // the next tiles read (see Prefetch).
  const int prefetch_end = std::min(prefetch.lines, all_rows_end);
  for (int k = 0; k < prefetch_end; k++) {
    __builtin_prefetch(prefetch.first + (long)k * cache_line, 0, 2);
    step(k);
  }
  for (int k = prefetch_end; k < all_rows_end; k++) step(k);
  // Growing depth: the last ROWS-1 steps are taken by the later rows only.
  const int some_rows_end = growing ? std::min(std::max(row0_steps + ROWS - 1, 0), depth_count) : depth_count;
  for (int k = all_rows_end; k < some_rows_end; k++) {
    vector right[VECTORS];
    unrolled<VECTORS>([&](auto v) { load(right[v], packed_right + k * tile_cols + v * lanes); });
    unrolled<ROWS>([&](auto r) {
      if (k >= row0_steps + r) return;
      vector left;
      simd::broadcast(left, packed_left + k * tile_rows + r);
      unrolled<VECTORS>([&](auto v) {
        vector p;
        simd::times(p, right[v], left);
        combine<U>(acc[r][v], p);
      });
    });
  }
  unrolled<ROWS>([&](auto r) {
    unrolled<VECTORS>([&](auto v) { store(rows_of_c + r * stride + v * lanes, acc[r][v]); });
  });
  if (partial)
    for (int r = 0; r < ROWS; r++)
      for (int c = 0; c < col_count; c++) C[r * c_stride + c] = edge[r * width + c];
}

// The tile for col_count real columns: the fewest vectors that hold them.
template <int ROWS, Start S, Update U, int VECTORS = 1>
void update_tile_columns(int depth_count, bool growing, int row0_steps, const double *packed_left,
                         const double *packed_right, double *C, long c_stride, int col_count, bool first_block,
                         double beta, const Prefetch &prefetch) {
  if constexpr (VECTORS < tile_vectors) {
    if (col_count > VECTORS * lanes) {
      update_tile_columns<ROWS, S, U, VECTORS + 1>(depth_count, growing, row0_steps, packed_left, packed_right, C,
                                                   c_stride, col_count, first_block, beta, prefetch);
      return;
    }
  }
  update_tile<ROWS, VECTORS, S, U>(depth_count, growing, row0_steps, packed_left, packed_right, C, c_stride,
                                   col_count, first_block, beta, prefetch);
}

template <Start S, Update U, int ROWS = tile_rows>
void update_tile_rows(int row_count, int depth_count, bool growing, int row0_steps, const double *packed_left,
                      const double *packed_right, double *C, long c_stride, int col_count, bool first_block,
                      double beta, const Prefetch &prefetch) {
  if constexpr (ROWS >= 1) {
    if (row_count == ROWS)
      update_tile_columns<ROWS, S, U>(depth_count, growing, row0_steps, packed_left, packed_right, C, c_stride,
                                      col_count, first_block, beta, prefetch);
    else
      update_tile_rows<S, U, ROWS - 1>(row_count, depth_count, growing, row0_steps, packed_left, packed_right, C,
                                       c_stride, col_count, first_block, beta, prefetch);
  }
}

// The mirror images of a tile's final stored elements (rows from row0,
// columns from col0 of the product, row r stored from column first_stored +
// r on, read back from C where the tile has just written them): column c
// of the tile is one run of rows in row col0 + c of the mirror.
inline void store_mirror(const Target &mirror, int row0, int col0, int row_count, int col_count, int first_stored,
                         const double *tile_c, long c_stride) {
  for (int c = std::max(0, first_stored); c < col_count; c++) {
    double *image = mirror.data + (long)(col0 + c) * mirror.stride + row0;
    const int image_rows = std::min(row_count, c - first_stored + 1);
    for (int r = 0; r < image_rows; r++) image[r] = tile_c[r * c_stride + c];
  }
}

// The factor's element for packed depth index kk: with two terms, even kk
// are the first term's k = kk/2, odd kk the second's.
struct Terms {
  Operand first, second;
  int count;
  const double *row(int t, long r) const {
    const Operand &o = t == 0 ? first : second;
    return o.data + r * o.stride;
  }
};

// packed[panel][kk][r] = (alpha *) L[row_begin + panel + r][kk]: panels of
// tile_rows rows panel_stride apart, depth indices [kk_begin, kk_begin +
// depth_count) from the panel's start on.
template <Left L>
void pack_left(const Terms &terms, int row_begin, int row_count, int kk_begin, int depth_count, double alpha,
               double *packed, long panel_stride) {
  if constexpr (L == Left::transposed) {
    // Row i of the product is column i of the source: the rows at one depth
    // index lie side by side in a row of the source, so depth outermost,
    // each source row read in one contiguous run and dealt out to the
    // panels (panel by panel, each depth index read a cache line one row of
    // the source, often a page, apart).
    for (int kk = kk_begin; kk < kk_begin + depth_count; kk++) {
      const double *source = terms.row(kk % terms.count, kk / terms.count) + row_begin;
      double *column = packed + (long)(kk - kk_begin) * tile_rows;
      for (int panel = 0; panel < row_count; panel += tile_rows) {
        const int height = std::min(tile_rows, row_count - panel);
        double *target = column + (long)(panel / tile_rows) * panel_stride;
        for (int r = 0; r < height; r++) target[r] = source[panel + r];
      }
    }
    return;
  }
  for (int panel = 0; panel < row_count; panel += tile_rows) {
    int height = std::min(tile_rows, row_count - panel);
    double *target = packed + (long)(panel / tile_rows) * panel_stride;
    if (height == tile_rows && terms.count == 1) {
      // A whole panel of one term: k outermost, so the panel is written in
      // order while its tile_rows rows are read side by side (as many
      // streams in flight; row by row, each row's start waited for memory).
      const double *source[tile_rows];
      for (int r = 0; r < tile_rows; r++) source[r] = terms.row(0, row_begin + panel + r);
      for (int k = kk_begin; k < kk_begin + depth_count; k++) {
        double *column = target + (long)(k - kk_begin) * tile_rows;
        for (int r = 0; r < tile_rows; r++) column[r] = L == Left::scaled ? alpha * source[r][k] : source[r][k];
      }
      continue;
    }
    for (int r = 0; r < height; r++)
      for (int t = 0; t < terms.count; t++) {
        const double *source = terms.row(t, row_begin + panel + r);
        // kk = k * count + t, for kk in the block
        int k_begin = (kk_begin + terms.count - 1 - t) / terms.count;
        int k_end = (kk_begin + depth_count + terms.count - 1 - t) / terms.count;
        for (int k = k_begin; k < k_end; k++) {
          double value = source[k];
          target[(k * terms.count + t - kk_begin) * tile_rows + r] = L == Left::scaled ? alpha * value : value;
        }
      }
  }
}

// packed[panel][kk][c] = R[kk][col_begin + panel + c] (or R[..][kk] when
// transposed): panels of tile_cols columns panel_stride apart, zero beyond
// the last column.
template <Right R>
void pack_right(const Terms &terms, int col_begin, int col_count, int kk_begin, int depth_count, double *packed,
                long panel_stride) {
  const int panels = (col_count + tile_cols - 1) / tile_cols;
  if constexpr (R == Right::rows) {
    // Row by row, so each row of the source is read in one contiguous run.
    for (int kk = kk_begin; kk < kk_begin + depth_count; kk++) {
      const double *source = terms.row(kk % terms.count, kk / terms.count) + col_begin;
      double *target = packed + (long)(kk - kk_begin) * tile_cols;
      for (int panel = 0; panel < panels; panel++) {
        int first = panel * tile_cols;
        double *panel_target = target + (long)panel * panel_stride;
        if (first + tile_cols <= col_count)
          for (int c = 0; c < tile_cols; c++) panel_target[c] = source[first + c];
        else
          for (int c = 0; c < tile_cols; c++) panel_target[c] = first + c < col_count ? source[first + c] : 0.0;
      }
    }
  } else {
    // Column j of the product is row j of the source, read along k. A group
    // of pack_group columns goes together, k outermost: each k step reads
    // one element from each of the group's rows (a few streams, each read
    // in order) and writes them side by side, so the panel is written in
    // order rather than once per column at a stride of tile_cols.
    for (int panel = 0; panel < panels; panel++) {
      const int first = panel * tile_cols;
      double *panel_target = packed + (long)panel * panel_stride;
      for (int group = 0; group < tile_cols; group += pack_group) {
        const int real = std::max(0, std::min(pack_group, col_count - first - group));
        for (int t = 0; t < terms.count; t++) {
          const double *source[pack_group];
          for (int c = 0; c < pack_group; c++)
            source[c] = c < real ? terms.row(t, col_begin + first + group + c) : nullptr;
          const int k_begin = (kk_begin + terms.count - 1 - t) / terms.count;
          const int k_end = (kk_begin + depth_count + terms.count - 1 - t) / terms.count;
          for (int k = k_begin; k < k_end; k++) {
            double *target = panel_target + ((long)k * terms.count + t - kk_begin) * tile_cols + group;
            if (real == pack_group)
              for (int c = 0; c < pack_group; c++) target[c] = source[c][k];
            else
              for (int c = 0; c < pack_group; c++) target[c] = c < real ? source[c][k] : 0.0;
          }
        }
      }
    }
  }
}

}  // namespace detail

// Packing buffers of one thread, from its scratch area (see
// sorvantel_scratch.h: allocated in main, so a kernel call allocates and
// first touches nothing): Workspace::bytes of it, room for the largest
// blocks. The products it serves run on the blocks it is given, those of
// the processor unless a test asks for others.
class Workspace {
  static constexpr long left_size = (long)max_row_block * depth_block;
  static constexpr long right_size = (long)depth_block * max_col_block;

 public:
  static constexpr std::size_t bytes = scratch_bytes<double>(left_size) + scratch_bytes<double>(right_size);

  explicit Workspace(ScratchArea &area, const Blocking &blocking = processor_blocking)
      : packed_left_(area.take<double>(left_size)), packed_right_(area.take<double>(right_size)), blocking_(blocking) {}
  Workspace(const Workspace &) = delete;
  Workspace &operator=(const Workspace &) = delete;
  double *packed_left() const { return packed_left_; }
  double *packed_right() const { return packed_right_; }
  const Blocking &blocking() const { return blocking_; }

 private:
  double *packed_left_;
  double *packed_right_;
  Blocking blocking_;
};

// The block length for total items cut into blocks of at most max_block:
// as even as the granule (a multiple of which every block but the last is)
// allows, so the last block is not a sliver.
inline int balanced_block(int total, int max_block, int granule) {
  int blocks = (total + max_block - 1) / max_block;
  int length = (total + blocks - 1) / blocks;
  return std::min(max_block, (length + granule - 1) / granule * granule);
}

template <Left L, Right R, Start S, Update U>
void multiply(const Product &product, Workspace &workspace) {
  using namespace detail;
  const int rows = product.rows, cols = product.cols;
  if (rows <= 0 || cols <= 0) return;
  double *C = product.C.data;
  const long c_stride = product.C.stride;
  const int term_count = product.left_second.data ? 2 : 1;
  const bool growing = product.depth_grows_with_row;
  const int deepest = growing ? product.depth + rows - 1 : product.depth;
  const int packed_depth = deepest > 0 ? deepest * term_count : 0;
  if (packed_depth == 0) {
    if (S == Start::keep && !product.mirror.data) return;
    for (int i = 0; i < rows; i++)
      for (int j = product.mirror.data ? std::max(0, i + product.upper_from) : 0; j < cols; j++) {
        double &c = C[i * c_stride + j];
        if (S != Start::keep) c = S == Start::zero ? 0.0 : c * product.beta;
        if (product.mirror.data) product.mirror.data[j * product.mirror.stride + i] = c;
      }
    return;
  }
  const Terms left{product.left, product.left_second, term_count};
  const Terms right{product.right, product.right_second, term_count};
  double *packed_left = workspace.packed_left();
  double *packed_right = workspace.packed_right();
  // Column blocks outermost: a thread packs each right block once; the left
  // blocks are packed again per column block. A right factor packed ahead
  // needs no block of the thread's own: then all columns are one block, and
  // each left block is packed once.
  const Blocking &blocking = workspace.blocking();
  const bool mirrored = product.mirror.data != nullptr;
  const int col_step = product.packed_right.data ? cols : balanced_block(cols, blocking.col_block, tile_cols);
  const int depth_step = balanced_block(packed_depth, depth_block, 1);
  const int row_step = balanced_block(rows, blocking.row_block, tile_rows);
  for (int jc = 0; jc < cols; jc += col_step) {
    const int col_count = std::min(col_step, cols - jc);
    for (int kc = 0; kc < packed_depth; kc += depth_step) {
      const int depth_count = std::min(depth_step, packed_depth - kc);
      const double *right_panels = packed_right;
      long right_stride = (long)depth_count * tile_cols;
      if (product.packed_right.data) {
        right_stride = product.packed_right.panel_stride;
        right_panels = product.packed_right.data + (long)(jc / tile_cols) * right_stride + (long)kc * tile_cols;
      } else {
        pack_right<R>(right, jc, col_count, kc, depth_count, packed_right, right_stride);
      }
      // An upper triangle needs only the rows that store a column of the
      // block: the others are neither packed nor passed over.
      const int block_rows = mirrored ? std::min(rows, std::max(0, jc + col_count - product.upper_from)) : rows;
      for (int ic = 0; ic < block_rows; ic += row_step) {
        const int row_count = std::min(row_step, block_rows - ic);
        const double *left_panels = packed_left;
        long left_stride = (long)depth_count * tile_rows;
        if (product.packed_left.data) {
          left_stride = product.packed_left.panel_stride;
          left_panels = product.packed_left.data + (long)(ic / tile_rows) * left_stride + (long)kc * tile_rows;
        } else {
          pack_left<L>(left, ic, row_count, kc, depth_count, product.alpha, packed_left, left_stride);
        }
        // While the row tiles pass over one right panel, each asks for its
        // share of the next panel's cache lines.
        const int row_tiles = (row_count + tile_rows - 1) / tile_rows;
        const int panel_lines = (int)(((long)depth_count * tile_cols * sizeof(double) + cache_line - 1) / cache_line);
        const int lines_per_tile = (panel_lines + row_tiles - 1) / row_tiles;
        for (int jr = 0; jr < col_count; jr += tile_cols) {
          // An upper triangle: the row tiles down to the last one with a
          // row that stores a column of the panel (the ones below store
          // nothing there, so they neither run nor ask for C).
          const int panel_rows =
              mirrored ? std::min(row_count, std::max(0, jc + jr + std::min(tile_cols, col_count - jr) -
                                                             product.upper_from - ic))
                       : row_count;
          for (int ir = 0; ir < panel_rows; ir += tile_rows) {
            Prefetch prefetch;
            if (product.packed_right.data && jr + tile_cols < col_count) {
              const int first_line = ir / tile_rows * lines_per_tile;
              prefetch.first = reinterpret_cast<const char *>(right_panels + (long)(jr / tile_cols + 1) * right_stride) +
                               (long)first_line * cache_line;
              prefetch.lines = std::max(0, std::min(lines_per_tile, panel_lines - first_line));
            }
            // The next tile's rows of C on their way to the cache while this
            // tile runs (its first touch otherwise waits for memory).
            const int next_ir = ir + tile_rows < panel_rows ? ir + tile_rows : 0;
            const int next_jr = ir + tile_rows < panel_rows ? jr : jr + tile_cols;
            if (next_jr < col_count) {
              const double *next = C + (long)(ic + next_ir) * c_stride + jc + next_jr;
              const int next_rows = std::min(tile_rows, row_count - next_ir);
              const int next_cols = std::min(tile_cols, col_count - next_jr);
              for (int r = 0; r < next_rows; r++)
                for (int c = 0; c < next_cols; c += 8) __builtin_prefetch(next + r * c_stride + c, 1);
            }
            const int tile_row_count = std::min(tile_rows, row_count - ir);
            const int tile_col_count = std::min(tile_cols, col_count - jr);
            double *tile_c = C + (long)(ic + ir) * c_stride + jc + jr;
            auto run_tile = [&](double *target, long target_stride) {
              update_tile_rows<S, U>(tile_row_count, depth_count, growing, product.depth + ic + ir - kc,
                                     left_panels + (long)(ir / tile_rows) * left_stride,
                                     right_panels + (long)(jr / tile_cols) * right_stride, target, target_stride,
                                     tile_col_count, kc == 0, product.beta, prefetch);
            };
            if (!mirrored) {
              run_tile(tile_c, c_stride);
              continue;
            }
            // An upper triangle: row r of the tile stores its columns from
            // first_stored + r on.
            const int first_stored = ic + ir + product.upper_from - (jc + jr);
            if (first_stored >= tile_col_count) continue;  // no row stores anything
            if (first_stored + tile_row_count - 1 <= 0) {
              run_tile(tile_c, c_stride);
            } else {
              // The tile runs on a copy that holds C's values where they are
              // stored and 0.0 elsewhere; only those go back (the rest, left
              // of their rows' first columns, are not this tile's to write).
              alignas(64) double part[tile_rows * tile_cols];
              const bool read_c = !(kc == 0 && S == Start::zero);
              for (int r = 0; r < tile_row_count; r++)
                for (int c = 0; c < tile_col_count; c++)
                  part[r * tile_cols + c] = c >= first_stored + r && read_c ? tile_c[r * c_stride + c] : 0.0;
              run_tile(part, tile_cols);
              for (int r = 0; r < tile_row_count; r++)
                for (int c = std::max(0, first_stored + r); c < tile_col_count; c++)
                  tile_c[r * c_stride + c] = part[r * tile_cols + c];
            }
            if (kc + depth_count == packed_depth)
              store_mirror(product.mirror, ic + ir, jc + jr, tile_row_count, tile_col_count, first_stored, tile_c,
                           c_stride);
          }
        }
      }
    }
  }
}

// Packing ahead, for factors that several products (or the threads of a
// team) share: the panels a product then reads through packed_left or
// packed_right. pack_left_panels packs rows [first_row, first_row +
// row_count) of the product's left factor (first_row a multiple of
// tile_rows), pack_right_panels columns [first_col, first_col + col_count) of
// its right factor (first_col a multiple of tile_cols; a last panel's columns
// beyond them are zero), each over the packed depth indices [kk_begin,
// kk_end) (with two terms, kk = 2k for the first, 2k + 1 for the second), into
// panels of the layout of Packed starting at data. Disjoint rows, columns or
// depth ranges may be packed by different threads.
template <Left L>
void pack_left_panels(const Product &product, int first_row, int row_count, int kk_begin, int kk_end, double *data,
                      long panel_stride) {
  using namespace detail;
  if (row_count <= 0 || kk_end <= kk_begin) return;
  const int term_count = product.left_second.data ? 2 : 1;
  const Terms left{product.left, product.left_second, term_count};
  pack_left<L>(left, first_row, row_count, kk_begin, kk_end - kk_begin, product.alpha,
               data + (long)(first_row / tile_rows) * panel_stride + (long)kk_begin * tile_rows, panel_stride);
}

template <Right R>
void pack_right_panels(const Product &product, int first_col, int col_count, int kk_begin, int kk_end, double *data,
                       long panel_stride) {
  using namespace detail;
  if (col_count <= 0 || kk_end <= kk_begin) return;
  const int term_count = product.left_second.data ? 2 : 1;
  const Terms right{product.right, product.right_second, term_count};
  pack_right<R>(right, first_col, col_count, kk_begin, kk_end - kk_begin,
                data + (long)(first_col / tile_cols) * panel_stride + (long)kk_begin * tile_cols, panel_stride);
}

// The right factor of products that a team (or a loop of products) shares,
// packed once over its whole packed depth: every product then reads these
// panels (product.packed_right = panels()) instead of packing its own copy.
// Its memory is the team's scratch area: bytes(cols, packed_depth) of it.
class SharedRightPanels {
 public:
  static std::size_t bytes(int cols, int packed_depth) {
    return scratch_bytes<double>((std::size_t)std::max(1L, panel_count(cols) * panel_stride(packed_depth)));
  }
  // For right factors of `cols` columns over `packed_depth` packed depth
  // indices (the depth, twice it with two terms per k).
  SharedRightPanels(int cols, int packed_depth, ScratchArea &area)
      : cols_(cols),
        packed_depth_(packed_depth),
        panel_stride_(panel_stride(packed_depth)),
        panel_count_(panel_count(cols)),
        data_(area.take<double>((std::size_t)std::max(1L, panel_count_ * panel_stride_))) {}
  SharedRightPanels(const SharedRightPanels &) = delete;
  SharedRightPanels &operator=(const SharedRightPanels &) = delete;

  // Packs the calling thread's share of the panels; once every thread of the
  // team has packed its share (a barrier), the panels are complete. A right
  // factor of rows is shared out by depth (the static schedule over the
  // packed depth indices, every panel's part of them): each thread reads
  // whole rows of the source, in order. Shared out by panels, each thread
  // read a few hundred bytes of every row, one page apart, and waited for
  // memory on each (15 threads of scaleprod on a Zen 5 guest: 0.11 to 0.22
  // ms per thread to pack, by depth 0.08 to 0.21). A transposed factor is
  // shared out by panels, whose source rows are then read whole.
  template <Right R>
  void pack_share(const Product &product) {
    if constexpr (R == Right::rows) {
      int kk_begin, kk_end;
      sorvantel_static_block(packed_depth_, &kk_begin, &kk_end);
      pack_right_panels<R>(product, 0, cols_, kk_begin, kk_end, data_, panel_stride_);
    } else {
      int first_panel, end_panel;
      sorvantel_static_block((int)panel_count_, &first_panel, &end_panel);
      pack<R>(product, first_panel, end_panel);
    }
  }
  // Every thread of the team, inside the region: packs the calling thread's
  // share, then waits at a barrier for the team's, after which the panels
  // are complete for all of them.
  template <Right R>
  Packed pack_for_team(const Product &product) {
    pack_share<R>(product);
#pragma omp barrier
    return panels();
  }
  Packed panels() const { return {data_, panel_stride_}; }

 private:
  static long panel_stride(int packed_depth) { return (long)packed_depth * tile_cols; }
  static long panel_count(int cols) { return (cols + tile_cols - 1) / tile_cols; }

  template <Right R>
  void pack(const Product &product, int first_panel, int end_panel) {
    const int first_col = first_panel * tile_cols;
    pack_right_panels<R>(product, first_col, std::min(cols_, end_panel * tile_cols) - first_col, 0,
                         packed_depth_, data_, panel_stride_);
  }

  int cols_, packed_depth_;
  long panel_stride_, panel_count_;
  double *data_;
};

// How a team of one thread runs a product whose right factor the team
// shares: Alone::shares packs it whole ahead as a team does (then all
// columns are one block, so each block of the left factor is packed once,
// not once per block of the right one); Alone::packs_own leaves the packing
// to the engine, block by block as it goes, each block still in the
// thread's cache when its tiles read it.
enum class Alone { shares, packs_own };

// The product of a thread of a team whose threads share the right factor,
// called by every thread of the team inside the region (it holds a
// barrier): the thread's own rows of the result in product (its rows, the
// team's columns, depth and right factor, which `shared` was made for). The
// thread packs its share of the panels, the team waits for all of them (the
// barrier), and the thread's product reads them. The panels hold exactly
// what the engine would pack itself, so every element receives the same
// operations in the same order as with a thread's own packing; the barrier
// also completes, as the loop nest's, whatever the team wrote before the
// call (a factor that an earlier product of the region made).
template <Left L, Right R, Start S, Update U>
void team_multiply(Product product, SharedRightPanels &shared, Workspace &workspace, Alone alone = Alone::shares) {
  if (alone == Alone::shares || omp_get_num_threads() > 1) product.packed_right = shared.pack_for_team<R>(product);
  multiply<L, R, S, U>(product, workspace);
}

// The column products of a data matrix X (depth rows of cols columns, row
// stride `stride`) for the thread's columns [first, end), called by every
// thread of the team inside the region (it holds team_multiply's barrier):
// C[j1][j2] = C[j1][j2] + X[i][j1] * X[i][j2] over ascending i, from each
// element's value before the call, for j2 from j1 + upper_from, each stored
// also at C[j2][j1]. X is packed once for the team into `shared` (made for
// cols columns and depth rows); a team of one packs its own as it goes.
inline void team_column_products(int first, int end, int cols, int depth, const double *X, double *C, long stride,
                                 int upper_from, SharedRightPanels &shared, const TeamScratch &scratch) {
  ScratchArea area = scratch.thread_area(Workspace::bytes);
  Workspace workspace(area);
  Product product;
  product.rows = end - first;
  product.cols = cols;
  product.depth = depth;
  product.C = {C + first * stride, stride};
  product.mirror = {C + first, stride};
  product.upper_from = first + upper_from;
  product.left = {X + first, stride};
  product.right = {X, stride};
  team_multiply<Left::transposed, Right::rows, Start::zero, Update::c_plus_product>(product, shared, workspace,
                                                                                      Alone::packs_own);
}

}  // namespace product_engine

#endif
