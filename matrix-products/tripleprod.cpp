// tripleprod: the product of two matrix products on 1024 by 1024 doubles,
// E := A*B, F := C*D and G := E*F, the rows of each result divided among the
// thread team with a barrier after the first and after the second product.
#include <omp.h>

#include <cstddef>
#include <cstdlib>

#include "product_engine.h"
#include "sorvantel.h"
#include "sorvantel_scratch.h"

static constexpr int extent = 1024;

static void init_array(int rows, int mid, int depth, int cols, int depth2, double A[extent][extent],
                       double B[extent][extent], double C[extent][extent], double D[extent][extent]) {
  for (int i = 0; i < rows; i++)
    for (int j = 0; j < depth; j++) A[i][j] = ((double)i * (double)j) / (double)rows;
  for (int i = 0; i < depth; i++)
    for (int j = 0; j < mid; j++) B[i][j] = ((double)i * (double)(j + 1)) / (double)mid;
  for (int i = 0; i < mid; i++)
    for (int j = 0; j < depth2; j++) C[i][j] = ((double)i * (double)(j + 3)) / (double)cols;
  for (int i = 0; i < depth2; i++)
    for (int j = 0; j < cols; j++) D[i][j] = ((double)i * (double)(j + 2)) / (double)depth;
}

// The loop nests that define the result: each element of E, F and G starts
// at 0.0 and receives the products of its row and column for k ascending.
[[maybe_unused]] static void defining_loop_nest(int rows, int mid, int depth, int cols, int depth2,
                                                double E[extent][extent], double A[extent][extent],
                                                double B[extent][extent], double F[extent][extent],
                                                double C[extent][extent], double D[extent][extent],
                                                double G[extent][extent]) {
  for (int i = 0; i < rows; i++)
    for (int j = 0; j < mid; j++) {
      E[i][j] = 0.0;
      for (int k = 0; k < depth; k++) E[i][j] = A[i][k] * B[k][j] + E[i][j];
    }
  for (int i = 0; i < mid; i++)
    for (int j = 0; j < cols; j++) {
      F[i][j] = 0.0;
      for (int k = 0; k < depth2; k++) F[i][j] = C[i][k] * D[k][j] + F[i][j];
    }
  for (int i = 0; i < rows; i++)
    for (int j = 0; j < cols; j++) {
      G[i][j] = 0.0;
      for (int k = 0; k < mid; k++) G[i][j] = E[i][k] * F[k][j] + G[i][j];
    }
}

#ifndef SORVANTEL_REFERENCE
// The calling thread's rows of a product Result := First*Second (the static
// schedule over its rows), k ascending per element.
static product_engine::Product thread_rows(int result_rows, int result_cols, int depth, double Result[extent][extent],
                                         double First[extent][extent], double Second[extent][extent]) {
  int first_row, end_row;
  sorvantel_static_block(result_rows, &first_row, &end_row);
  product_engine::Product product;
  product.rows = end_row - first_row;
  product.cols = result_cols;
  product.depth = depth;
  product.C = {&Result[first_row][0], extent};
  product.left = {&First[first_row][0], extent};
  product.right = {&Second[0][0], extent};
  return product;
}
#endif

// The kernel's scratch, made in main (sorvantel_scratch.h): the packed
// panels of the three right factors for the team, a product engine
// workspace for each thread.
static std::size_t tripleprod_shared_bytes(int mid, int depth, int cols, int depth2) {
  using product_engine::SharedRightPanels;
  return SharedRightPanels::bytes(mid, depth) + SharedRightPanels::bytes(cols, depth2) +
         SharedRightPanels::bytes(cols, mid);
}
static TeamScratch tripleprod_scratch(int mid, int depth, int cols, int depth2) {
  return TeamScratch(tripleprod_shared_bytes(mid, depth, cols, depth2), product_engine::Workspace::bytes);
}

static void kernel_tripleprod(int rows, int mid, int depth, int cols, int depth2, double E[extent][extent],
                              double A[extent][extent], double B[extent][extent], double F[extent][extent],
                              double C[extent][extent], double D[extent][extent], double G[extent][extent],
                              [[maybe_unused]] const TeamScratch &scratch) {
#ifdef SORVANTEL_REFERENCE
  defining_loop_nest(rows, mid, depth, cols, depth2, E, A, B, F, C, D, G);
#else
  // The three row loops under the static schedule, each thread's block of
  // rows run as one blocked product; the barriers complete E and F before the
  // third product reads all of F (and E's rows). Each right factor is read
  // whole by every thread: the team packs it once, each thread a share, then
  // a barrier before the product that reads it (F once it is complete),
  // instead of every thread packing all of it into its own cache (as in
  // scaleprod and chainprod).
  using namespace product_engine;
  ScratchArea team_area = scratch.team_area(tripleprod_shared_bytes(mid, depth, cols, depth2));
  SharedRightPanels packed_B(mid, depth, team_area);
  SharedRightPanels packed_D(cols, depth2, team_area);
  SharedRightPanels packed_F(cols, mid, team_area);
#pragma omp parallel
  {
    ScratchArea area = scratch.thread_area(Workspace::bytes);
    Workspace workspace(area);
    Product first = thread_rows(rows, mid, depth, E, A, B);
    Product second = thread_rows(mid, cols, depth2, F, C, D);
    Product third = thread_rows(rows, cols, mid, G, E, F);
    team_multiply<Left::plain, Right::rows, Start::zero, Update::product_plus_c>(first, packed_B, workspace);
    team_multiply<Left::plain, Right::rows, Start::zero, Update::product_plus_c>(second, packed_D, workspace);
#pragma omp barrier
    team_multiply<Left::plain, Right::rows, Start::zero, Update::product_plus_c>(third, packed_F, workspace);
  }
#endif
}

static void print_array(int rows, int cols, double G[extent][extent]) {
  sorvantel_dump_begin();
  for (int i = 0; i < rows; i++)
    for (int j = 0; j < cols; j++) sorvantel_dump_double(G[i][j], i * rows + j);
  sorvantel_dump_closing_newline();
  sorvantel_dump_end();
}

int main(int argc, char **argv) {
  int rows = 1024;
  int mid = 1024;
  int depth = 1024;
  int cols = 1024;
  int depth2 = 1024;

  auto E = (double(*)[extent][extent])sorvantel_alloc_data(extent * extent, sizeof(double));
  auto A = (double(*)[extent][extent])sorvantel_alloc_data(extent * extent, sizeof(double));
  auto B = (double(*)[extent][extent])sorvantel_alloc_data(extent * extent, sizeof(double));
  auto F = (double(*)[extent][extent])sorvantel_alloc_data(extent * extent, sizeof(double));
  auto C = (double(*)[extent][extent])sorvantel_alloc_data(extent * extent, sizeof(double));
  auto D = (double(*)[extent][extent])sorvantel_alloc_data(extent * extent, sizeof(double));
  auto G = (double(*)[extent][extent])sorvantel_alloc_data(extent * extent, sizeof(double));
  TeamScratch scratch = tripleprod_scratch(mid, depth, cols, depth2);

  init_array(rows, mid, depth, cols, depth2, *A, *B, *C, *D);

  sorvantel_timer_start();
  kernel_tripleprod(rows, mid, depth, cols, depth2, *E, *A, *B, *F, *C, *D, *G, scratch);
  sorvantel_timer_stop();
  sorvantel_timer_print();

  if (sorvantel_dump_requested(argc, argv)) print_array(rows, cols, *G);

  std::free(E);
  std::free(A);
  std::free(B);
  std::free(F);
  std::free(C);
  std::free(D);
  std::free(G);
  scratch.release();
  return 0;
}
