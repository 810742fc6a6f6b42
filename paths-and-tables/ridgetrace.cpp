// ridgetrace: on the upper triangle of a 6 by 6 integer table, every cell's
// input value spread over 64 samples, their running sums and the last one as
// the cell's total, and the totals accumulated along the diagonals; the whole
// computation repeated 10000 times.
#include <omp.h>

#include <cstdlib>

#include "sorvantel.h"

static constexpr int extent_n = 6;
static constexpr int extent_m = 64;

static void init_array(int n, int G[extent_n][extent_n], int M[extent_n][extent_n], int C[extent_n][extent_n]) {
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) {
      G[i][j] = (i + 1) * (j + 1);
      M[i][j] = (i - j) / n;
      C[i][j] = (i * (j - 1)) / n;
    }
}

// The loop nest that defines the result.
[[maybe_unused]] static void defining_loop_nest(int reps, int n, int m, int G[extent_n][extent_n],
                                                int M[extent_n][extent_n], int C[extent_n][extent_n],
                                                int D[extent_n][extent_n][extent_m],
                                                int S[extent_n][extent_n][extent_m]) {
  for (int t = 0; t < reps; t++) {
    for (int i = 0; i < n; i++)
      for (int j = i; j < n; j++)
        for (int k = 0; k < m; k++) D[i][j][k] = G[i][j];
    for (int i = 0; i < n; i++)
      for (int j = i; j < n; j++) {
        S[i][j][0] = D[i][j][0];
        for (int k = 1; k < m; k++) S[i][j][k] = S[i][j][k - 1] + D[i][j][k];
        M[i][j] = S[i][j][m - 1];
      }
    for (int j = 0; j < n; j++) C[0][j] = M[0][j];
    for (int i = 1; i < n; i++)
      for (int j = i; j < n; j++) C[i][j] = C[i - 1][j - 1] + M[i][j];
  }
}

#ifndef SORVANTEL_REFERENCE
// The fast kernel keeps every repetition and every statement of it; what
// changes is how one repetition is computed. The cells of the triangle are
// independent in the first two loops, so each cell's samples and running
// sums are made together, eight samples at a time (running_sums.h: integer
// additions, whose results do not depend on their order). The diagonal
// accumulation follows each repetition as it stands.
#include "running_sums.h"

namespace {

using namespace running_sums;

// One cell's m samples of value and their running sums; returns the last.
inline unsigned cell_samples(int value, int m, int *__restrict samples, int *__restrict sums) {
  const unsigned sample = (unsigned)value;
  const lanes8 spread = {sample, sample, sample, sample, sample, sample, sample, sample};
  unsigned running = 0;
  int k = 0;
  for (; k + 8 <= m; k += 8) {
    simd::store(samples + k, spread);
    lanes8 group;
    simd::load(group, samples + k);
    running = add_running_sums(group, running);
    simd::store(sums + k, group);
  }
  for (; k < m; k++) {
    samples[k] = value;
    running += (unsigned)samples[k];
    sums[k] = (int)running;
  }
  return running;
}

void repetitions(int reps, int n, int m, int G[extent_n][extent_n], int M[extent_n][extent_n],
                 int C[extent_n][extent_n], int D[extent_n][extent_n][extent_m], int S[extent_n][extent_n][extent_m]) {
  for (int t = 0; t < reps; t++) {
    for (int i = 0; i < n; i++)
      for (int j = i; j < n; j++) M[i][j] = (int)cell_samples(G[i][j], m, D[i][j], S[i][j]);
    for (int j = 0; j < n; j++) C[0][j] = M[0][j];
    for (int i = 1; i < n; i++)
      for (int j = i; j < n; j++) C[i][j] = (int)((unsigned)C[i - 1][j - 1] + (unsigned)M[i][j]);
  }
}

}  // namespace
#endif

static void kernel_ridgetrace(int reps, int n, int m, int G[extent_n][extent_n], int M[extent_n][extent_n],
                              int C[extent_n][extent_n], int D[extent_n][extent_n][extent_m],
                              int S[extent_n][extent_n][extent_m]) {
#ifdef SORVANTEL_REFERENCE
  defining_loop_nest(reps, n, m, G, M, C, D, S);
#else
  // One thread of the team runs every repetition; the others only join.
  // A repetition is about 1400 additions, 0.3 microseconds on one core,
  // and every repetition rewrites the same cells, so sharing work means
  // sharing cells. Measured (bound threads, 10000 repetitions, on this
  // shared machine):
  // - one thread: 0.0027 to 0.0041 s;
  // - the diagonals divided among the threads, each thread running every
  //   repetition of its own diagonals (they share no value, so no
  //   synchronisation): 2 threads 0.0062 to 0.0166 s, 3 threads 0.0125 to
  //   0.0193 s, 6 threads 0.0128 to 0.031 s: cells of different diagonals
  //   lie side by side in the cache lines of D, S, M and C, which then move
  //   between the cores in every repetition;
  // - a barrier per repetition (the cells of each repetition divided among
  //   the threads): the 10000 barriers alone take 0.0039 s at 2 threads and
  //   0.010 to 0.025 s at 3, more than the whole work on one thread.
#pragma omp parallel
  {
    if (omp_get_thread_num() == 0) repetitions(reps, n, m, G, M, C, D, S);
  }
#endif
}

static void print_array(int n, int C[extent_n][extent_n]) {
  sorvantel_dump_begin();
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) sorvantel_dump_int(C[i][j], i * n + j);
  sorvantel_dump_closing_newline();
  sorvantel_dump_end();
}

int main(int argc, char **argv) {
  int reps = 10000;
  int n = 6;
  int m = 64;

  auto G = (int(*)[extent_n][extent_n])sorvantel_alloc_data(extent_n * extent_n, sizeof(int));
  auto M = (int(*)[extent_n][extent_n])sorvantel_alloc_data(extent_n * extent_n, sizeof(int));
  auto C = (int(*)[extent_n][extent_n])sorvantel_alloc_data(extent_n * extent_n, sizeof(int));
  auto D = (int(*)[extent_n][extent_n][extent_m])sorvantel_alloc_data(extent_n * extent_n * extent_m, sizeof(int));
  auto S = (int(*)[extent_n][extent_n][extent_m])sorvantel_alloc_data(extent_n * extent_n * extent_m, sizeof(int));

  init_array(n, *G, *M, *C);

  sorvantel_timer_start();
  kernel_ridgetrace(reps, n, m, *G, *M, *C, *D, *S);
  sorvantel_timer_stop();
  sorvantel_timer_print();

  if (sorvantel_dump_requested(argc, argv)) print_array(n, *C);

  std::free(G);
  std::free(M);
  std::free(C);
  std::free(D);
  std::free(S);
  return 0;
}
