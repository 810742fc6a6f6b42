// scaleprod: the scaled dense matrix product C := alpha*A*B + beta*C on
// 1024 by 1024 doubles, the rows of C divided among the thread team.
#include <omp.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "sorvantel.h"

static constexpr int extent = 1024;

static void init_array(int rows, int cols, int depth, double *alpha, double *beta,
                       double C[extent][extent], double A[extent][extent], double B[extent][extent]) {
  *alpha = 32412.0;
  *beta = 2123.0;
  for (int i = 0; i < rows; i++)
    for (int j = 0; j < cols; j++) C[i][j] = ((double)i * (double)j) / (double)rows;
  for (int i = 0; i < rows; i++)
    for (int j = 0; j < depth; j++) A[i][j] = ((double)i * (double)j) / (double)rows;
  for (int i = 0; i < depth; i++)
    for (int j = 0; j < cols; j++) B[i][j] = ((double)i * (double)j) / (double)rows;
}

// The loop nest that defines the result: every C[i][j] is scaled by beta, then
// receives (alpha*A[i][k])*B[k][j] for k ascending.
[[maybe_unused]] static void defining_loop_nest(int rows, int cols, int depth, double alpha, double beta,
                               double C[extent][extent], double A[extent][extent], double B[extent][extent]) {
  for (int i = 0; i < rows; i++)
    for (int j = 0; j < cols; j++) {
      C[i][j] = C[i][j] * beta;
      for (int k = 0; k < depth; k++) C[i][j] = (alpha * A[i][k]) * B[k][j] + C[i][j];
    }
}

#ifndef SORVANTEL_REFERENCE
// The fast kernel keeps each element's operation sequence: C[i][j] is scaled by
// beta and then receives its k terms one at a time in ascending k, accumulating
// into the element itself. What changes is only which elements are in flight
// together:
// - a register tile of tile_rows x tile_cols elements of C is updated per k
//   step (every SIMD lane is a different element, so no sum is split);
// - k is cut into blocks of depth_block visited in ascending order, the tile
//   written back to C between blocks, so the running value is the same double;
// - alpha*A[i][k] is formed once while A is packed (same operands, same
//   product), then multiplied by B[k][j] and added to C[i][j], in that order.
namespace {

// 6 x 8 doubles: 12 of the 16 vector registers hold C, two hold a row of B,
// one the broadcast alpha*A[i][k], one the product; the inner loop has no
// spill. Per k step: 8 loads for 12 multiplies and 12 additions.
constexpr int tile_rows = 6;
constexpr int tile_cols = 8;     // two 4-wide vectors
// A B panel of depth_block x tile_cols (16 KiB) stays in L1 while every
// row tile of the block passes over it.
constexpr int depth_block = 256;
// Packed alpha*A of row_block x depth_block (192 KiB) stays in L2 while the
// column blocks pass; with the full team a thread's share (68 or 69 rows of
// 1024 on 15 threads) is a single row block.
constexpr int row_block = 96;
// Packed B of depth_block x col_block (256 KiB): with packed A it fits the
// 512 KiB L2. Measured at 15 threads, depth_block 128 (with col_block 256),
// col_block 64 and row_block 72 came out within the run-to-run spread of
// these sizes (medians 0.0130 to 0.0147 s against 0.0133 s).
constexpr int col_block = 128;

typedef double vector4 __attribute__((vector_size(32)));

// Vectors move through memcpy (one unaligned vector load or store) and are
// never passed by value, so the ABI of a build without AVX does not matter.
inline void load4(vector4 &value, const double *source) { std::memcpy(&value, source, sizeof value); }
inline void store4(double *target, const vector4 &value) { std::memcpy(target, &value, sizeof value); }

// packed[panel][k][column]: panels of tile_cols columns, zero beyond the last
// column. The k loop is outside so that every row of B is read in one
// contiguous run of col_count values; reading a panel's column strip row by
// row (one 64-byte line every 8 KiB) instead made a one-thread run 1.3 times
// slower.
void pack_b(int depth_count, int col_count, const double *B, double *packed) {
  int full_panels_end = col_count / tile_cols * tile_cols;
  for (int k = 0; k < depth_count; k++) {
    const double *source = B + (long)k * extent;
    for (int panel = 0; panel < full_panels_end; panel += tile_cols) {
      double *target = packed + (long)panel * depth_count + k * tile_cols;
      for (int c = 0; c < tile_cols; c++) target[c] = source[panel + c];
    }
    if (full_panels_end < col_count) {
      double *target = packed + (long)full_panels_end * depth_count + k * tile_cols;
      for (int c = 0; c < tile_cols; c++) target[c] = full_panels_end + c < col_count ? source[full_panels_end + c] : 0.0;
    }
  }
}

// packed[panel][k][row] = alpha * A[row][k]: panels of tile_rows rows.
void pack_alpha_a(int row_count, int depth_count, double alpha, const double *A, double *packed) {
  for (int panel = 0; panel < row_count; panel += tile_rows) {
    int height = std::min(tile_rows, row_count - panel);
    for (int k = 0; k < depth_count; k++) {
      double *target = packed + (long)panel * depth_count + k * tile_rows;
      for (int r = 0; r < height; r++) target[r] = alpha * A[(long)(panel + r) * extent + k];
    }
  }
}

// One register tile of ROWS x tile_cols elements of C (row stride extent),
// of which the first col_count columns are real, over depth_count k steps.
template <int ROWS>
void update_tile(int depth_count, const double *__restrict packed_a, const double *__restrict packed_b,
                 double *C, int col_count, bool scale_first, double beta) {
  double edge[ROWS][tile_cols];
  double *rows_of_c = C;
  long stride = extent;
  if (col_count < tile_cols) {
    for (int r = 0; r < ROWS; r++)
      for (int c = 0; c < tile_cols; c++) edge[r][c] = c < col_count ? C[r * extent + c] : 0.0;
    rows_of_c = &edge[0][0];
    stride = tile_cols;
  }
  vector4 low[ROWS], high[ROWS];
  for (int r = 0; r < ROWS; r++) {
    load4(low[r], rows_of_c + r * stride);
    load4(high[r], rows_of_c + r * stride + 4);
    if (scale_first) {
      low[r] = low[r] * beta;
      high[r] = high[r] * beta;
    }
  }
  for (int k = 0; k < depth_count; k++) {
    vector4 b_low, b_high;
    load4(b_low, packed_b + k * tile_cols);
    load4(b_high, packed_b + k * tile_cols + 4);
    for (int r = 0; r < ROWS; r++) {
      double a = packed_a[k * tile_rows + r];
      low[r] = a * b_low + low[r];
      high[r] = a * b_high + high[r];
    }
  }
  for (int r = 0; r < ROWS; r++) {
    store4(rows_of_c + r * stride, low[r]);
    store4(rows_of_c + r * stride + 4, high[r]);
  }
  if (col_count < tile_cols)
    for (int r = 0; r < ROWS; r++)
      for (int c = 0; c < col_count; c++) C[r * extent + c] = edge[r][c];
}

void update_tile_rows(int row_count, int depth_count, const double *packed_a, const double *packed_b,
                      double *C, int col_count, bool scale_first, double beta) {
  switch (row_count) {
    case 6: update_tile<6>(depth_count, packed_a, packed_b, C, col_count, scale_first, beta); break;
    case 5: update_tile<5>(depth_count, packed_a, packed_b, C, col_count, scale_first, beta); break;
    case 4: update_tile<4>(depth_count, packed_a, packed_b, C, col_count, scale_first, beta); break;
    case 3: update_tile<3>(depth_count, packed_a, packed_b, C, col_count, scale_first, beta); break;
    case 2: update_tile<2>(depth_count, packed_a, packed_b, C, col_count, scale_first, beta); break;
    default: update_tile<1>(depth_count, packed_a, packed_b, C, col_count, scale_first, beta); break;
  }
}

// Rows [first_row, end_row) of the product, by one thread. Depth blocks are
// outermost, so each element receives them in ascending order and is scaled
// by beta in the first one. Within a depth block a thread packs its alpha*A
// block once and then each column block of B: under the row schedule every
// thread needs all of B, so at the full team each thread packs all of B
// once and its A share once. Together with the row-by-row B packing this took
// the median at 15 threads from between 0.018 and 0.025 s (columns outermost,
// 512 KiB B blocks, A packed again for every column block) to 0.013 s.
void multiply_rows(int first_row, int end_row, int cols, int depth, double alpha, double beta,
                   double C[extent][extent], double A[extent][extent], double B[extent][extent]) {
  if (depth <= 0) {
    for (int i = first_row; i < end_row; i++)
      for (int j = 0; j < cols; j++) C[i][j] = C[i][j] * beta;
    return;
  }
  alignas(64) double packed_b[depth_block * col_block];
  alignas(64) double packed_a[row_block * depth_block];
  for (int kc = 0; kc < depth; kc += depth_block) {
    int depth_count = std::min(depth_block, depth - kc);
    for (int ic = first_row; ic < end_row; ic += row_block) {
      int row_count = std::min(row_block, end_row - ic);
      pack_alpha_a(row_count, depth_count, alpha, &A[ic][kc], packed_a);
      for (int jc = 0; jc < cols; jc += col_block) {
        int col_count = std::min(col_block, cols - jc);
        pack_b(depth_count, col_count, &B[kc][jc], packed_b);
        for (int jr = 0; jr < col_count; jr += tile_cols)
          for (int ir = 0; ir < row_count; ir += tile_rows)
            update_tile_rows(std::min(tile_rows, row_count - ir), depth_count, packed_a + (long)ir * depth_count,
                             packed_b + (long)jr * depth_count, &C[ic + ir][jc + jr],
                             std::min(tile_cols, col_count - jr), kc == 0, beta);
      }
    }
  }
}

}  // namespace
#endif

static void kernel_scaleprod(int rows, int cols, int depth, double alpha, double beta,
                             double C[extent][extent], double A[extent][extent], double B[extent][extent]) {
#ifdef SORVANTEL_REFERENCE
  defining_loop_nest(rows, cols, depth, alpha, beta, C, A, B);
#else
  // The row loop under the static schedule: each thread takes its block of
  // rows whole, so it can pack and tile them; rows are independent.
#pragma omp parallel
  {
    int first_row, end_row;
    sorvantel_static_block(rows, &first_row, &end_row);
    multiply_rows(first_row, end_row, cols, depth, alpha, beta, C, A, B);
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
  int depth = 1024;
  double alpha, beta;

  auto C = (double(*)[extent][extent])sorvantel_alloc_data(extent * extent, sizeof(double));
  auto A = (double(*)[extent][extent])sorvantel_alloc_data(extent * extent, sizeof(double));
  auto B = (double(*)[extent][extent])sorvantel_alloc_data(extent * extent, sizeof(double));

  init_array(rows, cols, depth, &alpha, &beta, *C, *A, *B);

  sorvantel_timer_start();
  kernel_scaleprod(rows, cols, depth, alpha, beta, *C, *A, *B);
  sorvantel_timer_stop();
  sorvantel_timer_print();

  if (sorvantel_dump_requested(argc, argv)) print_array(rows, cols, *C);

  std::free(C);
  std::free(A);
  std::free(B);
  return 0;
}
