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
//   2. the block's elements, j ascending, are subtracted from every later
//      row, each later block of rows by one thread of the team.
// Every block of rows receives the solved blocks in ascending order and is
// solved after the last of them, so every row receives its terms in
// ascending j (see substitute for how the team shares the tasks).
#ifndef SORVANTEL_FACTORISATIONS_FORWARD_SUBSTITUTION_H
#define SORVANTEL_FACTORISATIONS_FORWARD_SUBSTITUTION_H

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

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

// What the team shares while it substitutes: the next task to take, how
// many blocks are solved, and per block of rows how many solved blocks it
// has received. One is made fresh before the parallel region and passed to
// every thread's substitute.
constexpr int max_blocks = 1024;
struct Progress {
  std::atomic<int> next_task{0};
  TeamCounter solved;
  TeamCounter received[max_blocks];
};

// Solves rows [0, size) of the lower triangle at A (row stride `stride`)
// into x, from b. Every thread of the enclosing parallel region calls it
// with the same fresh progress; every thread returns once all of x is
// final and visible to it.
//
// The tasks, per block B in ascending order: solve B (once it has received
// every block before it), then for each later block C, subtract solved
// block B from C's rows (once B is solved and C has received B - 1). The
// team takes them one at a time in that order, whichever thread is free
// next, and waits (TeamCounter: spin briefly, then sleep) only for the
// tasks a task depends on, which come earlier in the order and are already
// taken, so the team always makes progress. The subtraction of B from the
// next block comes right after B's solve, so the solves, the only chain,
// go first, and a thread that is descheduled holds up only its own block
// of rows, not a barrier of the whole team.
template <Diagonal diagonal>
void substitute(int size, long stride, const double *A, const double *b, double *x, Progress &progress) {
  const int blocks = (size + block_rows - 1) / block_rows;
  if (blocks > max_blocks) std::abort();  // more than 131072 rows: not a size of the suite
  // Tasks of block B: its solve and one subtraction per later block.
  auto first_task = [&](int B) { return B * blocks - B * (B - 1) / 2; };
  const int task_count = first_task(blocks);
  int B = 0;
  for (int task; (task = progress.next_task.fetch_add(1, std::memory_order_relaxed)) < task_count;) {
    while (task >= first_task(B + 1)) B++;
    const int first = B * block_rows, end = std::min(size, first + block_rows);
    const int within = task - first_task(B);
    if (within == 0) {
      if (B == 0) {
        for (int i = first; i < end; i++) x[i] = b[i];
      } else {
        progress.received[B].wait_at_least(B);
      }
      solve_block<diagonal>(first, end, stride, A, x);
      progress.solved.add(1);
    } else {
      const int C = B + within;
      const int row_first = C * block_rows, row_end = std::min(size, row_first + block_rows);
      progress.solved.wait_at_least(B + 1);
      if (B == 0) {
        for (int i = row_first; i < row_end; i++) x[i] = b[i];
      } else {
        progress.received[C].wait_at_least(B);
      }
      subtract_solved(first, end, row_first, row_end, stride, A, x);
      progress.received[C].add(1);
    }
  }
  progress.solved.wait_at_least(blocks);
}

}  // namespace forward_substitution

#endif
