// lagrecur: the order recursion of a Toeplitz solve driven by a vector of
// lags r: each order k extends the solution of order k-1 by one element,
// using a reflection coefficient and a scale factor from the previous order.
// The solution of every order is a column of Y, its running sums a column of
// S, and the last column of Y is copied to x.
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <memory>

#include "sorvantel.h"
#include "sorvantel_simd.h"
#include "sorvantel_scratch.h"
#include "sorvantel_team_barrier.h"

#ifdef SORVANTEL_LARGER_SIZES
static constexpr int extent = 8000;
#else
static constexpr int extent = 4000;
#endif

static void init_array(int n, double Y[extent][extent], double S[extent][extent], double refl[extent],
                       double scale[extent], double r[extent]) {
  for (int i = 0; i < n; i++) {
    int q = (i + 1) / n;
    refl[i] = (double)i;
    scale[i] = (double)q / 2.0;
    r[i] = (double)q / 4.0;
    for (int j = 0; j < n; j++) {
      Y[i][j] = ((double)j * (double)i) / (double)n;
      S[i][j] = ((double)j * (double)i) / (double)n;
    }
  }
}

// The statements that define the result, run in order.
[[maybe_unused]] static void defining_loop_nest(int n, double Y[extent][extent], double S[extent][extent],
                                                double refl[extent], double scale[extent], double r[extent],
                                                double x[extent]) {
  Y[0][0] = r[0];
  scale[0] = 1.0;
  refl[0] = r[0];
  for (int k = 1; k < n; k++) {
    scale[k] = scale[k - 1] - (refl[k - 1] * refl[k - 1]) * scale[k - 1];
    S[0][k] = r[k];
    for (int i = 0; i < k; i++) S[i + 1][k] = S[i][k] + Y[i][k - 1] * r[k - i - 1];
    refl[k] = (-S[k][k]) * scale[k];
    for (int i = 0; i < k; i++) Y[i][k] = Y[i][k - 1] + Y[k - i - 1][k - 1] * refl[k];
    Y[k][k] = refl[k];
  }
  for (int i = 0; i < n; i++) x[i] = Y[i][n - 1];
}

#ifndef SORVANTEL_REFERENCE
// The running sum of order k, S[i+1][k] = S[i][k] + Y[i][k-1]*r[k-1-i], is a
// true chain of k additions, and it cannot start before order k-1 has ended:
// its products need column k-1 of Y, which needs refl[k-1], the end of the
// previous chain. The recursion is therefore one chain of n*(n-1)/2 dependent
// additions, and the kernel's bound is that many additions at their latency.
// Everything else is taken off that chain:
//
// - Thread 0 runs the chain and nothing else. It computes each column of Y
//   into one of two contiguous buffers (they stay in its L2), from which the
//   next order reads it back both ways: Y[i][k-1] as a vector load,
//   Y[k-1-i][k-1] as a vector load from the mirrored position with its lanes
//   reversed; the lags are read through a reversed copy, so r[k-i] is
//   contiguous in i too. The update of column k is fused with the chain of
//   order k+1, block by block: a vector of new Y values, a vector of their
//   products with the lags, then the chain's additions one after the other.
//   It publishes refl[k] (an atomic count of finished orders) and stores
//   nothing else: the n*n/2 values of Y and S are not moved off its core.
// - The other threads (up to six) store Y and S, by groups of 64 columns
//   that they take in order, whichever helper is free (so a helper that the
//   operating system holds back delays no more than its group). A helper
//   recomputes, from the published reflection coefficients, every column of
//   Y up to its group with the same statement on the same operands (so the
//   same values), keeping the group's columns in column buffers. The running
//   sums of a group's 64 columns are independent of one another once Y is
//   known: they run side by side, one SIMD lane per column (each sum still
//   in ascending i), so they do not wait on an addition's latency. Each row
//   of the group is gathered from the column buffers and stored to Y and S
//   whole (512 bytes, as streaming stores; rows are 64000 bytes apart, every
//   one on a page of its own, so storing column by column would miss the
//   TLB on every element).
// - With a team of one, thread 0 does the helpers' part after the chain.
// Every value is computed by the loop nest's own statement on the same
// operands in the same order. The chain never waits for the helpers; the
// barrier before the copy into x waits for all of them.
namespace {

constexpr int block = 8;  // elements per vector step of the helpers
using block_vector = simd::doubles<block>;

// The lanes in reverse order (vectors by reference: no vector ABI involved).
inline void reverse_block(block_vector &target, const block_vector &source) {
  target = __builtin_shufflevector(source, source, 7, 6, 5, 4, 3, 2, 1, 0);
}

// The chain's own vectors are 4 wide: with 8-wide vectors every vector
// operation also takes the port that the chain's scalar additions issue on,
// and the chain ran 1.6 times its latency bound (48 ms against 31 ms for
// n = 8000 on one thread); with 4-wide vectors it runs at the bound. The
// products go through memory rather than lane extractions, which compete
// for the same port.
constexpr int chain_block = 4;
using chain_vector = simd::doubles<chain_block>;
inline void reverse_chain_block(chain_vector &target, const chain_vector &source) {
  target = __builtin_shufflevector(source, source, 3, 2, 1, 0);
}

// Columns per group: 64 columns are 512 bytes of a row of Y and of S, eight
// cache lines each per visit of the row's page (rows are 64000 bytes apart,
// every one on a page of its own, so a visit costs a TLB miss). With groups
// of 16 the row visits made one thread take 0.34 s for n = 8000.
constexpr int group_columns = 64;
constexpr int group_vectors = group_columns / block;
// Helpers beyond this only repeat the recomputation of Y and add memory
// traffic: at a team of 15, 14 helpers took 0.08 to 0.43 s where 4 or 6 took
// 0.03 to 0.09 s (six runs each on the shared machine, n = 8000).
constexpr int most_helpers = 6;

// Column k of Y from column k-1 (previous[i] = Y[i][k-1], i < k):
// column[i] = Y[i][k-1] + Y[k-1-i][k-1]*refl[k] for i < k, column[k] = refl[k].
inline void next_column(int k, double reflection, const double *__restrict previous, double *__restrict column) {
  int i = 0;
  for (; i + block <= k; i += block) {
    block_vector forward, mirrored, backward;
    simd::load(forward, previous + i);
    simd::load(mirrored, previous + (k - block - i));
    reverse_block(backward, mirrored);  // lane l: Y[k-1-i-l][k-1]
    simd::store(column + i, forward + backward * reflection);
  }
  for (; i < k; i++) column[i] = previous[i] + previous[k - 1 - i] * reflection;
  column[k] = reflection;
}

// The chain, on thread 0: every order's scale factor, running sum and
// reflection coefficient, and the columns of Y in two buffers of n values.
void run_chain(int n, double refl[extent], double scale[extent], const double r[extent], double *lags_reversed,
               double *previous, double *column, TeamCounter &orders_done) {
  // lags_reversed[t] = r[n-1-t], so r[k-i] = lags_reversed[n-1-k+i].
  for (int t = 0; t < n; t++) lags_reversed[t] = r[n - 1 - t];
  scale[0] = 1.0;
  refl[0] = r[0];
  previous[0] = r[0];  // Y[0][0]
  double sum = 0.0;
  if (n > 1) {
    sum = r[1];
    sum = sum + previous[0] * r[0];
  }
  orders_done.store(1);

  for (int k = 1; k < n; k++) {
    // The chain of order k has ended in sum (S[k][k]).
    scale[k] = scale[k - 1] - (refl[k - 1] * refl[k - 1]) * scale[k - 1];
    const double reflection = (-sum) * scale[k];
    refl[k] = reflection;
    orders_done.store(k + 1);
    if (k + 1 == n) break;  // column n-1 of Y is left to the helpers

      // Column k of Y, fused with the chain of order k+1 over it:
    // S[i+1][k+1] = S[i][k+1] + Y[i][k]*r[k-i].
    const double *__restrict lags = lags_reversed + (n - 1 - k);
    sum = r[k + 1];
    int i = 0;
    for (; i + chain_block <= k; i += chain_block) {
      chain_vector forward, mirrored, backward, lag;
      simd::load(forward, previous + i);
      simd::load(mirrored, previous + (k - chain_block - i));
      reverse_chain_block(backward, mirrored);
      chain_vector values = forward + backward * reflection;
      simd::store(column + i, values);
      simd::load(lag, lags + i);
      alignas(32) double products[chain_block];
      simd::store(products, values * lag);
      for (int lane = 0; lane < chain_block; lane++) sum = sum + products[lane];
    }
    for (; i < k; i++) {
      const double value = previous[i] + previous[k - 1 - i] * reflection;
      column[i] = value;
      sum = sum + value * lags[i];
    }
    column[k] = reflection;
    sum = sum + reflection * lags[k];
    std::swap(previous, column);
  }
}

// Stores count values of a row of Y or S that no one reads again before the
// kernel ends: streaming stores (no read of the old line; Y and S are 1 GB)
// where the target has them. The caller fences before the values are read.
inline void store_row(double *target, const double *source, int count) { simd::stream(target, source, count); }
inline void finish_row_stores() { simd::stream_fence(); }

// One helper's buffers: two scratch columns of Y and the columns of its
// current group, column first-1 .. first+63 (the column before the group
// first: the group's running sums read it), n + block values each.
struct HelperBuffers {
  double *scratch[2];
  double *group[group_columns + 1];
  static std::size_t doubles(int n) { return (std::size_t)(group_columns + 3) * (std::size_t)(n + block); }
  void place(double *area, int n) {
    for (int b = 0; b < 2; b++) scratch[b] = area + (std::size_t)b * (n + block);
    for (int c = 0; c <= group_columns; c++) group[c] = area + (std::size_t)(c + 2) * (n + block);
  }
};

// Stores Y and S for the groups it takes from next_group, in order, until
// none is left. lags[t] is r[t - group_columns], zero for t < group_columns.
void store_groups(int n, double Y[extent][extent], double S[extent][extent], const double refl[extent],
                  const double r[extent], const double *lags, HelperBuffers &buffers,
                  const TeamCounter &orders_done, std::atomic<int> &next_group) {
  const int groups = (n + group_columns - 1) / group_columns;
  const double *previous = nullptr;  // the last column of Y recomputed
  int next_k = 0;                    // the next column of Y to recompute
  int scratch = 0;
  auto recompute = [&](int k, double *column) {
    orders_done.wait_at_least(k + 1);
    if (k == 0)
      column[0] = r[0];  // Y[0][0]
    else
      next_column(k, refl[k], previous, column);
    previous = column;
  };
  for (int g = next_group.fetch_add(1, std::memory_order_relaxed); g < groups;
       g = next_group.fetch_add(1, std::memory_order_relaxed)) {
    const int first = g * group_columns, end = std::min(first + group_columns, n);
    for (; next_k < first; next_k++) {
      recompute(next_k, buffers.scratch[scratch]);
      scratch ^= 1;
    }
    if (first > 0) std::memcpy(buffers.group[0], previous, sizeof(double) * first);  // column first-1
    for (; next_k < end; next_k++) recompute(next_k, buffers.group[next_k - first + 1]);

    // Row i of the group: Y[i][k] for first <= k < end, k >= i; and the
    // running sums S[i+1][k] = S[i][k] + Y[i][k-1]*r[k-1-i] for k > i, all
    // columns of the group at once, one lane each. The row's values are
    // gathered from the group's columns; the lines read stay in L1 for the
    // next rows.
    const int columns = end - first;
    block_vector sums[group_vectors];
    alignas(64) double row[group_columns + 1] = {};
    alignas(64) double row_sums[group_columns];
    for (int c = 0; c < group_columns; c++) row_sums[c] = c < columns ? r[first + c] : 0.0;
    for (int v = 0; v < group_vectors; v++) simd::load(sums[v], row_sums + v * block);
    // S[0][k] = r[k] for k >= 1 (column 0 of S is not part of the recursion).
    for (int k = std::max(first, 1); k < end; k++) S[0][k] = r[k];
    for (int i = 0; i < end; i++) {
      const int from = std::max(first, i);
      // row[c] = Y[i][first-1+c] where column first-1+c >= i (the others are
      // not read: lanes whose column is left of the row are never stored).
      for (int c = std::max(0, i - first + 1); c <= columns; c++) row[c] = buffers.group[c][i];
      store_row(&Y[i][from], row + 1 + (from - first), end - from);
      if (i + 1 >= end) break;  // no column of the group has a sum past row end-1
      // Lane c (column k = first + c): Y[i][k-1] is row[c]; r[k-1-i] is
      // lags[group_columns + first + c - 1 - i].
      const double *lag_row = lags + (group_columns + first - 1 - i);
      for (int v = 0; v < group_vectors; v++) {
        block_vector y, lag;
        simd::load(y, row + v * block);
        simd::load(lag, lag_row + v * block);
        sums[v] = sums[v] + y * lag;
        simd::store(row_sums + v * block, sums[v]);
      }
      const int sum_from = std::max(first, i + 1);
      store_row(&S[i + 1][sum_from], row_sums + (sum_from - first), end - sum_from);
    }
  }
  finish_row_stores();
}

// The kernel's scratch for order n, all of it the team's: the lags, the
// chain's three columns and the buffers of the most helpers there are and
// thread 0.
std::size_t lagrecur_team_bytes(int n) {
  return scratch_bytes<double>(n + group_columns) + scratch_bytes<double>(3 * (std::size_t)(n + block)) +
         scratch_bytes<double>(HelperBuffers::doubles(n)) * (most_helpers + 1);
}

}  // namespace
#endif

// The kernel's scratch, made in main (sorvantel_scratch.h).
static TeamScratch lagrecur_scratch([[maybe_unused]] int n) {
#ifdef SORVANTEL_REFERENCE
  return TeamScratch(0, 0);
#else
  return TeamScratch(lagrecur_team_bytes(n), 0);
#endif
}

static void kernel_lagrecur(int n, double Y[extent][extent], double S[extent][extent], double refl[extent],
                            double scale[extent], double r[extent], double x[extent],
                            [[maybe_unused]] const TeamScratch &scratch) {
#ifdef SORVANTEL_REFERENCE
  defining_loop_nest(n, Y, S, refl, scale, r, x);
#else
  if (n <= 0) return;
  TeamCounter orders_done;
  std::atomic<int> next_group(0);
  // The lags with group_columns zeros in front, the chain's buffers, and the
  // buffers of each helper (thread 0 is one when alone).
  const std::size_t chain_doubles = 3 * (std::size_t)(n + block);
  const std::size_t helper_stride = scratch_bytes<double>(HelperBuffers::doubles(n)) / sizeof(double);
  ScratchArea team_area = scratch.team_area(lagrecur_team_bytes(n));
  double *lags = team_area.take<double>(n + group_columns);
  double *chain_buffers = team_area.take<double>(chain_doubles);
  double *helper_areas = team_area.take<double>(helper_stride * (most_helpers + 1));
  for (int t = 0; t < group_columns; t++) lags[t] = 0.0;
  for (int t = 0; t < n; t++) lags[group_columns + t] = r[t];

#pragma omp parallel
  {
    const int team = omp_get_num_threads(), thread = omp_get_thread_num();
    const int helpers = std::max(1, std::min(team - 1, most_helpers));
    HelperBuffers helper_buffers{};
    if (thread <= helpers) helper_buffers.place(helper_areas + helper_stride * thread, n);
    if (thread == 0) {
      run_chain(n, refl, scale, r, chain_buffers, chain_buffers + (n + block), chain_buffers + 2 * (n + block),
                orders_done);
      if (team == 1) store_groups(n, Y, S, refl, r, lags, helper_buffers, orders_done, next_group);
    } else if (thread <= helpers) {
      store_groups(n, Y, S, refl, r, lags, helper_buffers, orders_done, next_group);
    }
#pragma omp barrier
    int first, end;
    sorvantel_static_block(n, &first, &end);
    for (int i = first; i < end; i++) x[i] = Y[i][n - 1];
  }
#endif
}

static void print_array(int n, double x[extent]) {
  sorvantel_dump_begin();
  for (int i = 0; i < n; i++) sorvantel_dump_double(x[i], i);
  sorvantel_dump_end();
}

int main(int argc, char **argv) {
#ifdef SORVANTEL_LARGER_SIZES
  int n = 8000;
#else
  int n = 4000;
#endif

  auto Y = (double(*)[extent][extent])sorvantel_alloc_data((unsigned long long)extent * extent, sizeof(double));
  auto S = (double(*)[extent][extent])sorvantel_alloc_data((unsigned long long)extent * extent, sizeof(double));
  auto refl = (double(*)[extent])sorvantel_alloc_data(extent, sizeof(double));
  auto scale = (double(*)[extent])sorvantel_alloc_data(extent, sizeof(double));
  auto r = (double(*)[extent])sorvantel_alloc_data(extent, sizeof(double));
  auto x = (double(*)[extent])sorvantel_alloc_data(extent, sizeof(double));
  TeamScratch scratch = lagrecur_scratch(n);

  init_array(n, *Y, *S, *refl, *scale, *r);

  sorvantel_timer_start();
  kernel_lagrecur(n, *Y, *S, *refl, *scale, *r, *x, scratch);
  sorvantel_timer_stop();
  sorvantel_timer_print();

  if (sorvantel_dump_requested(argc, argv)) print_array(n, *x);

  std::free(Y);
  std::free(S);
  std::free(refl);
  std::free(scale);
  std::free(r);
  std::free(x);
  scratch.release();
  return 0;
}
