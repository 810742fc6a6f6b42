// chainprod: two chained dense matrix products on 1024 by 1024 doubles, the
// intermediate T := alpha*A*B and then D := beta*D + T*C, the rows of each
// result divided among the thread team with a barrier between the products.
#include <omp.h>

#include <cstddef>
#include <cstdlib>

#include "product_engine.h"
#include "sorvantel.h"
#include "sorvantel_scratch.h"

static constexpr int extent = 1024;

static void init_array(int rows, int mid, int depth, int cols, double *alpha, double *beta,
                       double A[extent][extent], double B[extent][extent], double C[extent][extent],
                       double D[extent][extent]) {
  *alpha = 32412.0;
  *beta = 2123.0;
  for (int i = 0; i < rows; i++)
    for (int j = 0; j < depth; j++) A[i][j] = ((double)i * (double)j) / (double)rows;
  for (int i = 0; i < depth; i++)
    for (int j = 0; j < mid; j++) B[i][j] = ((double)i * (double)(j + 1)) / (double)mid;
  for (int i = 0; i < cols; i++)
    for (int j = 0; j < mid; j++) C[i][j] = ((double)i * (double)(j + 3)) / (double)cols;
  for (int i = 0; i < rows; i++)
    for (int j = 0; j < cols; j++) D[i][j] = ((double)i * (double)(j + 2)) / (double)depth;
}

// The loop nests that define the result: T[i][j] starts at 0.0 and receives
// (alpha*A[i][k])*B[k][j] for k ascending; then D[i][j] is scaled by beta and
// receives T[i][k]*C[k][j] for k ascending.
[[maybe_unused]] static void defining_loop_nest(int rows, int mid, int depth, int cols, double alpha, double beta,
                                                double T[extent][extent], double A[extent][extent],
                                                double B[extent][extent], double C[extent][extent],
                                                double D[extent][extent]) {
  for (int i = 0; i < rows; i++)
    for (int j = 0; j < mid; j++) {
      T[i][j] = 0.0;
      for (int k = 0; k < depth; k++) T[i][j] = (alpha * A[i][k]) * B[k][j] + T[i][j];
    }
  for (int i = 0; i < rows; i++)
    for (int j = 0; j < cols; j++) {
      D[i][j] = D[i][j] * beta;
      for (int k = 0; k < mid; k++) D[i][j] = T[i][k] * C[k][j] + D[i][j];
    }
}

// The kernel's scratch, made in main (sorvantel_scratch.h): the packed
// panels of both right factors for the team, a product engine workspace for
// each thread.
static std::size_t chainprod_shared_bytes(int mid, int depth, int cols) {
  return product_engine::SharedRightPanels::bytes(mid, depth) + product_engine::SharedRightPanels::bytes(cols, mid);
}
static TeamScratch chainprod_scratch(int mid, int depth, int cols) {
  return TeamScratch(chainprod_shared_bytes(mid, depth, cols), product_engine::Workspace::bytes);
}

static void kernel_chainprod(int rows, int mid, int depth, int cols, double alpha, double beta,
                             double T[extent][extent], double A[extent][extent], double B[extent][extent],
                             double C[extent][extent], double D[extent][extent],
                             [[maybe_unused]] const TeamScratch &scratch) {
#ifdef SORVANTEL_REFERENCE
  defining_loop_nest(rows, mid, depth, cols, alpha, beta, T, A, B, C, D);
#else
  // Both row loops under the static schedule, each thread's block of rows run
  // as one blocked product; the barrier completes every row of T before any
  // thread reads T in the second product (a thread reads all of C but only
  // its own rows of T, yet the loop nest's barrier is kept). B and C are the
  // right factors of every thread's products: the team packs each once, each
  // thread a share, instead of every thread packing all of it into its own
  // cache (as scaleprod does with B); the barrier before each product
  // completes its panels (C's also completes T).
  using namespace product_engine;
  ScratchArea team_area = scratch.team_area(chainprod_shared_bytes(mid, depth, cols));
  SharedRightPanels packed_B(mid, depth, team_area);
  SharedRightPanels packed_C(cols, mid, team_area);
#pragma omp parallel
  {
    ScratchArea area = scratch.thread_area(Workspace::bytes);
    Workspace workspace(area);
    int first_row, end_row;
    sorvantel_static_block(rows, &first_row, &end_row);

    Product first;
    first.rows = end_row - first_row;
    first.cols = mid;
    first.depth = depth;
    first.C = {&T[first_row][0], extent};
    first.left = {&A[first_row][0], extent};
    first.right = {&B[0][0], extent};
    first.alpha = alpha;

    Product second;
    second.rows = end_row - first_row;
    second.cols = cols;
    second.depth = mid;
    second.C = {&D[first_row][0], extent};
    second.left = {&T[first_row][0], extent};
    second.right = {&C[0][0], extent};
    second.beta = beta;

    team_multiply<Left::scaled, Right::rows, Start::zero, Update::product_plus_c>(first, packed_B, workspace);
    team_multiply<Left::plain, Right::rows, Start::scale, Update::product_plus_c>(second, packed_C, workspace);
  }
#endif
}

static void print_array(int rows, int cols, double D[extent][extent]) {
  sorvantel_dump_begin();
  for (int i = 0; i < rows; i++)
    for (int j = 0; j < cols; j++) sorvantel_dump_double(D[i][j], i * rows + j);
  sorvantel_dump_closing_newline();
  sorvantel_dump_end();
}

int main(int argc, char **argv) {
  int rows = 1024;
  int mid = 1024;
  int depth = 1024;
  int cols = 1024;
  double alpha, beta;

  auto T = (double(*)[extent][extent])sorvantel_alloc_data(extent * extent, sizeof(double));
  auto A = (double(*)[extent][extent])sorvantel_alloc_data(extent * extent, sizeof(double));
  auto B = (double(*)[extent][extent])sorvantel_alloc_data(extent * extent, sizeof(double));
  auto C = (double(*)[extent][extent])sorvantel_alloc_data(extent * extent, sizeof(double));
  auto D = (double(*)[extent][extent])sorvantel_alloc_data(extent * extent, sizeof(double));
  TeamScratch scratch = chainprod_scratch(mid, depth, cols);

  init_array(rows, mid, depth, cols, &alpha, &beta, *A, *B, *C, *D);

  sorvantel_timer_start();
  kernel_chainprod(rows, mid, depth, cols, alpha, beta, *T, *A, *B, *C, *D, scratch);
  sorvantel_timer_stop();
  sorvantel_timer_print();

  if (sorvantel_dump_requested(argc, argv)) print_array(rows, cols, *D);

  std::free(T);
  std::free(A);
  std::free(B);
  std::free(C);
  std::free(D);
  scratch.release();
  return 0;
}
