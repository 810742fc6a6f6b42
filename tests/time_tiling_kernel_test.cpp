// The time tiling's schedule itself, apart from any program: every (step,
// sweep, row) instance runs exactly once, and after every instance its
// sweep's reach says it depends on. Each call of process is stamped with a
// team-wide sequence number when it starts and when it ends; an instance's
// dependences must all have ended before it started. The shapes include
// reaches the stencil programs do not have (three sweeps, reaches of two,
// sweeps over different rows) and blocks and bands of every fill.
#include "time_tiling.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <string>
#include <vector>

#include "kernel_test_support.h"

namespace {

using time_tiling::Sweep;

constexpr int sweep_count = 3;

struct Shape {
  const char *name;
  Sweep sweeps[sweep_count];
  int steps, max_block_steps, positions_per_chunk;
};

std::ostream &operator<<(std::ostream &out, const Shape &shape) { return out << shape.name; }

struct Stamp {
  long start = -1, end = -1;
  int runs = 0;
};

class TimeTiling : public ::testing::TestWithParam<Shape> {};

TEST_P(TimeTiling, RunsEveryInstanceOnceAfterItsDependences) {
  const Shape shape = GetParam();
  const Sweep(&sweeps)[sweep_count] = shape.sweeps;
  int rows = 0;
  for (const Sweep &sweep : sweeps) rows = std::max(rows, sweep.end_row);
  auto at = [&](int step, int sweep, int row) { return ((long)step * sweep_count + sweep) * rows + row; };

  kernel_test::for_each_team([&](int) {
    std::vector<Stamp> stamps((size_t)shape.steps * sweep_count * rows);
    std::atomic<long> clock{0};
    time_tiling::Progress progress;
#pragma omp parallel
    time_tiling::run(progress, shape.steps, sweeps, shape.positions_per_chunk, shape.max_block_steps,
                     [&](int step, int sweep, int first_row, int end_row) {
                       long start = clock.fetch_add(1);
                       for (int x = first_row; x < end_row; x++) {
                         Stamp &stamp = stamps[at(step, sweep, x)];
                         stamp.start = start;
                         stamp.runs++;
                       }
                       long end = clock.fetch_add(1);
                       for (int x = first_row; x < end_row; x++) stamps[at(step, sweep, x)].end = end;
                     });

    int wrong = 0;
    for (int t = 0; t < shape.steps; t++)
      for (int k = 0; k < sweep_count; k++)
        for (int x = 0; x < rows; x++) {
          const Stamp &stamp = stamps[at(t, k, x)];
          bool in_range = x >= sweeps[k].first_row && x < sweeps[k].end_row;
          if (stamp.runs != (in_range ? 1 : 0)) {
            if (wrong++ < 5) ADD_FAILURE() << "step " << t << " sweep " << k << " row " << x << " ran " << stamp.runs << " times";
            continue;
          }
          if (!in_range || (t == 0 && k == 0)) continue;
          int previous_step = k == 0 ? t - 1 : t, previous = k == 0 ? sweep_count - 1 : k - 1;
          for (int y = x - sweeps[k].reach_below; y <= x + sweeps[k].reach_above; y++) {
            if (y < sweeps[previous].first_row || y >= sweeps[previous].end_row) continue;
            const Stamp &before = stamps[at(previous_step, previous, y)];
            if (before.end >= stamp.start && wrong++ < 5)
              ADD_FAILURE() << "step " << t << " sweep " << k << " row " << x << " started before step "
                            << previous_step << " sweep " << previous << " row " << y << " ended";
          }
        }
    EXPECT_EQ(wrong, 0);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, TimeTiling,
    ::testing::Values(
        Shape{"smoothing_rows", {{1, 99, 1, 1}, {1, 99, 1, 1}, {1, 99, 0, 0}}, 23, 30, 1},
        Shape{"smoothing_chunks", {{1, 999, 1, 1}, {1, 999, 1, 1}, {1, 999, 0, 0}}, 41, 41, 16},
        Shape{"short_blocks", {{1, 300, 1, 1}, {1, 300, 1, 1}, {1, 300, 0, 0}}, 17, 3, 1},
        Shape{"leapfrog", {{0, 80, 1, 0}, {0, 79, 0, 1}, {0, 79, 0, 0}}, 29, 50, 1},
        Shape{"wide_reaches", {{2, 200, 2, 0}, {0, 197, 0, 1}, {1, 199, 1, 2}}, 19, 19, 3},
        Shape{"fewer_rows_than_threads", {{1, 9, 1, 1}, {1, 9, 1, 1}, {1, 9, 0, 0}}, 7, 7, 1},
        Shape{"one_row", {{0, 1, 1, 0}, {0, 1, 0, 1}, {0, 1, 1, 1}}, 5, 5, 1}),
    [](const ::testing::TestParamInfo<Shape> &info) { return std::string(info.param.name); });

}  // namespace
