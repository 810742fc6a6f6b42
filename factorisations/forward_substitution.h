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
// ascending j; a barrier separates the blocks.
#ifndef SORVANTEL_FACTORISATIONS_FORWARD_SUBSTITUTION_H
#define SORVANTEL_FACTORISATIONS_FORWARD_SUBSTITUTION_H

#include <omp.h>

#include <algorithm>

#include "sorvantel.h"
#include "sorvantel_team_barrier.h"

namespace forward_substitution {

// Whether the loop nest divides by the diagonal (forwardsub) or the factor
// has a unit diagonal that is not stored (factorsubst).
enum class Diagonal { divides, unit };

// Rows per block: the block's 128 x 128 triangle (128 KiB) stays in the
// second-level cache of the thread that solves it, and each later row reads
// one contiguous kilobyte of A per block. At 15 threads, with the block's
// solve still between two barriers, 64 and 256 were slower (medians 1.70 and
// 1.64 ms against 1.32 ms).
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

// The rows [first, end) of [begin, size) that the calling thread subtracts
// a solved block from while thread 0 looks ahead: thread 0 takes a first
// part only when its look-ahead (the next block, subtracted and solved) is
// less than an even share of the whole, the other threads equal parts of the
// rest; boundaries are whole groups of interleaved rows.
inline void share_of_rows(int begin, int size, int lookahead_rows, int *first, int *end) {
  const int team = omp_get_num_threads(), thread = omp_get_thread_num();
  const int groups = (size - begin + interleaved_rows - 1) / interleaved_rows;
  // In row-equivalents: the look-ahead subtracts lookahead_rows rows and
  // solves their triangle (about as long again, its steps depending on each
  // other).
  const int even_share = (size - begin + 2 * lookahead_rows) / team;
  int thread_0_groups = std::max(0, even_share - 2 * lookahead_rows) / interleaved_rows;
  if (team == 1) thread_0_groups = groups;
  thread_0_groups = std::min(groups, thread_0_groups);
  int first_group = 0, end_group = thread_0_groups;
  if (thread > 0) {
    const int others = team - 1, rest = groups - thread_0_groups;
    const int q = rest / others, r = rest % others, t = thread - 1;
    first_group = thread_0_groups + (t < r ? t * (q + 1) : t * q + r);
    end_group = first_group + (t < r ? q + 1 : q);
  }
  *first = std::min(size, begin + first_group * interleaved_rows);
  *end = std::min(size, begin + end_group * interleaved_rows);
}

// Solves rows [0, size) of the lower triangle at A (row stride `stride`)
// into x, from b. Every thread of the enclosing parallel region calls it
// with the same barrier; it ends with the team past its last barrier.
//
// One barrier per block: while the team subtracts solved block B from the
// rows beyond the next block, thread 0 subtracts it from the next block's
// own rows and solves that block, so the solve is off the team's path.
template <Diagonal diagonal>
void substitute(int size, long stride, const double *A, const double *b, double *x, TeamBarrier &barrier) {
  const int team = omp_get_num_threads();
  int first_row, end_row;
  sorvantel_static_block(size, &first_row, &end_row);
  for (int i = first_row; i < end_row; i++) x[i] = b[i];
  barrier.wait(team);
  if (omp_get_thread_num() == 0) solve_block<diagonal>(0, std::min(size, block_rows), stride, A, x);
  barrier.wait(team);
  for (int first = 0; first + block_rows < size; first += block_rows) {
    const int end = first + block_rows;
    const int next_end = std::min(size, end + block_rows);
    if (omp_get_thread_num() == 0) {
      subtract_solved(first, end, end, next_end, stride, A, x);
      solve_block<diagonal>(end, next_end, stride, A, x);
    }
    int first_share, end_share;
    share_of_rows(next_end, size, next_end - end, &first_share, &end_share);
    subtract_solved(first, end, first_share, end_share, stride, A, x);
    barrier.wait(team);
  }
}

}  // namespace forward_substitution

#endif
