// chaincost: a table of interval costs over 50 positions built by dynamic
// programming (the cost of an interval is its weight plus, over its split
// points, the costs of both parts, summed in a table of running sums), rebuilt
// from scratch in each of 10000 time steps; the cost of the full interval is
// summed over the time steps. 32-bit integers throughout.
#include <omp.h>

#include <algorithm>
#include <cstdlib>

#include "sorvantel.h"

static constexpr int extent = 50;

static void init_array(int n, int cost[extent][extent], int weight[extent][extent]) {
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) {
      cost[i][j] = (i * j) % 2;
      weight[i][j] = (i - j) / n;
    }
}

// The loop nest that defines the result. Rows are built in ascending i, so
// when row i is built, cost[i][k] (k < j) holds this time step's value and
// cost[k][j] (k > i) still the 0 that this time step's first loop wrote.
[[maybe_unused]] static void defining_loop_nest(int steps, int n, int cost[extent][extent],
                                                int weight[extent][extent], int partial[extent][extent][extent],
                                                int *total) {
  int sum = 0;
  for (int t = 0; t < steps; t++) {
    for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++) cost[i][j] = 0;
    for (int i = 0; i < n - 1; i++)
      for (int j = i + 1; j < n; j++) {
        partial[i][j][i] = 0;
        for (int k = i + 1; k < j; k++) partial[i][j][k] = partial[i][j][k - 1] + cost[i][k] + cost[k][j];
        cost[i][j] = partial[i][j][j - 1] + weight[i][j];
      }
    sum += cost[0][n - 1];
  }
  *total = sum;
}

#ifndef SORVANTEL_REFERENCE
// Within a time step row i reads only its own row (cost[i][k], k < j, built
// earlier in the row) and entries cost[k][j], k > i, of rows that the step
// has zeroed and not yet rebuilt: every one of them holds 0 when row i reads
// it. And every time step begins by zeroing the whole table, so a row's
// values in one step do not depend on any earlier step. The rows are
// therefore independent, in each time step and across time steps: the team
// divides the rows (not the time steps) into contiguous blocks of equal
// work, and each thread runs every time step on its own rows (zeroing them,
// then building them), with no synchronisation at all; each row still sees
// its time steps in order, so after the last one every element holds what
// the loop nest leaves. Dividing the time steps instead would have every
// thread rewrite the same shared tables at once; rebuilding the rows of each
// time step together on the team would cost a barrier per time step (10000
// barriers for about 20000 additions per step).
//
// The reads of cost[k][j], k > i, are the 0 the step's zeroing wrote (another
// thread may already be in a later time step of those rows, so the element
// itself is not read). The thread holding row 0 adds cost[0][n-1] to its
// sum after each of its time steps; every thread then adds its sum, 0 for
// the others, to the shared total with one atomic add. The additions are
// done in unsigned arithmetic, which wraps as the 32-bit sums of the loop
// nest do, without overflow being undefined; the running sums of an
// interval are formed eight at a time (one thread: 0.17 to 0.27 s one at a
// time, 0.07 s eight at a time).
#include "running_sums.h"

namespace {

using namespace running_sums;

// The time row i takes in one time step, in rough units of one running-sum
// step done on its own: per interval (i, j) its j-i-1 running sums, a group
// of eight costing about as much as two single ones, and a start and a cost;
// and the zeroing of the row.
long long row_work(int n, int i) {
  long long work = n / 8 + 1;
  for (int j = i + 1; j < n; j++) {
    const int sums = j - i - 1;
    work += 4 + 2 * (sums / 8) + sums % 8;
  }
  return work;
}

// The first row of thread t's block when the rows are cut into team blocks
// of equal work.
int first_row_of(int n, int thread, int team) {
  long long total = 0;
  for (int i = 0; i < n; i++) total += row_work(n, i);
  long long target = total * thread / team, done = 0;
  int row = 0;
  while (row < n && done + row_work(n, row) / 2 < target) done += row_work(n, row++);
  return row;
}

// Row i of one time step. The running sums over k of one interval are
// formed eight at a time (running_sums.h).
void build_row(int n, int i, int cost_row[extent], const int weight_row[extent], int partial_row[extent][extent]) {
  // cost[k][j] for k > i: zeroed in this time step, not yet rebuilt.
  const unsigned zeroed = 0;
  const lanes8 zeroed_column = {0, 0, 0, 0, 0, 0, 0, 0};
  for (int j = i + 1; j < n; j++) {
    int *__restrict sums = partial_row[j];
    sums[i] = 0;
    unsigned running = 0;
    int k = i + 1;
    for (; k + 8 <= j; k += 8) {
      lanes8 terms;
      simd::load(terms, cost_row + k);
      terms += zeroed_column;
      running = add_running_sums(terms, running);
      simd::store(sums + k, terms);
    }
    for (; k < j; k++) {
      running = running + (unsigned)cost_row[k] + zeroed;
      sums[k] = (int)running;
    }
    cost_row[j] = (int)(running + (unsigned)weight_row[j]);
  }
}

unsigned run_rows(int steps, int n, int first, int end, int cost[extent][extent], int weight[extent][extent],
                  int partial[extent][extent][extent]) {
  unsigned sum = 0;
  for (int t = 0; t < steps; t++) {
    for (int i = first; i < end; i++)
      for (int j = 0; j < n; j++) cost[i][j] = 0;
    for (int i = first; i < std::min(end, n - 1); i++) build_row(n, i, cost[i], weight[i], partial[i]);
    if (first == 0 && end > 0) sum += (unsigned)cost[0][n - 1];
  }
  return sum;
}

}  // namespace
#endif

static void kernel_chaincost(int steps, int n, int cost[extent][extent], int weight[extent][extent],
                             int partial[extent][extent][extent], int *total) {
#ifdef SORVANTEL_REFERENCE
  defining_loop_nest(steps, n, cost, weight, partial, total);
#else
  unsigned accumulated = 0;
#pragma omp parallel
  {
    const int team = omp_get_num_threads(), thread = omp_get_thread_num();
    const int first = first_row_of(n, thread, team), end = first_row_of(n, thread + 1, team);
    unsigned sum = run_rows(steps, n, first, end, cost, weight, partial);
#pragma omp atomic
    accumulated += sum;
  }
  *total = (int)accumulated;
#endif
}

static void print_array(int total) {
  sorvantel_dump_begin();
  std::fprintf(stderr, "%d ", total);
  sorvantel_dump_closing_newline();
  sorvantel_dump_end();
}

int main(int argc, char **argv) {
  int steps = 10000;
  int n = 50;
  int total;

  auto partial = (int(*)[extent][extent][extent])sorvantel_alloc_data(extent * extent * extent, sizeof(int));
  auto cost = (int(*)[extent][extent])sorvantel_alloc_data(extent * extent, sizeof(int));
  auto weight = (int(*)[extent][extent])sorvantel_alloc_data(extent * extent, sizeof(int));

  init_array(n, *cost, *weight);

  sorvantel_timer_start();
  kernel_chaincost(steps, n, *cost, *weight, *partial, &total);
  sorvantel_timer_stop();
  sorvantel_timer_print();

  if (sorvantel_dump_requested(argc, argv)) print_array(total);

  std::free(partial);
  std::free(cost);
  std::free(weight);
  return 0;
}
