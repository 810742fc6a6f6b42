// Blocked forward substitution on the whole thread team, shared by forwardsub
// and factorsubst.
//
// The loop nest: for each row i in order, x[i] = b[i]; x[i] -= A[i][j]*x[j]
// for j = 0 .. i-1 ascending; then (with a diagonal) x[i] /= A[i][i]. Row i's
// value is one running double that takes the solution elements in ascending
// j. The blocked schedule keeps that sequence and holds the running values in
// x itself:
//   1. one thread solves a block of rows column by column: x[j] is final once
//      it has taken every j' < j (and been divided), and then goes into the
//      later rows of the block;
//   2. the whole team subtracts the block's elements, j ascending, from every
//      later row.
// Blocks are taken in ascending order, so every row receives its terms in
// ascending j; barriers separate the phases.
#ifndef SORVANTEL_FACTORISATIONS_FORWARD_SUBSTITUTION_H
#define SORVANTEL_FACTORISATIONS_FORWARD_SUBSTITUTION_H

#include <omp.h>

#include <algorithm>

#include "sorvantel.h"

namespace forward_substitution {

// Whether the loop nest divides by the diagonal (forwardsub) or the factor
// has a unit diagonal that is not stored (factorsubst).
enum class Diagonal { divides, unit };

// Rows per block: the block's 128 x 128 triangle (128 KiB) stays in the
// second-level cache of the thread that solves it, and each later row reads
// one contiguous kilobyte of A per block. At 15 threads, 64 and 256 were
// slower (medians 1.70 and 1.64 ms against 1.32 ms).
constexpr int block_rows = 128;
// Rows whose running values are in flight together: independent chains of
// subtractions that hide each other's latency.
constexpr int interleaved_rows = 8;

// x[i] -= A[i][j]*x[j] for rows [first_row, end_row) and j in [first, end)
// ascending.
inline void subtract_solved(int first, int end, int first_row, int end_row, long stride, const double *A,
                            double *x) {
  int i = first_row;
  for (; i + interleaved_rows <= end_row; i += interleaved_rows) {
    double running[interleaved_rows];
    const double *rows[interleaved_rows];
    for (int r = 0; r < interleaved_rows; r++) {
      running[r] = x[i + r];
      rows[r] = A + (i + r) * stride;
    }
    for (int j = first; j < end; j++) {
      const double x_j = x[j];
      for (int r = 0; r < interleaved_rows; r++) running[r] = running[r] - rows[r][j] * x_j;
    }
    for (int r = 0; r < interleaved_rows; r++) x[i + r] = running[r];
  }
  for (; i < end_row; i++) {
    const double *row = A + i * stride;
    double running = x[i];
    for (int j = first; j < end; j++) running = running - row[j] * x[j];
    x[i] = running;
  }
}

// A block's own triangle, once every element before it is in: column by
// column, x[j] is final (divided) and goes into the block's later rows.
template <Diagonal diagonal>
void solve_block(int first, int end, long stride, const double *A, double *x) {
  for (int j = first; j < end; j++) {
    if (diagonal == Diagonal::divides) x[j] = x[j] / A[j * stride + j];
    const double x_j = x[j];
    for (int i = j + 1; i < end; i++) x[i] = x[i] - A[i * stride + j] * x_j;
  }
}

// Solves rows [0, size) of the lower triangle at A (row stride `stride`)
// into x, from b. Every thread of the enclosing parallel region calls it; it
// ends with the team past its last barrier.
template <Diagonal diagonal>
void substitute(int size, long stride, const double *A, const double *b, double *x) {
  int first_row, end_row;
  sorvantel_static_block(size, &first_row, &end_row);
  for (int i = first_row; i < end_row; i++) x[i] = b[i];
#pragma omp barrier
  for (int first = 0; first < size; first += block_rows) {
    const int end = std::min(size, first + block_rows);
    if (omp_get_thread_num() == 0) solve_block<diagonal>(first, end, stride, A, x);
#pragma omp barrier
    if (end == size) break;
    int first_group, end_group;
    sorvantel_static_block((size - end + interleaved_rows - 1) / interleaved_rows, &first_group, &end_group);
    subtract_solved(first, end, end + first_group * interleaved_rows,
                    std::min(size, end + end_group * interleaved_rows), stride, A, x);
#pragma omp barrier
  }
}

}  // namespace forward_substitution

#endif
