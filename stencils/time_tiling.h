// Time tiling for the stencils whose time steps are sweeps over rows: each
// step is a fixed sequence of sweeps (for example "compute the new values
// into a buffer", then "copy them back"), and a row of one sweep depends only
// on a few neighbouring rows of the sweep before it. The engine runs every
// (step, sweep, row) instance exactly once, each after every instance it
// depends on, so every value is formed from the same operand values as in the
// loop nest run in order: the result is the same bit for bit.
//
// The program describes each sweep by its rows [first_row, end_row) and its
// reach: row x of the sweep may run once the sweep before it (for the first
// sweep of a step, the last sweep of the previous step) has run at rows
// x - reach_below to x + reach_above. The reach must cover every dependence
// between the two sweeps: the values row x reads, and the values it
// overwrites that the previous sweep still reads. Rows outside a sweep's
// range are never written by it.
//
// Schedule, per block of consecutive steps: the rows are cut into bands,
// and each block is two kinds of task:
// - a band's task runs the instances of its band that depend only on its
//   band: at each sweep the band shrinks by the reach (an upright trapezoid
//   in rows and time);
// - a boundary's task, once both bands beside it have run their task of the
//   block, runs the instances left between them (an inverted trapezoid).
// A band's task of the next block waits for the boundary tasks of this block
// around it. The team takes the tasks one at a time in that order, whichever
// thread is free next, and waits only for the neighbouring tasks it depends
// on (TeamCounter: spin briefly, then sleep): there are a few times more
// bands than threads, so a thread that is descheduled or starts late holds
// up only its own task and those next to it, not a barrier of the whole
// team. Measured at 15 bound threads on a host loaded by other work (load
// average 49 to 66 on 15 cores), medians of 11 to 21, against one band per
// thread with a barrier between the two kinds of task: wavegrid 0.067 to
// 0.074 s against 0.114 to 0.156 s, smoothline 0.023 to 0.034 s against
// 0.047 to 0.076 s, smoothplane 0.065 to 0.088 s against 0.064 to 0.105 s.
// (What is left is mostly the region's start and end, which wait for every
// thread of the team: see smoothline.cpp.)
//
// Inside a trapezoid a thread walks the rows as a skewed wavefront: at
// position r it runs row r - shift of each sweep of each step in order, the
// shift growing by reach_above per sweep, so every instance's right-hand
// dependences sit at the same or an earlier position and its left-hand ones
// at earlier positions. The rows a block touches at one position (its
// height times the shift per step) stay in cache while all steps of the
// block pass over them: the data crosses memory once per block, not once per
// step.
#ifndef SORVANTEL_STENCILS_TIME_TILING_H
#define SORVANTEL_STENCILS_TIME_TILING_H

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <climits>

#include "sorvantel_team_barrier.h"

namespace time_tiling {

struct Sweep {
  int first_row, end_row;
  int reach_below, reach_above;
};

// The shape of one block, shared by both phases: how far the upright
// trapezoid of a band has shrunk from its lower and upper boundary at sweep
// k of step s of the block (the first sweep of the block covers the band
// whole), and the wavefront shift of that sweep.
template <int SweepCount>
class BlockShape {
 public:
  explicit BlockShape(const Sweep (&sweeps)[SweepCount]) {
    below_prefix_[0] = above_prefix_[0] = 0;
    for (int k = 1; k < SweepCount; k++) {
      below_prefix_[k] = below_prefix_[k - 1] + sweeps[k].reach_below;
      above_prefix_[k] = above_prefix_[k - 1] + sweeps[k].reach_above;
    }
    below_per_step_ = below_prefix_[SweepCount - 1] + sweeps[0].reach_below;
    above_per_step_ = above_prefix_[SweepCount - 1] + sweeps[0].reach_above;
  }
  int shrink_below(int s, int k) const { return s * below_per_step_ + below_prefix_[k]; }
  int shrink_above(int s, int k) const { return s * above_per_step_ + above_prefix_[k]; }
  int shift(int s, int k) const { return shrink_above(s, k); }
  // The narrowest band whose trapezoid over a block of `steps` steps never
  // turns over (so neighbouring inverted trapezoids never meet).
  int band_width_needed(int steps) const {
    return shrink_below(steps - 1, SweepCount - 1) + shrink_above(steps - 1, SweepCount - 1) + 1;
  }

 private:
  int below_prefix_[SweepCount], above_prefix_[SweepCount];
  int below_per_step_, above_per_step_;
};

// Runs the instances of steps [first_step, first_step + steps) that lie in
// rows [low(s, k), high(s, k)) at sweep k of local step s, as a wavefront:
// chunks of positions ascending, and within a chunk every sweep of every step
// in order over its rows of the chunk. process(step, sweep, first_row,
// end_row) runs one sweep over a range of rows (they are independent).
template <int SweepCount, class Low, class High, class Process>
void walk_trapezoid(const BlockShape<SweepCount> &shape, int first_step, int steps, int positions_per_chunk,
                    Low low, High high, Process &process) {
  int first_position = INT_MAX, end_position = INT_MIN;
  for (int s = 0; s < steps; s++)
    for (int k = 0; k < SweepCount; k++) {
      int a = low(s, k), b = high(s, k);
      if (a >= b) continue;
      first_position = std::min(first_position, a + shape.shift(s, k));
      end_position = std::max(end_position, b + shape.shift(s, k));
    }
  for (int r = first_position; r < end_position; r += positions_per_chunk)
    for (int s = 0; s < steps; s++)
      for (int k = 0; k < SweepCount; k++) {
        int shift = shape.shift(s, k);
        int a = std::max(low(s, k), r - shift);
        int b = std::min(high(s, k), r + positions_per_chunk - shift);
        if (a < b) process(first_step + s, k, a, b);
      }
}

// The number of steps per block and of bands for a team: blocks as high as
// the cache allows (max_block_steps) while a band per thread stays wide
// enough for them, all blocks of nearly equal height; then up to
// bands_per_thread bands per thread as long as each stays wide enough for a
// block, so that the team has several tasks per thread to share out.
struct Plan {
  int bands;
  int block_steps;
};

constexpr int bands_per_thread = 3;
constexpr int max_bands = 256;

template <int SweepCount>
Plan plan_for(const BlockShape<SweepCount> &shape, int team, int rows, int steps, int max_block_steps) {
  Plan plan;
  const int thread_bands = std::max(1, std::min(team, rows / shape.band_width_needed(1)));
  int block = std::max(1, std::min(steps, max_block_steps));
  if (thread_bands > 1)
    while (block > 1 && rows / thread_bands < shape.band_width_needed(block)) block--;
  int block_count = (steps + block - 1) / block;
  plan.block_steps = (steps + block_count - 1) / block_count;
  plan.bands = thread_bands;
  if (team > 1)
    plan.bands = std::max(thread_bands, std::min({bands_per_thread * team, max_bands,
                                                  rows / shape.band_width_needed(plan.block_steps)}));
  return plan;
}

// What the team shares while it runs the tiling: the next task to take and,
// per band and per boundary, how many blocks' tasks are done. One is made
// fresh before the parallel region and passed to every thread's run.
struct Progress {
  std::atomic<int> next_task{0};
  TeamCounter band_done[max_bands];
  TeamCounter boundary_done[max_bands];
};

// Runs `steps` steps of the sweeps on the calling thread team: every thread
// of the team calls it (from inside the parallel region) with the same
// arguments and the same fresh progress. positions_per_chunk rows of each
// sweep are handed to process at a time (1 for grids whose rows are long;
// more where a row is one point). Nothing waits for the whole team: the end
// of the parallel region is the point where the team meets.
template <int SweepCount, class Process>
void run(Progress &progress, int steps, const Sweep (&sweeps)[SweepCount], int positions_per_chunk,
         int max_block_steps, Process &&process) {
  int first_row = INT_MAX, end_row = INT_MIN;
  for (const Sweep &sweep : sweeps) {
    if (sweep.first_row >= sweep.end_row) continue;
    first_row = std::min(first_row, sweep.first_row);
    end_row = std::max(end_row, sweep.end_row);
  }
  if (steps <= 0 || first_row >= end_row) return;
  const int rows = end_row - first_row;
  const BlockShape<SweepCount> shape(sweeps);
  const Plan plan = plan_for(shape, omp_get_num_threads(), rows, steps, max_block_steps);
  const int bands = plan.bands;
  const int block_count = (steps + plan.block_steps - 1) / plan.block_steps;

  // Band boundaries, the same for every block: the outermost bands shrink
  // on one side only, so they are made narrower by the other side's mean
  // shrink over a full block, and every band's upright trapezoid holds
  // about the same number of instances.
  long below_total = 0, above_total = 0;
  for (int s = 0; s < plan.block_steps; s++)
    for (int k = 0; k < SweepCount; k++) {
      below_total += shape.shrink_below(s, k);
      above_total += shape.shrink_above(s, k);
    }
  const long instances = (long)plan.block_steps * SweepCount;
  const long below_mean = below_total / instances, above_mean = above_total / instances;
  auto boundary = [&](int p) {
    if (p <= 0) return first_row;
    if (p >= bands) return end_row;
    return first_row + (int)((long)p * (rows + below_mean + above_mean) / bands - below_mean);
  };

  // Tasks in the order they are taken: per block, the bands, then the
  // boundaries between them. Every task waits only for tasks earlier in
  // that order, which threads have already taken, so the team always makes
  // progress.
  const int tasks_per_block = 2 * bands - 1;
  const int task_count = block_count * tasks_per_block;
  for (int task; (task = progress.next_task.fetch_add(1, std::memory_order_relaxed)) < task_count;) {
    const int block_index = task / tasks_per_block, within = task % tasks_per_block;
    const int first_step = block_index * plan.block_steps;
    const int block = std::min(plan.block_steps, steps - first_step);
    if (within < bands) {
      // Band `band` of this block: after its own task of the block before
      // and the boundary tasks of that block within two boundaries of it
      // (those that touch or read rows near the band; farther ones are
      // a whole band away).
      const int band = within;
      if (block_index > 0) {
        progress.band_done[band].wait_at_least(block_index);
        for (int p = std::max(1, band - 1); p <= std::min(bands - 1, band + 2); p++)
          progress.boundary_done[p].wait_at_least(block_index);
      }
      const int lower = boundary(band), upper = boundary(band + 1);
      auto low = [&](int s, int k) {
        return band == 0 ? sweeps[k].first_row : std::max(sweeps[k].first_row, lower + shape.shrink_below(s, k));
      };
      auto high = [&](int s, int k) {
        return band == bands - 1 ? sweeps[k].end_row
                                 : std::min(sweeps[k].end_row, upper - shape.shrink_above(s, k));
      };
      walk_trapezoid(shape, first_step, block, positions_per_chunk, low, high, process);
      progress.band_done[band].add(1);
    } else {
      // The boundary between bands p - 1 and p, once both have run this
      // block.
      const int p = within - bands + 1;
      progress.band_done[p - 1].wait_at_least(block_index + 1);
      progress.band_done[p].wait_at_least(block_index + 1);
      const int middle = boundary(p);
      auto low = [&](int s, int k) { return std::max(sweeps[k].first_row, middle - shape.shrink_above(s, k)); };
      auto high = [&](int s, int k) { return std::min(sweeps[k].end_row, middle + shape.shrink_below(s, k)); };
      walk_trapezoid(shape, first_step, block, positions_per_chunk, low, high, process);
      progress.boundary_done[p].add(1);
    }
  }
}

// The highest block whose wavefront keeps its rows in a cache of
// cache_bytes: the rows a position touches span about steps * shift per
// step + sweeps + 2 rows of row_bytes each (row_bytes counts every array).
template <int SweepCount>
int steps_within_cache(const Sweep (&sweeps)[SweepCount], long row_bytes, long cache_bytes) {
  int shift_per_step = 0;
  for (const Sweep &sweep : sweeps) shift_per_step += sweep.reach_above;
  long rows = cache_bytes / std::max(1L, row_bytes) - SweepCount - 2;
  return (int)std::max(1L, rows / std::max(1, shift_per_step));
}

}  // namespace time_tiling

#endif
