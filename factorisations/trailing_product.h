// The trailing update of the blocked factorisations, C := C - L*U on one
// thread: every element C[i][j] loses L[i][k]*U[k][j] for k ascending, each
// product formed and subtracted on its own (the element's running value is the
// same double whether it sits in a register or in memory).
//
// The operands are row-major blocks inside larger arrays, each with its own
// row stride. A register tile of tile_rows x tile_cols elements of C is
// updated per k step; every SIMD lane is a different element of C.
#ifndef SORVANTEL_FACTORISATIONS_TRAILING_PRODUCT_H
#define SORVANTEL_FACTORISATIONS_TRAILING_PRODUCT_H

#include <algorithm>
#include <cstring>

namespace trailing_product {

#if defined(__AVX512F__)
typedef double lane_vector __attribute__((vector_size(64)));
constexpr int vector_lanes = 8;
constexpr int tile_rows = 8;
constexpr int tile_vectors = 3;
#else
typedef double lane_vector __attribute__((vector_size(32)));
constexpr int vector_lanes = 4;
constexpr int tile_rows = 6;
constexpr int tile_vectors = 2;
#endif
constexpr int tile_cols = vector_lanes * tile_vectors;

// Vectors move through memcpy (one unaligned load or store) and are never
// passed by value, so the ABI of a build without wide vectors does not matter.
inline void load_vector(lane_vector &value, const double *source) { std::memcpy(&value, source, sizeof value); }
inline void store_vector(double *target, const lane_vector &value) { std::memcpy(target, &value, sizeof value); }

// One register tile: ROWS rows of C, tile_cols columns of which the first
// col_count are real (the rest live in a local edge buffer).
template <int ROWS>
inline void subtract_tile(int depth, const double *L, long l_stride, const double *U, long u_stride, double *C,
                          long c_stride, int col_count) {
  double edge_c[ROWS * tile_cols];
  double *rows_of_c = C;
  long stride = c_stride;
  if (col_count < tile_cols) {
    for (int r = 0; r < ROWS; r++)
      for (int c = 0; c < tile_cols; c++) edge_c[r * tile_cols + c] = c < col_count ? C[r * c_stride + c] : 0.0;
    rows_of_c = edge_c;
    stride = tile_cols;
  }
  lane_vector acc[ROWS][tile_vectors];
  for (int r = 0; r < ROWS; r++)
    for (int v = 0; v < tile_vectors; v++) load_vector(acc[r][v], rows_of_c + r * stride + v * vector_lanes);
  if (col_count == tile_cols) {
    for (int k = 0; k < depth; k++) {
      lane_vector u[tile_vectors];
      for (int v = 0; v < tile_vectors; v++) load_vector(u[v], U + k * u_stride + v * vector_lanes);
      for (int r = 0; r < ROWS; r++) {
        double l = L[r * l_stride + k];
        for (int v = 0; v < tile_vectors; v++) acc[r][v] = acc[r][v] - l * u[v];
      }
    }
  } else {
    for (int k = 0; k < depth; k++) {
      double row_of_u[tile_cols];
      for (int c = 0; c < tile_cols; c++) row_of_u[c] = c < col_count ? U[k * u_stride + c] : 0.0;
      lane_vector u[tile_vectors];
      for (int v = 0; v < tile_vectors; v++) load_vector(u[v], row_of_u + v * vector_lanes);
      for (int r = 0; r < ROWS; r++) {
        double l = L[r * l_stride + k];
        for (int v = 0; v < tile_vectors; v++) acc[r][v] = acc[r][v] - l * u[v];
      }
    }
  }
  for (int r = 0; r < ROWS; r++)
    for (int v = 0; v < tile_vectors; v++) store_vector(rows_of_c + r * stride + v * vector_lanes, acc[r][v]);
  if (col_count < tile_cols)
    for (int r = 0; r < ROWS; r++)
      for (int c = 0; c < col_count; c++) C[r * c_stride + c] = edge_c[r * tile_cols + c];
}

template <int ROWS>
inline void subtract_tile_rows(int rows, int depth, const double *L, long l_stride, const double *U, long u_stride,
                               double *C, long c_stride, int col_count) {
  if constexpr (ROWS > 1) {
    if (rows < ROWS) {
      subtract_tile_rows<ROWS - 1>(rows, depth, L, l_stride, U, u_stride, C, c_stride, col_count);
      return;
    }
  }
  subtract_tile<ROWS>(depth, L, l_stride, U, u_stride, C, c_stride, col_count);
}

// C[i][j] -= L[i][k]*U[k][j] for 0 <= i < rows, 0 <= j < cols, k ascending
// from 0 to depth-1. Column strips of tile_cols run outside the row tiles, so
// the strip of U (depth x tile_cols) stays in the first-level cache while
// every row tile passes over it.
inline void subtract_product(int rows, int cols, int depth, const double *L, long l_stride, const double *U,
                             long u_stride, double *C, long c_stride) {
  if (depth <= 0) return;
  for (int j = 0; j < cols; j += tile_cols) {
    int col_count = std::min(tile_cols, cols - j);
    for (int i = 0; i < rows; i += tile_rows)
      subtract_tile_rows<tile_rows>(std::min(tile_rows, rows - i), depth, L + i * l_stride, l_stride, U + j,
                                    u_stride, C + i * c_stride + j, c_stride, col_count);
  }
}

}  // namespace trailing_product

#endif
