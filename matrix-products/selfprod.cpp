// selfprod: the rank-k update C := alpha*A*A^T + beta*C on 1024 by 1024
// doubles (both triangles and the diagonal), the rows of C divided among the
// thread team: all of C scaled, a barrier, then the products accumulated.
#include <omp.h>

#include <algorithm>
#include <cstdlib>

#include "product_engine.h"
#include "sorvantel.h"
#include "sorvantel_scratch.h"

static constexpr int extent = 1024;

static void init_array(int n, int m, double *alpha, double *beta, double C[extent][extent],
                       double A[extent][extent]) {
  *alpha = 32412.0;
  *beta = 2123.0;
  for (int i = 0; i < n; i++)
    for (int j = 0; j < m; j++) A[i][j] = ((double)i * (double)j) / (double)n;
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) C[i][j] = ((double)i * (double)j) / (double)n;
}

// The loop nests that define the result: every C[i][j] is scaled by beta,
// then receives (alpha*A[i][k])*A[j][k] for k ascending.
[[maybe_unused]] static void defining_loop_nest(int n, int m, double alpha, double beta, double C[extent][extent],
                                                double A[extent][extent]) {
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) C[i][j] = C[i][j] * beta;
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++)
      for (int k = 0; k < m; k++) C[i][j] = (alpha * A[i][k]) * A[j][k] + C[i][j];
}

// The kernel's scratch, made in main (sorvantel_scratch.h): the shared
// right factor's panels for the team, a product engine workspace for each
// thread.
static TeamScratch selfprod_scratch(int n, int m) {
  return TeamScratch(product_engine::SharedRightPanels::bytes(n, m), product_engine::Workspace::bytes);
}

static void kernel_selfprod(int n, int m, double alpha, double beta, double C[extent][extent], double A[extent][extent],
                            [[maybe_unused]] const TeamScratch &scratch) {
#ifdef SORVANTEL_REFERENCE
  defining_loop_nest(n, m, alpha, beta, C, A);
#else
  // Both row loops under the static schedule: a thread scales its rows, and
  // after the barrier runs them as one blocked product whose right factor is
  // A read along its rows (column j of the product is row j of A). The right
  // factor is the same for every thread: with more than one, the team packs
  // it once before the barrier, each thread a share of its column panels,
  // instead of every thread packing all of it (a thread alone packs it block
  // by block as it goes, which keeps the blocks in its cache).
  using namespace product_engine;
  ScratchArea team_area = scratch.team_area(SharedRightPanels::bytes(n, m));
  SharedRightPanels shared_right(n, m, team_area);
#pragma omp parallel
  {
    ScratchArea area = scratch.thread_area(Workspace::bytes);
    Workspace workspace(area);
    int first_row, end_row;
    sorvantel_static_block(n, &first_row, &end_row);
    for (int i = first_row; i < end_row; i++)
      for (int j = 0; j < n; j++) C[i][j] = C[i][j] * beta;

    Product product;
    product.rows = end_row - first_row;
    product.cols = n;
    product.depth = m;
    product.C = {&C[first_row][0], extent};
    product.left = {&A[first_row][0], extent};
    product.right = {&A[0][0], extent};
    product.alpha = alpha;
    team_multiply<Left::scaled, Right::transposed, Start::keep, Update::product_plus_c>(product, shared_right,
                                                                                        workspace, Alone::packs_own);
  }
#endif
}

static void print_array(int n, double C[extent][extent]) {
  sorvantel_dump_begin();
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) sorvantel_dump_double(C[i][j], i * n + j);
  sorvantel_dump_closing_newline();
  sorvantel_dump_end();
}

int main(int argc, char **argv) {
  int n = 1024;
  int m = 1024;
  double alpha, beta;

  auto C = (double(*)[extent][extent])sorvantel_alloc_data(extent * extent, sizeof(double));
  auto A = (double(*)[extent][extent])sorvantel_alloc_data(extent * extent, sizeof(double));
  TeamScratch scratch = selfprod_scratch(n, m);

  init_array(n, m, &alpha, &beta, *C, *A);

  sorvantel_timer_start();
  kernel_selfprod(n, m, alpha, beta, *C, *A, scratch);
  sorvantel_timer_stop();
  sorvantel_timer_print();

  if (sorvantel_dump_requested(argc, argv)) print_array(n, *C);

  std::free(C);
  std::free(A);
  scratch.release();
  return 0;
}
