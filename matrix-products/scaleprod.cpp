// scaleprod: the scaled dense matrix product C := alpha*A*B + beta*C on
// 1024 by 1024 doubles, the rows of C divided among the thread team.
#include <omp.h>

#include <cstdlib>

#include "product_engine.h"
#include "sorvantel.h"
#include "sorvantel_scratch.h"

static constexpr int extent = 1024;

static void init_array(int rows, int cols, int depth, double *alpha, double *beta,
                       double C[extent][extent], double A[extent][extent], double B[extent][extent]) {
  *alpha = 32412.0;
  *beta = 2123.0;
  for (int i = 0; i < rows; i++)
    for (int j = 0; j < cols; j++) C[i][j] = ((double)i * (double)j) / (double)rows;
  for (int i = 0; i < rows; i++)
    for (int j = 0; j < depth; j++) A[i][j] = ((double)i * (double)j) / (double)rows;
  for (int i = 0; i < depth; i++)
    for (int j = 0; j < cols; j++) B[i][j] = ((double)i * (double)j) / (double)rows;
}

// The loop nest that defines the result: every C[i][j] is scaled by beta, then
// receives (alpha*A[i][k])*B[k][j] for k ascending.
[[maybe_unused]] static void defining_loop_nest(int rows, int cols, int depth, double alpha, double beta,
                               double C[extent][extent], double A[extent][extent], double B[extent][extent]) {
  for (int i = 0; i < rows; i++)
    for (int j = 0; j < cols; j++) {
      C[i][j] = C[i][j] * beta;
      for (int k = 0; k < depth; k++) C[i][j] = (alpha * A[i][k]) * B[k][j] + C[i][j];
    }
}

// The kernel's scratch, made in main (sorvantel_scratch.h): the shared
// right factor's panels for the team, a product engine workspace for each
// thread.
static TeamScratch scaleprod_scratch(int cols, int depth) {
  return TeamScratch(product_engine::SharedRightPanels::bytes(cols, depth), product_engine::Workspace::bytes);
}

static void kernel_scaleprod(int rows, int cols, int depth, double alpha, double beta, double C[extent][extent],
                             double A[extent][extent], double B[extent][extent],
                             [[maybe_unused]] const TeamScratch &scratch) {
#ifdef SORVANTEL_REFERENCE
  defining_loop_nest(rows, cols, depth, alpha, beta, C, A, B);
#else
  // The row loop under the static schedule: each thread takes its block of
  // rows whole and runs it as one blocked product (scaled by beta first, then
  // (alpha*A[i][k])*B[k][j] added in ascending k); rows are independent.
  // B is the right factor of every thread's product: the team packs it once
  // before a barrier, each thread a share of its column panels, instead of
  // every thread packing all of it into its own cache. Packed whole, it is
  // one column block: each block of A is packed once, not once per block
  // of B, on one thread too.
  using namespace product_engine;
  ScratchArea team_area = scratch.team_area(SharedRightPanels::bytes(cols, depth));
  SharedRightPanels shared_right(cols, depth, team_area);
#pragma omp parallel
  {
    int first_row, end_row;
    sorvantel_static_block(rows, &first_row, &end_row);
    ScratchArea area = scratch.thread_area(Workspace::bytes);
    Workspace workspace(area);
    Product product;
    product.rows = end_row - first_row;
    product.cols = cols;
    product.depth = depth;
    product.C = {&C[first_row][0], extent};
    product.left = {&A[first_row][0], extent};
    product.right = {&B[0][0], extent};
    product.alpha = alpha;
    product.beta = beta;
    team_multiply<Left::scaled, Right::rows, Start::scale, Update::product_plus_c>(product, shared_right, workspace);
  }
#endif
}

static void print_array(int rows, int cols, double C[extent][extent]) {
  sorvantel_dump_begin();
  for (int i = 0; i < rows; i++)
    for (int j = 0; j < cols; j++) sorvantel_dump_double(C[i][j], i * rows + j);
  sorvantel_dump_closing_newline();
  sorvantel_dump_end();
}

int main(int argc, char **argv) {
  int rows = 1024;
  int cols = 1024;
  int depth = 1024;
  double alpha, beta;

  auto C = (double(*)[extent][extent])sorvantel_alloc_data(extent * extent, sizeof(double));
  auto A = (double(*)[extent][extent])sorvantel_alloc_data(extent * extent, sizeof(double));
  auto B = (double(*)[extent][extent])sorvantel_alloc_data(extent * extent, sizeof(double));
  TeamScratch scratch = scaleprod_scratch(cols, depth);

  init_array(rows, cols, depth, &alpha, &beta, *C, *A, *B);

  sorvantel_timer_start();
  kernel_scaleprod(rows, cols, depth, alpha, beta, *C, *A, *B, scratch);
  sorvantel_timer_stop();
  sorvantel_timer_print();

  if (sorvantel_dump_requested(argc, argv)) print_array(rows, cols, *C);

  std::free(C);
  std::free(A);
  std::free(B);
  scratch.release();
  return 0;
}
