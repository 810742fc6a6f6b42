// tensorfold: every row A[i][j][0..nk-1] of a 128 x 128 x 128 array of
// doubles replaced by its product with the 128 x 128 matrix W, through the
// work array S; the slabs (values of i) divided among the thread team.
#include <omp.h>

#include <cstdlib>

#include "product_engine.h"
#include "sorvantel.h"
#include "sorvantel_scratch.h"

static constexpr int extent = 128;

static void init_array(int ni, int nj, int nk, double A[extent][extent][extent], double W[extent][extent]) {
  for (int i = 0; i < ni; i++)
    for (int j = 0; j < nj; j++)
      for (int k = 0; k < nk; k++) A[i][j][k] = ((double)k + (double)i * (double)j) / (double)nk;
  for (int i = 0; i < nk; i++)
    for (int j = 0; j < nk; j++) W[i][j] = ((double)j * (double)i) / (double)nk;
}

// The loop nest that defines the result: S[i][j][k] starts at 0.0 and
// receives A[i][j][l]*W[l][k] for l ascending (added to S, S first); the row
// (i, j) of A is overwritten only after all nk sums of that row are done.
[[maybe_unused]] static void defining_loop_nest(int ni, int nj, int nk, double A[extent][extent][extent],
                                                double W[extent][extent], double S[extent][extent][extent]) {
  for (int i = 0; i < ni; i++)
    for (int j = 0; j < nj; j++) {
      for (int k = 0; k < nk; k++) {
        S[i][j][k] = 0.0;
        for (int l = 0; l < nk; l++) S[i][j][k] = S[i][j][k] + A[i][j][l] * W[l][k];
      }
      for (int k = 0; k < nk; k++) A[i][j][k] = S[i][j][k];
    }
}

// The kernel's scratch, made in main (sorvantel_scratch.h): the shared
// right factor's panels for the team, a product engine workspace for each
// thread.
static TeamScratch tensorfold_scratch(int nk) {
  return TeamScratch(product_engine::SharedRightPanels::bytes(nk, nk), product_engine::Workspace::bytes);
}

static void kernel_tensorfold(int ni, int nj, int nk, double A[extent][extent][extent], double W[extent][extent],
                              double S[extent][extent][extent], [[maybe_unused]] const TeamScratch &scratch) {
#ifdef SORVANTEL_REFERENCE
  defining_loop_nest(ni, nj, nk, A, W, S);
#else
  // The slab loop under the static schedule. Row (i, j) of the product reads
  // only row (i, j) of A, so a whole slab's rows can be multiplied first (one
  // blocked product S[i] := A[i]*W, l ascending per element) and the slab
  // copied back after: every row still reads A's values from before its
  // own update, and the copy writes the same values the loop nest writes.
  //
  // W is the right factor of every slab's product: the team packs it once,
  // each thread a share, before a barrier, and every product reads those
  // panels instead of packing its own copy per slab. Besides the packing
  // work this saves each thread the first touches of a buffer for it, which
  // cost much on a machine where first touches do not scale (here 15
  // threads first touching 256 KiB of fresh memory each took 0.6 to 0.9 ms,
  // one thread alone 0.14 ms). Measured at 15 bound threads: 3.48 ms against
  // 3.64 to 3.71 ms.
  using namespace product_engine;
  Product whole;
  whole.rows = nj;
  whole.cols = nk;
  whole.depth = nk;
  whole.right = {&W[0][0], extent};
  ScratchArea team_area = scratch.team_area(SharedRightPanels::bytes(nk, nk));
  SharedRightPanels packed_w(nk, nk, team_area);
#pragma omp parallel
  {
    ScratchArea area = scratch.thread_area(Workspace::bytes);
    Workspace workspace(area);
    Product product = whole;
    product.packed_right = packed_w.pack_for_team<Right::rows>(whole);
    int first_slab, end_slab;
    sorvantel_static_block(ni, &first_slab, &end_slab);
    for (int i = first_slab; i < end_slab; i++) {
      product.C = {&S[i][0][0], extent};
      product.left = {&A[i][0][0], extent};
      multiply<Left::plain, Right::rows, Start::zero, Update::c_plus_product>(product, workspace);
      for (int j = 0; j < nj; j++)
        for (int k = 0; k < nk; k++) A[i][j][k] = S[i][j][k];
    }
  }
#endif
}

// Line-break index: the slab index i alone, so every number of the slabs
// i = 0, 20, 40, ... is followed by a line break and the slabs between them
// run together on one line.
static void print_array(int ni, int nj, int nk, double A[extent][extent][extent]) {
  sorvantel_dump_begin();
  for (int i = 0; i < ni; i++)
    for (int j = 0; j < nj; j++)
      for (int k = 0; k < nk; k++) sorvantel_dump_double(A[i][j][k], i);
  sorvantel_dump_closing_newline();
  sorvantel_dump_end();
}

int main(int argc, char **argv) {
  int ni = 128;
  int nj = 128;
  int nk = 128;

  auto A = (double(*)[extent][extent][extent])sorvantel_alloc_data(extent * extent * extent, sizeof(double));
  auto S = (double(*)[extent][extent][extent])sorvantel_alloc_data(extent * extent * extent, sizeof(double));
  auto W = (double(*)[extent][extent])sorvantel_alloc_data(extent * extent, sizeof(double));
  TeamScratch scratch = tensorfold_scratch(nk);

  init_array(ni, nj, nk, *A, *W);

  sorvantel_timer_start();
  kernel_tensorfold(ni, nj, nk, *A, *W, *S, scratch);
  sorvantel_timer_stop();
  sorvantel_timer_print();

  if (sorvantel_dump_requested(argc, argv)) print_array(ni, nj, nk, *A);

  std::free(A);
  std::free(S);
  std::free(W);
  scratch.release();
  return 0;
}
