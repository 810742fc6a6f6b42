// The passes over a row-major matrix that the matrix-vector programs share.
// Each keeps the order of every output element's sum exactly as its loop
// nest has it; what changes is only which elements are in flight together.
//
// - Row products (sums[i] = sums[i] + A[i][j]*x[j], j ascending): one sum per
//   row is a chain that cannot be split, so the vector lanes are different
//   rows. Four rows are loaded four columns at a time and turned in registers
//   (a 4 by 4 transpose), so that each vector holds one column of four rows;
//   up to four such groups (16 rows) run side by side, enough independent
//   addition chains to hide the adder's latency.
// - Column accumulation (y[j] = y[j] + term(A[i][j], c[i]), i ascending):
//   the lanes are different columns j, and rows are taken four at a time
//   with y[j] held in a register between them; every y[j] still receives its
//   rows one by one in ascending order.
// - The chained sweep: the columns are divided among the threads, and each
//   thread walks the rows in blocks over its own columns only. Sums along a
//   row are handed from thread to thread in column order (a chain), the
//   accumulations into column vectors stay with the column's owner, so
//   every element's sum keeps its order and each thread reads only its
//   own part of the matrix, once from memory and again from its own cache.
//   Every block waits for every thread in turn. Where a pass over a
//   thread's columns needs the finished row sums (transpass), it follows
//   the chain: a thread adds a block into its columns once the last thread
//   has passed it, still from its own cache.
//   Rows shared out whole instead (each row sum formed by one thread, then
//   every thread adding the rows into its own columns) let a slowed thread
//   hold back only its own columns, but every thread rereads rows that the
//   others read; on a machine whose processors sit under separate L3s
//   (a 15-processor AMD Zen 5 guest), that reread comes from memory again.
#ifndef SORVANTEL_MATRIX_VECTOR_PASSES_H
#define SORVANTEL_MATRIX_VECTOR_PASSES_H

#include <omp.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "sorvantel.h"
#include "sorvantel_simd.h"
#include "sorvantel_scratch.h"
#include "sorvantel_team_barrier.h"

namespace matrix_vector {

using vector4 = simd::doubles<4>;

// Columns j to j+3 of four rows, turned: columns[k] holds element j+k of
// rows 0 to 3.
inline void transpose4(const double *row0, const double *row1, const double *row2, const double *row3,
                       vector4 columns[4]) {
  vector4 a, b, c, d;
  simd::load(a, row0);
  simd::load(b, row1);
  simd::load(c, row2);
  simd::load(d, row3);
  vector4 ab_even = __builtin_shufflevector(a, b, 0, 4, 2, 6);
  vector4 ab_odd = __builtin_shufflevector(a, b, 1, 5, 3, 7);
  vector4 cd_even = __builtin_shufflevector(c, d, 0, 4, 2, 6);
  vector4 cd_odd = __builtin_shufflevector(c, d, 1, 5, 3, 7);
  columns[0] = __builtin_shufflevector(ab_even, cd_even, 0, 1, 4, 5);
  columns[1] = __builtin_shufflevector(ab_odd, cd_odd, 0, 1, 4, 5);
  columns[2] = __builtin_shufflevector(ab_even, cd_even, 2, 3, 6, 7);
  columns[3] = __builtin_shufflevector(ab_odd, cd_odd, 2, 3, 6, 7);
}

// The term a row product adds for element a of the matrix and x[j]:
// a * x[j], or (scale * a) * x[j] when SCALED.
template <bool SCALED>
inline double row_term(double a, double scale, double x) {
  return SCALED ? (scale * a) * x : a * x;
}

// sums[r] = sums[r] + term(rows[r][j], x[j]) for j = 0 to n-1 in order, for
// the 4*GROUPS rows given.
template <int GROUPS, bool SCALED>
void row_products_panel(const double *const rows[], int n, double scale, const double *x, double sums[]) {
  vector4 total[GROUPS];
  for (int g = 0; g < GROUPS; g++) simd::load(total[g], sums + 4 * g);
  int j = 0;
  for (; j + 4 <= n; j += 4) {
    const double x0 = x[j], x1 = x[j + 1], x2 = x[j + 2], x3 = x[j + 3];
    for (int g = 0; g < GROUPS; g++) {
      vector4 column[4];
      transpose4(rows[4 * g] + j, rows[4 * g + 1] + j, rows[4 * g + 2] + j, rows[4 * g + 3] + j, column);
      if (SCALED)
        for (int k = 0; k < 4; k++) column[k] = scale * column[k];
      total[g] = total[g] + column[0] * x0;
      total[g] = total[g] + column[1] * x1;
      total[g] = total[g] + column[2] * x2;
      total[g] = total[g] + column[3] * x3;
    }
  }
  for (int g = 0; g < GROUPS; g++) simd::store(sums + 4 * g, total[g]);
  for (; j < n; j++)
    for (int r = 0; r < 4 * GROUPS; r++) sums[r] = sums[r] + row_term<SCALED>(rows[r][j], scale, x[j]);
}

// Row products of rows [first_row, end_row) of the matrix at `matrix` (row
// stride `stride`) with x over columns 0 to n-1, added in order into
// sums[first_row...]: sums[i] = sums[i] + A[i][j]*x[j] (or
// (scale*A[i][j])*x[j] when SCALED). The rows are taken 16 at a time; a last
// group of fewer than four rows is padded with copies of its first row,
// whose sums are computed and dropped.
template <bool SCALED>
void row_products(int first_row, int end_row, int n, const double *matrix, long stride, double scale,
                  const double *x, double *sums) {
  const double *rows[16];
  double panel_sums[16];
  int i = first_row;
  while (i < end_row) {
    int count = std::min(16, end_row - i);
    int groups = (count + 3) / 4;
    for (int r = 0; r < 4 * groups; r++) {
      int row = r < count ? i + r : i;
      rows[r] = matrix + (long)row * stride;
      panel_sums[r] = sums[row];
    }
    switch (groups) {
      case 4: row_products_panel<4, SCALED>(rows, n, scale, x, panel_sums); break;
      case 3: row_products_panel<3, SCALED>(rows, n, scale, x, panel_sums); break;
      case 2: row_products_panel<2, SCALED>(rows, n, scale, x, panel_sums); break;
      default: row_products_panel<1, SCALED>(rows, n, scale, x, panel_sums); break;
    }
    for (int r = 0; r < count; r++) sums[i + r] = panel_sums[r];
    i += count;
  }
}

// y[j] = y[j] + term(A[i][j], coefficient[i]) for the rows i of
// [first_row, end_row) in ascending order, for the columns j of
// [first_col, end_col). term is a function of two doubles (the matrix
// element and the row's coefficient) that the loop over j inlines and
// vectorises.
template <class Term>
void accumulate_columns(int first_row, int end_row, int first_col, int end_col, const double *matrix, long stride,
                        const double *coefficient, double *y, Term term) {
  double *__restrict target = y;
  int i = first_row;
  for (; i + 4 <= end_row; i += 4) {
    const double *__restrict row0 = matrix + (long)i * stride;
    const double *__restrict row1 = row0 + stride;
    const double *__restrict row2 = row1 + stride;
    const double *__restrict row3 = row2 + stride;
    const double c0 = coefficient[i], c1 = coefficient[i + 1], c2 = coefficient[i + 2], c3 = coefficient[i + 3];
#pragma omp simd
    for (int j = first_col; j < end_col; j++) {
      double value = target[j];
      value = value + term(row0[j], c0);
      value = value + term(row1[j], c1);
      value = value + term(row2[j], c2);
      value = value + term(row3[j], c3);
      target[j] = value;
    }
  }
  for (; i < end_row; i++) {
    const double *__restrict row = matrix + (long)i * stride;
    const double c = coefficient[i];
#pragma omp simd
    for (int j = first_col; j < end_col; j++) target[j] = target[j] + term(row[j], c);
  }
}

// The columns of a thread's block for the chained sweep: the columns are
// divided among the team in whole cache lines (8 doubles) where there are
// enough, in ascending order of thread number, so that thread t's block
// lies before thread t+1's and no two threads write into one line of an
// output vector.
inline void column_block(int n, int team, int thread, int *first, int *end) {
  const int lines = (n + 7) / 8;
  const int q = lines / team, r = lines % team;
  const int first_line = thread * q + std::min(thread, r);
  const int end_line = first_line + q + (thread < r ? 1 : 0);
  *first = std::min(n, 8 * first_line);
  *end = std::min(n, 8 * end_line);
}

// How many row blocks each thread of a team has passed through its step of
// the chain, one cache line per thread.
class ChainProgress {
 public:
  // The bytes of the team's scratch area for a team of `capacity` threads.
  static std::size_t bytes(int capacity) { return scratch_bytes<Slot>(std::max(1, capacity)); }
  ChainProgress(int capacity, ScratchArea &area) : slots_(area.make<Slot>(std::max(1, capacity))) {}
  // The writes of thread t before this call are visible to whoever then
  // reads a count of `blocks` or more for it.
  void publish(int t, int blocks) { slots_[t].blocks.store(blocks); }
  int passed(int t) const { return slots_[t].blocks.load(); }
  // Returns once thread t has passed `blocks` blocks.
  void wait_passed(int t, int blocks) const { slots_[t].blocks.wait_at_least(blocks); }

 private:
  struct alignas(64) Slot {
    TeamCounter blocks;
  };
  Slot *slots_;
};

// The scratch a program of a chained sweep makes in main: the chain's
// progress counters, one per thread; none in the in-order reference build.
inline TeamScratch chain_scratch() {
#ifdef SORVANTEL_REFERENCE
  return TeamScratch(0, 0);
#else
  return TeamScratch(ChainProgress::bytes(omp_get_max_threads()), 0);
#endif
}

// Rows of the chained sweep's blocks: a thread's part of a block (its
// columns of these rows) near 32 KiB, so that the blocks a thread holds
// between its passes stay in its L2; at most 64, and at least 8 rows (two
// groups of the row products), so that the chained pass has two chains of
// additions in flight: with one group (4 rows, what 32 KiB gives a thread
// of 534 or more columns) the row products wait on the adder's latency.
// Measured on a 15-processor AMD Zen 5 guest, dualsweep at 8000 by 8000:
// 18.1 ms against 21.0 ms with 4 rows on one thread, 3.31 against 3.65 ms
// on 15; 16 rows were slower on one thread (19.3 ms), where a block of
// 16 whole rows (1 MiB) no longer stays in L2.
inline int chained_block_rows(int n, int team) {
  const long columns = std::max(1, (n + team - 1) / team);
  return (int)std::clamp(32768L / (columns * (long)sizeof(double)), 8L, 64L) / 4 * 4;
}

// The chained sweep over the rows of an m-row matrix whose columns are
// divided among the threads (column_block). It runs in every thread of the
// team, on row blocks of block_rows rows in ascending order; for each block
// a thread runs two passes over its own columns of the block's rows:
//
// - independent(first_row, end_row): work that needs nothing of the other
//   threads, such as adding the block into the thread's own columns of an
//   accumulated vector (rows ascending: each element keeps its order);
// - chained(first_row, end_row): row sums continued over the thread's
//   columns, after the thread before it (the columns before these) has
//   passed the block; thread 0 starts them. Every row sum thus receives its
//   terms in ascending column order, one thread after the other, and is
//   final once the last thread has passed the block.
//
// A thread takes the chained pass whenever it is allowed (the threads after
// it wait for it), and otherwise the independent pass of the next block, at
// most `window` blocks ahead of its chained pass, so that the chained pass
// finds the block still in the thread's cache: every element of the matrix
// crosses memory once. A thread slowed down by other work holds up only the
// chained passes of the threads after it, which do their independent passes
// meanwhile.
template <class Independent, class Chained>
void chained_sweep(ChainProgress &progress, int m, int block_rows, Independent independent, Chained chained) {
  const int team = omp_get_num_threads(), thread = omp_get_thread_num();
  const int count = m > 0 ? (m + block_rows - 1) / block_rows : 0;
  const int window = team + 2;
  auto first_row = [&](int s) { return s * block_rows; };
  auto end_row = [&](int s) { return std::min(m, (s + 1) * block_rows); };
  int independent_done = 0, chained_done = 0;
  while (chained_done < count) {
    if (chained_done < independent_done && (thread == 0 || progress.passed(thread - 1) > chained_done)) {
      chained(first_row(chained_done), end_row(chained_done));
      chained_done++;
      progress.publish(thread, chained_done);
      continue;
    }
    if (independent_done < count && independent_done - chained_done < window) {
      independent(first_row(independent_done), end_row(independent_done));
      independent_done++;
      continue;
    }
    // The window is full: the next chained pass waits for the thread before.
    progress.wait_passed(thread - 1, chained_done + 1);
  }
}

// The chained sweep where a thread's pass over its columns needs the
// finished row sums of the block (the sums of all the columns): every
// thread runs chained(first_row, end_row) on the blocks in ascending order
// as in chained_sweep, and then finished(first_row, end_row) on each block
// once the last thread of the team has passed it. Only the chained pass
// reads the block from memory; a thread holds at most `window` blocks
// between its two passes, so that the finished pass finds its part of the
// block still in its cache. A thread whose finished pass is ready takes it
// first, which frees its cache; the waits cannot close a cycle, since the
// first thread in chain order that has not passed the oldest block not yet
// finished is either allowed its chained pass or has a finished pass ready.
template <class Chained, class Finished>
void chained_sweep_then_finish(ChainProgress &progress, int m, int block_rows, Chained chained, Finished finished) {
  const int team = omp_get_num_threads(), thread = omp_get_thread_num(), last = team - 1;
  const int count = m > 0 ? (m + block_rows - 1) / block_rows : 0;
  const int window = team + 2;
  auto first_row = [&](int s) { return s * block_rows; };
  auto end_row = [&](int s) { return std::min(m, (s + 1) * block_rows); };
  int chained_done = 0, finished_done = 0;
  while (finished_done < count) {
    if (finished_done < chained_done && (thread == last || progress.passed(last) > finished_done)) {
      finished(first_row(finished_done), end_row(finished_done));
      finished_done++;
      continue;
    }
    if (chained_done < count && chained_done - finished_done < window) {
      if (thread > 0) progress.wait_passed(thread - 1, chained_done + 1);
      chained(first_row(chained_done), end_row(chained_done));
      chained_done++;
      progress.publish(thread, chained_done);
      continue;
    }
    // The window is full: the oldest block waits for the last thread.
    progress.wait_passed(last, finished_done + 1);
  }
}

}  // namespace matrix_vector

#endif
