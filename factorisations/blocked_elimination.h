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
//   2. the team finishes the column panel below it (row by row) and the row
//      panel right of it (column strip by column strip), each element taking
//      the block's pivots in ascending order;
//   3. the team updates the trailing block with the block's pivots, as the
//      product C -= L*U with k ascending per element.
// Barriers separate the phases, so each phase reads only final values of the
// ones before. Elements of one phase are independent of each other.
#ifndef SORVANTEL_FACTORISATIONS_BLOCKED_ELIMINATION_H
#define SORVANTEL_FACTORISATIONS_BLOCKED_ELIMINATION_H

#include <omp.h>

#include <algorithm>

#include "sorvantel.h"
#include "trailing_product.h"

namespace blocked_elimination {

// Which factor the pivot divides: the row right of the diagonal (the unit
// upper factor of twofactor) or the column below it (the unit lower factor
// of factorsubst).
enum class Divided { row, column };

// Pivots per block. The trailing products have depth panel_width; the
// diagonal block (one thread) costs panel_width^3 * 2/3 operations per block.
constexpr int panel_width = 64;
// Rows (of the column panel) or columns (of the row panel) per unit of work
// in phase 2: a row and a column cost the same.
constexpr int panel_unit = 16;
// Rows of the trailing block per unit of work in phase 3: a whole number of
// register tiles.
constexpr int trailing_unit = 8;

// The loop nest itself on pivots [first, end), restricted to rows and columns
// [first, end).
template <Divided divided>
void factor_diagonal_block(int first, int end, long stride, double *A) {
  for (int k = first; k < end; k++) {
    double *row_k = A + k * stride;
    double pivot = row_k[k];
    if (divided == Divided::row)
      for (int j = k + 1; j < end; j++) row_k[j] = row_k[j] / pivot;
    else
      for (int i = k + 1; i < end; i++) A[i * stride + k] = A[i * stride + k] / pivot;
    for (int i = k + 1; i < end; i++) {
      double *row_i = A + i * stride;
      double l = row_i[k];
      for (int j = k + 1; j < end; j++) row_i[j] = row_i[j] - l * row_k[j];
    }
  }
}

// Rows [first_row, end_row) of the column panel below the diagonal block of
// pivots [k0, k1): each row takes the pivots in ascending order.
template <Divided divided>
void finish_column_panel(int k0, int k1, int first_row, int end_row, long stride, double *A) {
  for (int i = first_row; i < end_row; i++) {
    double *row_i = A + i * stride;
    for (int k = k0; k < k1; k++) {
      const double *row_k = A + k * stride;
      if (divided == Divided::column) row_i[k] = row_i[k] / row_k[k];
      double l = row_i[k];
      for (int j = k + 1; j < k1; j++) row_i[j] = row_i[j] - l * row_k[j];
    }
  }
}

// Columns [first_col, end_col) of the row panel right of the diagonal block
// of pivots [k0, k1): pivot by pivot, row k is final (and divided) before it
// updates the rows below it in the block.
template <Divided divided>
void finish_row_panel(int k0, int k1, int first_col, int end_col, long stride, double *A) {
  for (int k = k0; k < k1; k++) {
    double *row_k = A + k * stride;
    if (divided == Divided::row) {
      double pivot = row_k[k];
      for (int j = first_col; j < end_col; j++) row_k[j] = row_k[j] / pivot;
    }
    for (int i = k + 1; i < k1; i++) {
      double *row_i = A + i * stride;
      double l = row_i[k];
      for (int j = first_col; j < end_col; j++) row_i[j] = row_i[j] - l * row_k[j];
    }
  }
}

// Factors the size x size matrix at A (row stride `stride`) in place. Every
// thread of the enclosing parallel region calls it; it ends with the team
// past its last barrier.
template <Divided divided>
void factor_in_place(int size, long stride, double *A) {
  const int thread = omp_get_thread_num();
  for (int k0 = 0; k0 < size; k0 += panel_width) {
    const int k1 = std::min(size, k0 + panel_width);
    const int rest = size - k1;
    if (thread == 0) factor_diagonal_block<divided>(k0, k1, stride, A);
#pragma omp barrier
    if (rest == 0) break;

    // Phase 2: units [0, half) are row groups of the column panel, units
    // [half, 2*half) column strips of the row panel.
    const int half = (rest + panel_unit - 1) / panel_unit;
    int first_unit, end_unit;
    sorvantel_static_block(2 * half, &first_unit, &end_unit);
    for (int unit = first_unit; unit < end_unit; unit++) {
      if (unit < half) {
        int first = k1 + unit * panel_unit;
        finish_column_panel<divided>(k0, k1, first, std::min(size, first + panel_unit), stride, A);
      } else {
        int first = k1 + (unit - half) * panel_unit;
        finish_row_panel<divided>(k0, k1, first, std::min(size, first + panel_unit), stride, A);
      }
    }
#pragma omp barrier

    // Phase 3: the trailing block, divided by rows.
    int first_group, end_group;
    sorvantel_static_block((rest + trailing_unit - 1) / trailing_unit, &first_group, &end_group);
    const int first_row = k1 + first_group * trailing_unit;
    const int end_row = std::min(size, k1 + end_group * trailing_unit);
    if (first_row < end_row)
      trailing_product::subtract_product(end_row - first_row, rest, k1 - k0, A + first_row * stride + k0, stride,
                                         A + k0 * stride + k1, stride, A + first_row * stride + k1, stride);
#pragma omp barrier
  }
}

}  // namespace blocked_elimination

#endif
