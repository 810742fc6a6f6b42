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

// What the team shares while it substitutes: the next subtraction task to
// take, how many blocks are solved, and per block of rows how many solved
// blocks the team has subtracted from it. One is made fresh before the
// parallel region and passed to every thread's substitute.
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
// The solves are the one chain: block B can be solved only once every block
// before it has been subtracted from its rows, the last of them being block
// B-1, solved just before. So the chain stays on one thread (thread 0): for
// each block B it subtracts block B-1 from B's rows (the block it has just
// solved, still in its cache) and solves B. Handing the chain from thread
// to thread at every block would cost a wake-up of the next thread each
// time. The rest of the team takes the other subtractions, block A from
// the rows of block C for C >= A+2, one at a time in ascending order of A
// and then C, each once A is solved and C has received A-1; block B-1's
// solve thus finds block B with every earlier block subtracted, done while
// thread 0 solved B-1. The tasks a task waits for come earlier in the
// order and are taken already, so the team always makes progress; a thread
// that is descheduled holds up its own block of rows only, and the chain
// when it is thread 0.
template <Diagonal diagonal>
void substitute(int size, long stride, const double *A, const double *b, double *x, Progress &progress) {
  const int blocks = (size + block_rows - 1) / block_rows;
  if (blocks > max_blocks) std::abort();  // more than 131072 rows: not a size of the suite
  const int team = omp_get_num_threads(), thread = omp_get_thread_num();
  auto first_row = [&](int B) { return B * block_rows; };
  auto end_row = [&](int B) { return std::min(size, (B + 1) * block_rows); };
  if (team == 1) {
    for (int first = 0; first < size; first += block_rows) {
      const int end = std::min(size, first + block_rows);
      for (int i = first; i < end; i++) x[i] = b[i];
      for (int solved = 0; solved < first; solved += block_rows)
        subtract_solved(solved, solved + block_rows, first, end, stride, A, x);
      solve_block<diagonal>(first, end, stride, A, x);
    }
    return;
  }
  if (thread == 0) {
    for (int B = 0; B < blocks; B++) {
      if (B <= 1) {
        for (int i = first_row(B); i < end_row(B); i++) x[i] = b[i];
      } else {
        progress.received[B].wait_at_least(B - 1);
      }
      if (B >= 1) subtract_solved(first_row(B - 1), end_row(B - 1), first_row(B), end_row(B), stride, A, x);
      solve_block<diagonal>(first_row(B), end_row(B), stride, A, x);
      progress.solved.add(1);
    }
  } else {
    // The tasks of block A: the subtractions from blocks A+2 to blocks-1.
    auto first_task = [&](int A_block) {
      // Tasks of all blocks before A_block: the sum of blocks-2-a for a < A_block while positive.
      const int last = std::min(A_block, std::max(0, blocks - 2));
      return last * (blocks - 2) - last * (last - 1) / 2;
    };
    const int task_count = first_task(blocks);
    int A_block = 0;
    for (int task; (task = progress.next_task.fetch_add(1, std::memory_order_relaxed)) < task_count;) {
      while (task >= first_task(A_block + 1)) A_block++;
      const int C = A_block + 2 + (task - first_task(A_block));
      progress.solved.wait_at_least(A_block + 1);
      if (A_block == 0) {
        for (int i = first_row(C); i < end_row(C); i++) x[i] = b[i];
      } else {
        progress.received[C].wait_at_least(A_block);
      }
      subtract_solved(first_row(A_block), end_row(A_block), first_row(C), end_row(C), stride, A, x);
      progress.received[C].add(1);
    }
  }
  progress.solved.wait_at_least(blocks);
}

}  // namespace forward_substitution

#endif
