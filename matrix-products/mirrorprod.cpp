// mirrorprod: a square-matrix product update on 1024 by 1024 doubles: for
// every C[i][j], the dot product of rows 0 to j-2 of column i of A with those
// of column j of B, while alpha*A[k][i]*B[i][j] is added into rows k = 0 to
// j-2 of column j of C; then C[i][j] becomes beta times itself plus
// alpha*A[i][i]*B[i][j] plus alpha times the dot product.
#include <omp.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "product_engine.h"
#include "sorvantel.h"
#include "sorvantel_simd.h"
#include "sorvantel_scratch.h"

static constexpr int extent = 1024;

static void init_array(int rows, int cols, double *alpha, double *beta, double C[extent][extent],
                       double A[extent][extent], double B[extent][extent]) {
  *alpha = 32412.0;
  *beta = 2123.0;
  for (int i = 0; i < rows; i++)
    for (int j = 0; j < cols; j++) {
      C[i][j] = ((double)i * (double)j) / (double)rows;
      B[i][j] = ((double)i * (double)j) / (double)rows;
    }
  for (int i = 0; i < cols; i++)
    for (int j = 0; j < cols; j++) A[i][j] = ((double)i * (double)j) / (double)rows;
}

// The loop nest that defines the result.
[[maybe_unused]] static void defining_loop_nest(int rows, int cols, double alpha, double beta,
                                                double C[extent][extent], double A[extent][extent],
                                                double B[extent][extent]) {
  for (int i = 0; i < rows; i++)
    for (int j = 0; j < cols; j++) {
      double acc = 0.0;
      for (int k = 0; k < j - 1; k++) {
        C[k][j] = (alpha * A[k][i]) * B[i][j] + C[k][j];
        acc = A[k][i] * B[k][j] + acc;
      }
      C[i][j] = (C[i][j] * beta + (alpha * A[i][i]) * B[i][j]) + alpha * acc;
    }
}

#ifndef SORVANTEL_REFERENCE
// The fast kernel. For a fixed column j every statement of the nest reads and
// writes column j of C only (A and B are never written), so columns are
// independent and each thread takes a range of them. Within column j, element
// C[k][j] receives, in the loop nest's order:
//   for i = 0, 1, ..., rows-1:
//     if k <= j-2:  x = (alpha*A[k][i])*B[i][j] + x         (the term of i)
//     if i == k:    x = (x*beta + (alpha*A[k][k])*B[k][j]) + alpha*acc(k, j)
// with acc(k, j) = A[m][k]*B[m][j] summed from 0.0 for m = 0 .. j-2 ascending,
// a value of A and B alone. So the kernel computes, per register tile of C
// (tile_rows rows k by tile_cols columns j): first the tile's acc values
// (the columns' sums end at different m: the last m steps are masked per
// lane), then the tile's running values over all i in order, with the
// rewrite of row k at i == k, and the terms of i masked off in the lanes where
// k > j-2. Every element receives the loop nest's operations in its order.
//
// Columns are divided so that the team is balanced: column j costs about
// 2*j*rows operations (its terms and its sums), so column ranges are cut at
// equal shares of the running total, not of the column count. A's packed
// forms are the same for every column, so the team makes them once (a
// barrier before any thread reads them); each thread packs its own columns
// of B.
namespace {

using simd::lanes;
using simd::vector;
typedef simd::longs<lanes> lane_mask;

// 8 x 16 doubles with wide vectors (16 registers hold the running values),
// 6 x 8 otherwise (12 of the 16 registers).
constexpr int tile_rows = lanes == 8 ? 8 : 6;
constexpr int tile_vectors = 2;
constexpr int tile_cols = tile_vectors * lanes;
// Columns per block: the block's packed B (rows x col_block doubles, 1.5 MiB
// at 1024 rows) stays in L2 while every row tile passes over it; A's packed
// rows are made once per block.
constexpr int col_block = 12 * tile_cols;

// target = yes in the lanes of take, target unchanged elsewhere (a bitwise
// blend: the bits of either operand, nothing computed). Vectors go by
// reference, like the engine's, so no vector crosses a call by value.
inline void take_where(vector &target, const lane_mask &take, const vector &yes) {
  target = (vector)(((lane_mask)yes & take) | ((lane_mask)target & ~take));
}

// The lanes of a vector whose first column is first_col with column >= threshold.
inline void columns_from(lane_mask &take, int first_col, int threshold) {
  long long bits[lanes];
  for (int c = 0; c < lanes; c++) bits[c] = first_col + c >= threshold ? -1 : 0;
  std::memcpy(&take, bits, sizeof take);
}

enum class Terms { all, masked };

// One tile of C: rows [k0, k0 + ROWS), columns [jt, jt + tile_cols) of which
// col_count are real. packed_b[i * tile_cols + c] = B[i][jt + c] (0.0 beyond),
// alpha_a[i * tile_rows + r] = alpha * A[k0 + r][i],
// a_t[m * tile_rows + r] = A[m][k0 + r].
template <int ROWS, Terms T>
void update_tile(int k0, int jt, int col_count, int rows, int cols, double alpha, double beta,
                 const double *__restrict packed_b, const double *__restrict alpha_a,
                 const double *__restrict a_t, double C[extent][extent], bool any_terms) {
  // The tile's acc values, rows k < rows only (other rows have no rewrite).
  alignas(64) double sums[ROWS][tile_cols] = {};
  if (k0 < rows) {
    vector acc[ROWS][tile_vectors];
    for (int r = 0; r < ROWS; r++)
      for (int v = 0; v < tile_vectors; v++) acc[r][v] = vector{};
    // Every column of the tile sums m = 0 .. jt-2; the later m only in the
    // lanes whose column j has m <= j-2.
    const int full_end = std::max(0, jt - 1);
    for (int m = 0; m < full_end; m++) {
      vector b[tile_vectors];
      for (int v = 0; v < tile_vectors; v++) simd::load(b[v], packed_b + m * tile_cols + v * lanes);
      for (int r = 0; r < ROWS; r++) {
        const double a = a_t[m * tile_rows + r];
        for (int v = 0; v < tile_vectors; v++) {
          vector p = a * b[v];
          acc[r][v] = p + acc[r][v];
        }
      }
    }
    const int masked_end = std::min(jt + tile_cols - 2, cols - 2);
    for (int m = full_end; m < masked_end; m++) {
      vector b[tile_vectors];
      lane_mask take[tile_vectors];
      for (int v = 0; v < tile_vectors; v++) {
        simd::load(b[v], packed_b + m * tile_cols + v * lanes);
        columns_from(take[v], jt + v * lanes, m + 2);
      }
      for (int r = 0; r < ROWS; r++) {
        const double a = a_t[m * tile_rows + r];
        for (int v = 0; v < tile_vectors; v++) {
          vector p = a * b[v];
          take_where(acc[r][v], take[v], p + acc[r][v]);
        }
      }
    }
    for (int r = 0; r < ROWS; r++)
      for (int v = 0; v < tile_vectors; v++) simd::store(&sums[r][v * lanes], acc[r][v]);
  }

  double edge[ROWS * tile_cols];
  double *rows_of_c = &C[k0][jt];
  long stride = extent;
  const bool partial = col_count < tile_cols;
  if (partial) {
    for (int r = 0; r < ROWS; r++)
      for (int c = 0; c < tile_cols; c++) edge[r * tile_cols + c] = c < col_count ? C[k0 + r][jt + c] : 0.0;
    rows_of_c = edge;
    stride = tile_cols;
  }
  vector x[ROWS][tile_vectors];
  for (int r = 0; r < ROWS; r++)
    for (int v = 0; v < tile_vectors; v++) simd::load(x[r][v], rows_of_c + r * stride + v * lanes);
  // Row r takes the term of i in the lanes with j >= k0 + r + 2.
  lane_mask take[ROWS][tile_vectors];
  if (T == Terms::masked)
    for (int r = 0; r < ROWS; r++)
      for (int v = 0; v < tile_vectors; v++) columns_from(take[r][v], jt + v * lanes, k0 + r + 2);

  auto add_term = [&](int i) {
    vector b[tile_vectors];
    for (int v = 0; v < tile_vectors; v++) simd::load(b[v], packed_b + i * tile_cols + v * lanes);
    for (int r = 0; r < ROWS; r++) {
      const double a = alpha_a[i * tile_rows + r];
      for (int v = 0; v < tile_vectors; v++) {
        vector p = a * b[v];
        if (T == Terms::masked)
          take_where(x[r][v], take[r][v], p + x[r][v]);
        else
          x[r][v] = p + x[r][v];
      }
    }
  };
  const int before_end = std::min(k0, rows);
  const int diagonal_end = std::min(k0 + ROWS, rows);
  if (any_terms)
    for (int i = 0; i < before_end; i++) add_term(i);
#pragma GCC unroll 8
  for (int r = 0; r < ROWS; r++) {
    const int i = k0 + r;
    if (i < diagonal_end) {
      if (any_terms) add_term(i);
      const double diagonal = alpha_a[i * tile_rows + r];  // alpha * A[i][i]
      for (int v = 0; v < tile_vectors; v++) {
        vector b, sum;
        simd::load(b, packed_b + i * tile_cols + v * lanes);
        simd::load(sum, &sums[r][v * lanes]);
        x[r][v] = (x[r][v] * beta + diagonal * b) + alpha * sum;
      }
    }
  }
  if (any_terms)
    for (int i = std::max(diagonal_end, before_end); i < rows; i++) add_term(i);

  for (int r = 0; r < ROWS; r++)
    for (int v = 0; v < tile_vectors; v++) simd::store(rows_of_c + r * stride + v * lanes, x[r][v]);
  if (partial)
    for (int r = 0; r < ROWS; r++)
      for (int c = 0; c < col_count; c++) C[k0 + r][jt + c] = edge[r * tile_cols + c];
}

template <int ROWS = tile_rows>
void update_tile_rows(int row_count, int k0, int jt, int col_count, int rows, int cols, double alpha, double beta,
                      const double *packed_b, const double *alpha_a, const double *a_t, double C[extent][extent]) {
  if constexpr (ROWS >= 1) {
    if (row_count != ROWS) {
      update_tile_rows<ROWS - 1>(row_count, k0, jt, col_count, rows, cols, alpha, beta, packed_b, alpha_a, a_t, C);
      return;
    }
    // Terms reach row k in the columns j >= k + 2.
    const int last_col = jt + col_count - 1;
    const bool any_terms = last_col >= k0 + 2;
    if (jt >= k0 + ROWS + 1 || !any_terms)
      update_tile<ROWS, Terms::all>(k0, jt, col_count, rows, cols, alpha, beta, packed_b, alpha_a, a_t, C, any_terms);
    else
      update_tile<ROWS, Terms::masked>(k0, jt, col_count, rows, cols, alpha, beta, packed_b, alpha_a, a_t, C, true);
  }
}

// The first column of thread t's range: ranges cut at equal shares of the
// columns' total cost (column j: its j-1 terms and sums, and its rewrites),
// at multiples of tile_cols.
int range_begin(int t, int team, int cols) {
  if (t <= 0) return 0;
  if (t >= team) return cols;
  double total = 0.0;
  for (int j = 0; j < cols; j++) total += (double)std::max(j - 1, 0) + 1.0;
  const double share = total * t / team;
  double running = 0.0;
  int j = 0;
  while (j < cols && running + (double)std::max(j - 1, 0) + 1.0 <= share) running += (double)std::max(j - 1, 0) + 1.0, j++;
  return std::min(cols, (j + tile_cols / 2) / tile_cols * tile_cols);
}

// A's two packed forms, shared by the team (every thread's columns need all
// of A's rows): per tile of tile_rows rows k0 .. k0+tile_rows-1,
//   alpha_a: [i][r] = alpha * A[k0 + r][i] for i < rows (the terms' factors),
//   a_t:     [m][r] = A[m][k0 + r] for m < cols-2, tiles with k0 < rows (the sums').
struct PackedA {
  int rows, sum_depth, c_rows, tiles;
  double *alpha_a, *a_t;
  double *alpha_a_tile(int k0) const { return alpha_a + (long)(k0 / tile_rows) * rows * tile_rows; }
  double *a_t_tile(int k0) const { return a_t + (long)(k0 / tile_rows) * sum_depth * tile_rows; }
};

// The team's share of the packing: tiles divided by the static schedule.
void pack_a(const PackedA &packed, double alpha, double A[extent][extent]) {
  int first, end;
  sorvantel_static_block(packed.tiles, &first, &end);
  for (int tile = first; tile < end; tile++) {
    const int k0 = tile * tile_rows, row_count = std::min(tile_rows, packed.c_rows - k0);
    double *alpha_a = packed.alpha_a_tile(k0);
    for (int r = 0; r < row_count; r++)
      for (int i = 0; i < packed.rows; i++) alpha_a[i * tile_rows + r] = alpha * A[k0 + r][i];
    if (k0 < packed.rows) {
      double *a_t = packed.a_t_tile(k0);
      for (int m = 0; m < packed.sum_depth; m++)
        for (int r = 0; r < row_count; r++) a_t[m * tile_rows + r] = A[m][k0 + r];
    }
  }
}

// The doubles of a thread's packed columns of B for rows x cols.
long packed_b_size(int rows, int cols, int j_begin, int j_end) {
  // B rows read: the terms' i < rows and the sums' m <= cols-3.
  const int depth_b = std::max(rows, cols - 2);
  const int block_width = std::max(0, std::min(col_block, j_end - j_begin));
  const int block_panels = (block_width + tile_cols - 1) / tile_cols;
  return (long)block_panels * tile_cols * std::max(depth_b, 1);
}

void update_columns(int j_begin, int j_end, int rows, int cols, double alpha, double beta, double C[extent][extent],
                    double B[extent][extent], const PackedA &packed, const TeamScratch &scratch) {
  const long b_size = packed_b_size(rows, cols, j_begin, j_end);
  ScratchArea area = scratch.thread_area(scratch_bytes<double>(b_size));
  if (j_begin >= j_end) return;
  const int depth_b = std::max(rows, cols - 2);
  // Rows of C touched: k < rows (rewritten) and k <= j-2 (receiving terms).
  const int c_rows = std::max(rows, j_end - 2);
  double *packed_b = area.take<double>(b_size);

  for (int jb = j_begin; jb < j_end; jb += col_block) {
    const int width = std::min(col_block, j_end - jb);
    const int panels = (width + tile_cols - 1) / tile_cols;
    for (int i = 0; i < depth_b; i++)
      for (int p = 0; p < panels; p++) {
        double *target = packed_b + (long)p * tile_cols * depth_b + (long)i * tile_cols;
        for (int c = 0; c < tile_cols; c++) {
          const int j = jb + p * tile_cols + c;
          target[c] = j < jb + width ? B[i][j] : 0.0;
        }
      }
    const int block_rows = std::min(c_rows, std::max(rows, jb + width - 2));
    for (int k0 = 0; k0 < block_rows; k0 += tile_rows) {
      const int row_count = std::min(tile_rows, block_rows - k0);
      for (int p = 0; p < panels; p++) {
        const int jt = jb + p * tile_cols;
        update_tile_rows(row_count, k0, jt, std::min(tile_cols, jb + width - jt), rows, cols, alpha, beta,
                         packed_b + (long)p * tile_cols * depth_b, packed.alpha_a_tile(k0), packed.a_t_tile(k0), C);
      }
    }
  }
}

// The team's packed A and each thread's packed columns of B.
std::size_t mirrorprod_team_bytes(int rows, int cols) {
  const int c_rows = std::max(rows, cols - 2), tiles = (c_rows + tile_rows - 1) / tile_rows;
  const long a_t_size = (long)((std::min(rows, c_rows) + tile_rows - 1) / tile_rows) * std::max(cols - 2, 0) * tile_rows;
  return scratch_bytes<double>((long)tiles * rows * tile_rows + a_t_size + 1);
}

}  // namespace
#endif

// The kernel's scratch, made in main (sorvantel_scratch.h).
static TeamScratch mirrorprod_scratch([[maybe_unused]] int rows, [[maybe_unused]] int cols) {
#ifdef SORVANTEL_REFERENCE
  return TeamScratch(0, 0);
#else
  return TeamScratch(mirrorprod_team_bytes(rows, cols), scratch_bytes<double>(packed_b_size(rows, cols, 0, col_block)));
#endif
}

static void kernel_mirrorprod(int rows, int cols, double alpha, double beta, double C[extent][extent],
                              double A[extent][extent], double B[extent][extent],
                              [[maybe_unused]] const TeamScratch &scratch) {
#ifdef SORVANTEL_REFERENCE
  defining_loop_nest(rows, cols, alpha, beta, C, A, B);
#else
  // A is packed once for the team, each thread's B columns by the thread.
  PackedA packed;
  packed.rows = std::max(rows, 0);
  packed.sum_depth = std::max(cols - 2, 0);
  packed.c_rows = std::max(packed.rows, cols - 2);
  packed.tiles = (packed.c_rows + tile_rows - 1) / tile_rows;
  const long alpha_a_size = (long)packed.tiles * packed.rows * tile_rows;
  const long a_t_size = (long)((std::min(packed.rows, packed.c_rows) + tile_rows - 1) / tile_rows) *
                        packed.sum_depth * tile_rows;
  ScratchArea team_area = scratch.team_area(scratch_bytes<double>(alpha_a_size + a_t_size + 1));
  double *buffer = team_area.take<double>(alpha_a_size + a_t_size + 1);
  packed.alpha_a = buffer;
  packed.a_t = buffer + alpha_a_size;
#pragma omp parallel
  {
    pack_a(packed, alpha, A);
#pragma omp barrier
    const int team = omp_get_num_threads(), t = omp_get_thread_num();
    update_columns(range_begin(t, team, cols), range_begin(t + 1, team, cols), rows, cols, alpha, beta, C, B,
                   packed, scratch);
  }
#endif
}

static void print_array(int rows, int cols, double C[extent][extent]) {
  sorvantel_dump_begin();
  for (int i = 0; i < rows; i++)
    for (int j = 0; j < cols; j++) sorvantel_dump_double(C[i][j], i * rows + j);
  sorvantel_dump_closing_newline();
  sorvantel_dump_end();
}

int main(int argc, char **argv) {
  int rows = 1024;
  int cols = 1024;
  double alpha, beta;

  auto C = (double(*)[extent][extent])sorvantel_alloc_data(extent * extent, sizeof(double));
  auto A = (double(*)[extent][extent])sorvantel_alloc_data(extent * extent, sizeof(double));
  auto B = (double(*)[extent][extent])sorvantel_alloc_data(extent * extent, sizeof(double));
  TeamScratch scratch = mirrorprod_scratch(rows, cols);

  init_array(rows, cols, &alpha, &beta, *C, *A, *B);

  sorvantel_timer_start();
  kernel_mirrorprod(rows, cols, alpha, beta, *C, *A, *B, scratch);
  sorvantel_timer_stop();
  sorvantel_timer_print();

  if (sorvantel_dump_requested(argc, argv)) print_array(rows, cols, *C);

  std::free(C);
  std::free(A);
  std::free(B);
  scratch.release();
  return 0;
}
