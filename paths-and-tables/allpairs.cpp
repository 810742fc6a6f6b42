// allpairs: shortest path lengths between all pairs of nodes of a complete
// directed graph of 1024 nodes, relaxing every pair through each node in turn,
// in place in the 1024 by 1024 length matrix.
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "sorvantel.h"
#include "sorvantel_scratch.h"
#include "sorvantel_team_barrier.h"

static constexpr int extent = 1024;

static void init_array(int n, double A[extent][extent]) {
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) A[i][j] = ((double)(i + 1) * (double)(j + 1)) / (double)n;
}

// The loop nest that defines the result. A[i][k] and A[k][j] are read afresh
// for every j: in step k the update at j = k may change A[i][k] (and, in row
// k itself, A[k][k]) for the rest of the row. The sum is stored unless the
// old length is strictly smaller, so also on equality and on a NaN.
[[maybe_unused]] static void defining_loop_nest(int n, double A[extent][extent]) {
  for (int k = 0; k < n; k++)
    for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++) {
        double sum = A[i][k] + A[k][j];
        if (!(A[i][j] < sum)) A[i][j] = sum;
      }
}

#ifndef SORVANTEL_REFERENCE
// The fast kernel takes the steps in blocks of step_block consecutive pivots
// k0 .. k0+B-1 and keeps every read of the loop nest.
//
// In step k, row i reads row k and its own A[i][k]. Row k is read as it was
// before the step by the rows i < k (row k is updated when i reaches k) and
// as the step left it by the rows i > k. So every step k of the block is
// described by two copies of row k, before (row k after steps < k) and after
// (row k after step k), and a row other than the pivot rows can take all B
// steps of the block in one pass: each column of it depends only on itself,
// on the pivot rows' copies and on the row's own A[i][k], which changes only
// in column k. A[i][k] before and after the column-k update of step k is
// found by first running the block's B columns of the row through the B
// steps; the other columns then take, per step, the value before (columns
// left of the block, j < k) or after (columns right of it, j > k).
//
// The pivot rows themselves: row p = k0+r takes steps k0 .. p-1 with the
// after copies of rows k0 .. p-1 (rows above it), is then copied as p's
// before copy, takes its own step (A[p][p] + A[p][j], with A[p][p] read
// afresh), is copied as p's after copy, and later takes steps p+1 .. k0+B-1
// with the before copies of those rows (rows below it). The B x B diagonal
// block of the pivot rows holds every A[p][k] the pivot rows need, so each
// thread runs that small block itself and the pivot rows' other columns are
// divided among the threads by columns.
//
// Per block: the pivot rows by column tiles (a worksharing loop and its
// barrier), then every other row by groups of rows. Rows and column tiles
// are handed out one at a time (dynamic schedule): which thread takes a row
// does not change its result, and on this shared machine a team member that
// the system holds up no longer holds up the whole step (4 threads, one
// thread's fixed share against rows handed out: 0.036 s against 0.026 s).
// With 64 steps per pass a row is read and written once per 64 steps, so
// losing the rows' places in each core's L2 costs little. The next block's
// pivot rows are handed out first in the row phase and counted when done;
// a thread that has no rows left begins the next block's pivot phase as soon
// as they are all done, so there is one barrier per block instead of two
// (15 threads on the loaded machine: 0.33 to 0.38 s against 0.55 to 0.63 s).
//
// The comparison is kept as it stands (the old length only where it is
// strictly smaller), which the vector minimum instruction computes lane by
// lane, NaN and equality included (it returns its second operand, the sum,
// on both).
namespace {

// 64 steps per pass. One thread: 16 steps took 0.15 s, 32 steps 0.11 s, 64
// steps 0.09 s (every pass streams the 8 MiB matrix from L3; the block's
// own columns, run step by step, cost step_block^2 per row per pass).
constexpr int step_block = 64;
// Columns per register tile: four 8-wide or eight 4-wide vectors held through
// the block's steps (16 columns left the vector units waiting: 2 against 15
// billion steps per second from L1).
constexpr int tile_width = 32;
// Rows handled together over one column tile, so the block's tile of pivot
// rows (step_block x tile_width, 16 KiB) is read from L1 by all of them.
constexpr int row_group = 8;

// The copies of the block's pivot rows before and after their own step;
// shared by the team, written in the pivot-row phase and read in the row
// phase of the same block. Stored tile by tile (the block's step_block rows
// of one column tile are 16 KiB in a row): rows of the matrix's stride lie
// 8 KiB apart, so all 64 of them would fall into the same few L1 sets.
struct PivotCopy {
  double tiles[extent / tile_width][step_block][tile_width];
};
// One pair per block parity (pivot_copies[0] and [1], from the team's
// scratch): a block's pivot phase may begin while threads still read the
// previous block's copies.
struct PivotCopies {
  PivotCopy before, after;
};

inline double relaxed(double length, double sum) { return length < sum ? length : sum; }

// One whole column tile of a row (row points at its first column) through
// steps 0 .. steps-1 of a block:
// length = relaxed(length, through[k] + pivot[k][column]).
inline void relax_tile(double *__restrict row, const double (*__restrict pivot)[tile_width],
                       const double *__restrict through, int steps) {
  double tile[tile_width];
  for (int w = 0; w < tile_width; w++) tile[w] = row[w];
  for (int k = 0; k < steps; k++) {
    const double a = through[k];
    for (int w = 0; w < tile_width; w++) tile[w] = relaxed(tile[w], a + pivot[k][w]);
  }
  for (int w = 0; w < tile_width; w++) row[w] = tile[w];
}

// Part of a column tile: width columns from lane first of the tile.
inline void relax_part_of_tile(double *row, const double (*pivot)[tile_width], int first, int width,
                               const double *through, int steps) {
  for (int k = 0; k < steps; k++) {
    const double a = through[k];
    for (int w = 0; w < width; w++) row[w] = relaxed(row[w], a + pivot[k][first + w]);
  }
}

// Step k of the block on the block's columns of one row (block[], always
// step_block of them; the lanes past the block's count are computed and
// dropped): A[i][k] before the step is block[k], after it the relaxed value;
// columns up to k use the value before, the columns right of k the value
// after (column k itself computes the value after).
inline void relax_block_step(double *__restrict block, const double *__restrict pivot, int k, double *before,
                             double *after) {
  const double b = block[k];
  const double a = relaxed(b, b + pivot[k]);
  *before = b;
  *after = a;
  for (int c = 0; c < step_block; c++) block[c] = relaxed(block[c], (c <= k ? b : a) + pivot[c]);
}

// The rows [first, first+rows) (not pivot rows of the block [k0, k0+count))
// through the block's steps on the block's columns, with the pivot copies
// they read. Writes A[i][k] before and after each step's column-k update
// into before[g][] and after[g][]. The rows go through each step together,
// so that the steps' chains of dependent operations of one row overlap with
// those of the others. Columns k0 .. k0+step_block-1 lie inside the extent
// (k0 is a multiple of step_block below n), so all of them are read; only
// count are written.
inline void relax_block_columns(double A[extent][extent], int first, int rows,
                                const double (*block_pivots)[step_block], int k0, int count,
                                double (*blocks)[step_block], double (*before)[step_block],
                                double (*after)[step_block]) {
  for (int g = 0; g < rows; g++)
    for (int c = 0; c < step_block; c++) blocks[g][c] = A[first + g][k0 + c];
  for (int k = 0; k < count; k++)
    for (int g = 0; g < rows; g++) relax_block_step(blocks[g], block_pivots[k], k, &before[g][k], &after[g][k]);
  for (int g = 0; g < rows; g++)
    for (int c = 0; c < count; c++) A[first + g][k0 + c] = blocks[g][c];
}

// Columns [begin, end) of the row through the block's steps, every column
// left of the block (through = before) or every column right of it
// (through = after).
inline void relax_span(double *row, const PivotCopy &pivots, int begin, int end, const double *through,
                       int steps) {
  for (int column = begin; column < end;) {
    const int tile = column / tile_width, first = column % tile_width;
    const int width = std::min(end - column, tile_width - first);
    if (width == tile_width)
      relax_tile(row + column, pivots.tiles[tile], through, steps);
    else
      relax_part_of_tile(row + column, pivots.tiles[tile], first, width, through, steps);
    column += width;
  }
}

// A thread's own working state for one block of steps. The diagonal block
// of the pivot rows, [k0, k0+count)^2, is copied into block[][] and run
// through the block's steps in the order described above, recording every
// A[p][k] before and after its column-k update of step k and the block
// columns of the pivot copies.
struct ThreadScratch {
  double block[step_block][step_block];
  double before_copy[step_block][step_block];
  double after_copy[step_block][step_block];
  double through_before[step_block][step_block];  // [pivot row r][step k]
  double through_after[step_block][step_block];
  // The block columns of a group of rows in the row phase, and A[i][k]
  // before and after each step.
  double group_blocks[row_group][step_block];
  double group_before[row_group][step_block];
  double group_after[row_group][step_block];
};

void run_diagonal_block(const double A[extent][extent], int k0, int count, ThreadScratch &d) {
  for (int r = 0; r < count; r++)
    for (int c = 0; c < step_block; c++) d.block[r][c] = A[k0 + r][k0 + c];
  for (int r = 0; r < count; r++) {
    double *row = d.block[r];
    for (int k = 0; k < r; k++)
      relax_block_step(row, d.after_copy[k], k, &d.through_before[r][k], &d.through_after[r][k]);
    for (int c = 0; c < step_block; c++) d.before_copy[r][c] = row[c];
    // Its own step: the pivot row is row r itself as the step finds it.
    relax_block_step(row, d.before_copy[r], r, &d.through_before[r][r], &d.through_after[r][r]);
    for (int c = 0; c < step_block; c++) d.after_copy[r][c] = row[c];
  }
  for (int r = 0; r < count; r++)
    for (int k = r + 1; k < count; k++)
      relax_block_step(d.block[r], d.before_copy[k], k, &d.through_before[r][k], &d.through_after[r][k]);
}

// Columns [begin, end) (all left or all right of the block) of the pivot
// rows through the whole block, the pivot copies of those columns included.
void relax_pivot_rows(double A[extent][extent], int k0, int count, int begin, int end, const ThreadScratch &d,
                      bool right_of_block, PivotCopies &copies) {
  const double (*through)[step_block] = right_of_block ? d.through_after : d.through_before;
  for (int column = begin; column < end;) {
    const int tile = column / tile_width, first = column % tile_width;
    const int width = std::min(end - column, tile_width - first);
    double(*before)[tile_width] = copies.before.tiles[tile];
    double(*after)[tile_width] = copies.after.tiles[tile];
    const bool whole_tile = width == tile_width;
    for (int r = 0; r < count; r++) {
      double *row = &A[k0 + r][column];
      if (whole_tile)
        relax_tile(row, after, through[r], r);
      else
        relax_part_of_tile(row, after, first, width, through[r], r);
      for (int w = 0; w < width; w++) before[r][first + w] = row[w];
      const double a = through[r][r];
      for (int w = 0; w < width; w++) row[w] = relaxed(row[w], a + row[w]);
      for (int w = 0; w < width; w++) after[r][first + w] = row[w];
    }
    for (int r = 0; r + 1 < count; r++) {
      double *row = &A[k0 + r][column];
      if (whole_tile)
        relax_tile(row, before + r + 1, through[r] + r + 1, count - r - 1);
      else
        relax_part_of_tile(row, before + r + 1, first, width, through[r] + r + 1, count - r - 1);
    }
    column += width;
  }
}

// Rows [first, end) of the row phase (at most row_group), none of them a
// pivot row, all on one side of the block (so all reading the same pivot
// copies): the block columns first, then the other columns tile by tile.
void relax_rows(double A[extent][extent], int n, int k0, int count, int first, int end, ThreadScratch &d,
                const PivotCopies &copies) {
  const bool above = first < k0;
  const PivotCopy &pivots = above ? copies.before : copies.after;
  const double (*block_pivots)[step_block] = above ? d.before_copy : d.after_copy;
  double (*before)[step_block] = d.group_before, (*after)[step_block] = d.group_after;
  const int rows = end - first;
  relax_block_columns(A, first, rows, block_pivots, k0, count, d.group_blocks, before, after);
  for (int column = 0; column < k0; column += tile_width) {
    int column_end = std::min(k0, column + tile_width);
    for (int g = 0; g < rows; g++) relax_span(A[first + g], pivots, column, column_end, before[g], count);
  }
  for (int column = k0 + count; column < n;) {
    int column_end = std::min(n, (column / tile_width + 1) * tile_width);
    for (int g = 0; g < rows; g++) relax_span(A[first + g], pivots, column, column_end, after[g], count);
    column = column_end;
  }
}

// Block b's pivot rows are rows of block b-1's row phase; pivot_rows_ready[b]
// counts their groups done there.
constexpr int max_blocks = extent / step_block;

void shortest_paths(int n, double A[extent][extent], ThreadScratch &diagonal, TeamCounter *pivot_rows_ready,
                    PivotCopies *pivot_copies) {
  const int column_tiles = (n + tile_width - 1) / tile_width;
  for (int block = 0, k0 = 0; k0 < n; block++, k0 += step_block) {
    const int count = std::min(step_block, n - k0);
    PivotCopies &copies = pivot_copies[block % 2];
    // Pivot rows: once they are through the previous block, every thread
    // runs the diagonal block, then takes column tiles of the pivot rows.
    if (block > 0) {
      pivot_rows_ready[block].wait_at_least((count + row_group - 1) / row_group);
    }
    run_diagonal_block(A, k0, count, diagonal);
#pragma omp for schedule(monotonic : dynamic, 1)
    for (int tile = 0; tile < column_tiles; tile++) {
      const int begin = tile * tile_width, end = std::min(n, begin + tile_width);
      relax_pivot_rows(A, k0, count, begin, std::min(end, k0), diagonal, false, copies);
      relax_pivot_rows(A, k0, count, std::max(begin, k0 + count), end, diagonal, true, copies);
    }
    // The other rows, in groups of row_group below the pivot rows, then
    // above them; the diagonal block goes back into A now that every thread
    // has read it. The groups are handed out in order, so the next block's
    // pivot rows (the first groups below) go first, and a thread that is
    // done with this block goes on to the next block's pivot phase when they
    // are ready, without waiting for the whole team: a barrier per block.
#pragma omp single nowait
    for (int r = 0; r < count; r++)
      for (int c = 0; c < count; c++) A[k0 + r][k0 + c] = diagonal.block[r][c];
    const int groups_above = (k0 + row_group - 1) / row_group;
    const int groups_below = (n - k0 - count + row_group - 1) / row_group;
    const int next_pivot_groups = (std::min(step_block, n - k0 - count) + row_group - 1) / row_group;
#pragma omp for schedule(monotonic : dynamic, 1) nowait
    for (int group = 0; group < groups_below + groups_above; group++) {
      if (group < groups_below) {
        const int first = k0 + count + group * row_group;
        relax_rows(A, n, k0, count, first, std::min(n, first + row_group), diagonal, copies);
        if (group < next_pivot_groups) pivot_rows_ready[block + 1].add(1);
      } else {
        const int first = (group - groups_below) * row_group;
        relax_rows(A, n, k0, count, first, std::min(k0, first + row_group), diagonal, copies);
      }
    }
  }
}

}  // namespace
#endif

// The kernel's scratch, made in main (sorvantel_scratch.h): the team's pivot
// row copies and each thread's blocks.
static TeamScratch allpairs_scratch() {
#ifdef SORVANTEL_REFERENCE
  return TeamScratch(0, 0);
#else
  return TeamScratch(scratch_bytes<PivotCopies>(2), scratch_bytes<ThreadScratch>(1));
#endif
}

static void kernel_allpairs(int n, double A[extent][extent], [[maybe_unused]] const TeamScratch &scratch) {
#ifdef SORVANTEL_REFERENCE
  defining_loop_nest(n, A);
#else
  TeamCounter pivot_rows_ready[max_blocks + 1];
  ScratchArea team_area = scratch.team_area(scratch_bytes<PivotCopies>(2));
  PivotCopies *pivot_copies = team_area.take<PivotCopies>(2);
#pragma omp parallel
  {
    // Each thread's own scratch (172 KiB).
    ScratchArea area = scratch.thread_area(scratch_bytes<ThreadScratch>(1));
    shortest_paths(n, A, *area.take<ThreadScratch>(1), pivot_rows_ready, pivot_copies);
  }
#endif
}

static void print_array(int n, double A[extent][extent]) {
  sorvantel_dump_begin();
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) sorvantel_dump_double(A[i][j], i * n + j);
  sorvantel_dump_closing_newline();
  sorvantel_dump_end();
}

int main(int argc, char **argv) {
  int n = 1024;

  auto A = (double(*)[extent][extent])sorvantel_alloc_data(extent * extent, sizeof(double));
  TeamScratch scratch = allpairs_scratch();

  init_array(n, *A);

  sorvantel_timer_start();
  kernel_allpairs(n, *A, scratch);
  sorvantel_timer_stop();
  sorvantel_timer_print();

  if (sorvantel_dump_requested(argc, argv)) print_array(n, *A);

  std::free(A);
  scratch.release();
  return 0;
}
