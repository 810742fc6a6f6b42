// stairprod: an in-place product with the strictly lower triangle of a square
// matrix on 1024 by 1024 doubles: for every row i from 1 on, each B[i][j]
// receives the sum over k < i of alpha*A[i][k]*B[j][k], B updated in place,
// so later rows read rows that earlier rows already updated.
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>


#include "product_engine.h"
#include "sorvantel.h"
#include "sorvantel_scratch.h"
#include "sorvantel_team_barrier.h"

static constexpr int extent = 1024;

static void init_array(int n, double *alpha, double A[extent][extent], double B[extent][extent]) {
  *alpha = 32412.0;
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) {
      A[i][j] = ((double)i * (double)j) / (double)n;
      B[i][j] = ((double)i * (double)j) / (double)n;
    }
}

// The loop nest that defines the result.
[[maybe_unused]] static void defining_loop_nest(int n, double alpha, double A[extent][extent],
                                                double B[extent][extent]) {
  for (int i = 1; i < n; i++)
    for (int j = 0; j < n; j++)
      for (int k = 0; k < i; k++) B[i][j] = (alpha * A[i][k]) * B[j][k] + B[i][j];
}

#ifndef SORVANTEL_REFERENCE
// The fast kernel. In the loop nest, B[i][j] receives (alpha*A[i][k])*B[j][k]
// for k = 0 .. i-1 ascending, where B[j][k] is
//   - for j > i: the initial value (row j is updated later), and k < i < j
//     puts it in the strictly lower triangle;
//   - for j < i: row j's final value (row j is complete);
//   - for j = i: row i's own final value in column k < i.
// So the upper elements (j > i) depend only on initial lower elements: the
// team computes all of them first (phase 1), writing only the upper triangle
// while reading only the lower one. The lower elements (j <= i) then go by
// blocks of block_rows rows in order (phase 2). An element of block I left
// of its diagonal block (j < i0) reads only A and rows j < i0; the diagonal
// block [i0, i1) x [i0, i1) reads its own rows:
//   - its terms k < i0 once its rows are final left of it;
//   - then step c: one thread adds the terms k = i0 .. i-1, row by row and
//     column by column, the order in which the loop nest finishes them.
// Phase 2 runs one step per block, with one team barrier after each. When
// step I starts, the rows above block I are finished, so are I's elements
// left of its diagonal block, and the diagonal block holds its terms
// k < i0 - block_rows. The threads take the step's pieces from one list in
// turn (a piece that needs others first waits for their count):
//   1. I's diagonal block, terms k in [i0 - block_rows, i0);
//   2. step c of I (after 1);
//   3. I+1's elements in I's columns, terms k < i0 (I's rows are final there);
//   4. I+1's elements left of column i0, whole sums (rows above I are final);
//   5. I+1's diagonal block, terms k < i0 (after 4);
//   6. I+1's elements in I's columns, terms k >= i0 (after 2 and 3);
//   7. I's rows repacked (after 2).
// So step c, which one thread runs, overlaps the team's work on the next
// block, and what waits for it is short. Every element receives its terms in
// ascending k, accumulated into the element itself, each part by one thread.
//
// The factors are packed once for the team: alpha*A[i][k] (read-only), and
// the rows of B as the columns of the transposed right factor, first as B is
// initially (phase 1 reads initial lower elements through them) and then as
// rows are finished: pieces 4 and 6 pack the elements they finish (which 1,
// 3 and 5 of later pieces read), piece 7 the rest of I's rows. The engine
// packs only what the pieces 6 read (the rows of I, just finished by c).
namespace {

using namespace product_engine;

// Rows of a phase 2 block, a multiple of the tile sizes of both builds (so
// block starts and halves fall on packed panels): the work of step c (one
// thread) grows with its square per block, the barriers with 1/block_rows.
constexpr int block_rows = 48;
// Rows per phase 1 piece (a diagonal square is computed whole into scratch,
// twice the work of its upper half, and its upper half copied back).
constexpr int phase1_rows = 48;
// Columns per phase 1 piece right of the square.
constexpr int piece_cols = 144;
// Columns per piece 4.
constexpr int ahead_cols = tile_cols;
// Rows per piece 1 and 5.
constexpr int b_rows = tile_rows;

static_assert(block_rows % tile_rows == 0 && block_rows % tile_cols == 0, "blocks on panels");
static_assert(phase1_rows % tile_rows == 0 && phase1_rows % tile_cols == 0, "pieces on panels");
static_assert(piece_cols % tile_cols == 0, "pieces on panels");
static_assert(phase1_rows == block_rows, "the left panels are packed by blocks");
static_assert(block_rows / 2 % tile_rows == 0 && block_rows / 2 % tile_cols == 0,
              "half blocks on panels");

// The team's packed factors.
//   left:  alpha*A[i][k] in panels of tile_rows rows; the rows of a block
//          (block_rows of them) over the depth their sums reach, k below the
//          block's end;
//   right: B[j][k] as column j, in panels of tile_cols columns, k in [0, n).
struct PackedFactors {
  double *left = nullptr, *right = nullptr;
  long right_stride = 0;
  int n;
  // The bytes of the team's scratch area they take.
  static std::size_t bytes(int n) {
    const PackedFactors sizes(n);
    return scratch_bytes<double>(sizes.left_count()) + scratch_bytes<double>(sizes.right_count());
  }
  PackedFactors(int n, ScratchArea &area) : PackedFactors(n) {
    left = area.take<double>(left_count());
    right = area.take<double>(right_count());
  }

  // The depth of the left panels of the block that holds row i.
  int left_depth(int i) const { return std::min(n, (i / block_rows + 1) * block_rows); }
  long left_stride(int i) const { return (long)left_depth(i) * tile_rows; }
  // The left panel that starts at row i (a multiple of tile_rows).
  double *left_panel(int i) const {
    const int block = i / block_rows;
    return left + left_offset(block * block_rows) +
           (long)((i - block * block_rows) / tile_rows) * left_stride(i);
  }

 private:
  explicit PackedFactors(int n) : right_stride((long)n * tile_cols), n(n) {}
  std::size_t left_count() const { return (std::size_t)std::max(1L, left_offset(n)); }
  std::size_t right_count() const {
    return (std::size_t)std::max(1L, (n + tile_cols - 1) / tile_cols * right_stride);
  }

  // Doubles of the left panels of the blocks above row i0 (a block start).
  long left_offset(int i0) const {
    long offset = 0;
    for (int b0 = 0; b0 < i0; b0 += block_rows)
      offset += (long)(std::min(block_rows, n - b0) + tile_rows - 1) / tile_rows * left_stride(b0);
    return offset;
  }
};

// The product of the loop nest's form over rows [first_row, first_row + rows)
// of A and the rows [first_col, first_col + cols) of B as columns.
Product stair_product(int first_row, int rows, int first_col, int cols, double alpha, double A[extent][extent],
                      double B[extent][extent]) {
  Product product;
  product.rows = rows;
  product.cols = cols;
  product.left = {&A[first_row][0], extent};
  product.right = {&B[first_col][0], extent};
  product.alpha = alpha;
  return product;
}

// B[i][j] += sum over k_begin <= k < k_begin + depth + (i - first_row)
// (growing) or k_begin + depth of (alpha*A[i][k])*B[j][k], for rows
// [first_row, first_row + rows) and columns [first_col, first_col + cols) of
// B, with the products kept in C (row stride c_stride). The left factor
// comes from the team's panels (first_row on a panel); the right factor too
// when packed_right is set (first_col on a panel), else the engine packs it
// from B.
void stair_terms(int first_row, int rows, int first_col, int cols, int k_begin, int depth, bool growing,
                 double alpha, double *C, long c_stride, double A[extent][extent], double B[extent][extent],
                 const PackedFactors &packed, bool packed_right, Workspace &workspace) {
  Product product;
  product.rows = rows;
  product.cols = cols;
  product.depth = depth;
  product.depth_grows_with_row = growing;
  product.C = {C, c_stride};
  product.left = {&A[first_row][k_begin], extent};
  product.right = {&B[first_col][k_begin], extent};
  product.alpha = alpha;
  product.packed_left = {packed.left_panel(first_row) + (long)k_begin * tile_rows,
                         packed.left_stride(first_row)};
  if (packed_right)
    product.packed_right = {packed.right + (long)(first_col / tile_cols) * packed.right_stride +
                                (long)k_begin * tile_cols,
                            packed.right_stride};
  multiply<Left::scaled, Right::transposed, Start::keep, Update::product_plus_c>(product, workspace);
}

// A piece of the work: terms k_begin <= k < k_begin + depth (+ the row's
// offset from first_row when growing) of the elements in rows [first_row,
// first_row + rows), columns [first_col, first_col + cols).
//   upper          in place, right factor from the team's panels
//   square         the square whole into scratch, its upper half back
//   diagonal       the square's rows whole into scratch, their lower part back
//   in_block       step c of the block [first_row, first_row + rows)
//   left           in place, right factor from the team's panels (packed_right)
//                  or packed by the engine from B
//   pack           the rows [first_row, first_row + rows) of B into the team's
//                  panels, depth indices k_begin on
// Before it starts, a piece waits until each group it waits for has
// finished that many pieces; when it ends, it counts in its own group.
enum class Piece { upper, square, diagonal, in_block, left, pack };
constexpr int no_group = -1;
struct Wait {
  int group = no_group, count = 0;
};
struct Work {
  Piece kind = Piece::left;
  int first_row = 0, rows = 0, first_col = 0, cols = 0;
  int k_begin = 0, depth = 0;
  bool growing = false, packed_right = false;
  bool pack_after = false;  // a left piece's finished elements into the team's panels
  int group = no_group;
  Wait wait, second_wait;
  double cost = 0.0;
};

// A list of pieces in memory from the kernel's scratch, of a capacity that
// the lists below never exceed.
class PieceList {
 public:
  PieceList(Work *data, int capacity) : data_(data), capacity_(capacity) {}
  void push_back(const Work &w) {
    if (size_ == capacity_) std::abort();
    data_[size_++] = w;
  }
  Work &back() { return data_[size_ - 1]; }
  const Work &operator[](int p) const { return data_[p]; }
  int size() const { return size_; }
  Work *begin() { return data_; }
  Work *end() { return data_ + size_; }
  void clear() { size_ = 0; }

 private:
  Work *data_;
  int capacity_, size_ = 0;
};

// The most pieces of phase 1 and of a phase 2 step for n rows.
int phase1_capacity(int n) { return (n + phase1_rows - 1) / phase1_rows * (1 + (n + piece_cols - 1) / piece_cols); }
int phase2_capacity(int n) {
  const int diagonal = (block_rows + b_rows - 1) / b_rows, quarter = 2 * ((block_rows + tile_cols - 1) / tile_cols);
  return 2 * diagonal + 1 + 2 * quarter + (n + ahead_cols - 1) / ahead_cols + (block_rows + tile_cols - 1) / tile_cols;
}

// A piece over rows [first_row, first_row + rows), columns [first_col,
// first_col + cols), terms from k_begin on.
Work piece(Piece kind, int first_row, int rows, int first_col, int cols, int k_begin, int depth, bool growing,
           bool packed_right) {
  Work w;
  w.kind = kind;
  w.first_row = first_row;
  w.rows = rows;
  w.first_col = first_col;
  w.cols = cols;
  w.k_begin = k_begin;
  w.depth = depth;
  w.growing = growing;
  w.packed_right = packed_right;
  return w;
}
// The groups of a phase 2 step.
enum Group { group_b = 0, group_c, group_early, group_ahead, groups };

// Phase 1 in pieces: row blocks of phase1_rows, the columns right of each
// block's square in chunks of piece_cols, and each square alone; largest
// first, so that the team, taking pieces in turn, ends together.
void phase1_pieces(int n, PieceList &pieces) {
  for (int b0 = 0; b0 < n; b0 += phase1_rows) {
    const int rows = std::min(phase1_rows, n - b0), b1 = b0 + rows;
    const double depth = b0 + 0.5 * rows;
    pieces.push_back(piece(Piece::square, b0, rows, b0, rows, 0, b0, true, true));
    pieces.back().cost = depth * rows * rows;
    for (int c0 = b1; c0 < n; c0 += piece_cols) {
      const int cols = std::min(piece_cols, n - c0);
      pieces.push_back(piece(Piece::upper, b0, rows, c0, cols, 0, b0, true, true));
      pieces.back().cost = depth * rows * cols;
    }
  }
  // Equal costs keep the order made above (rows, then columns, ascending):
  // the order of a stable sort, without its buffer.
  std::sort(pieces.begin(), pieces.end(), [](const Work &a, const Work &b) {
    if (a.cost != b.cost) return a.cost > b.cost;
    return a.first_row != b.first_row ? a.first_row < b.first_row : a.first_col < b.first_col;
  });
}

// Rows of the diagonal block [d0, d1) in pieces of b_rows, terms [k0, k1).
void diagonal_pieces(PieceList &pieces, int d0, int d1, int k0, int k1, int group, Wait wait) {
  if (k1 <= k0) return;
  for (int r = d0; r < d1; r += b_rows) {
    pieces.push_back(piece(Piece::diagonal, r, std::min(b_rows, d1 - r), d0, d1 - d0, k0, k1 - k0, false, true));
    pieces.back().group = group;
    pieces.back().wait = wait;
  }
}

// The columns [c0, c1) of the rows [r0, r1) in quarters (halves of the rows
// and of the columns, on panels of both factors).
template <typename Add>
void quarters(int r0, int r1, int c0, int c1, Add add) {
  const int tc = tile_cols;
  const int half_rows = block_rows / 2;
  const int half_cols = std::max(tc, ((c1 - c0) / 2 + tc - 1) / tc * tc);
  for (int r = r0; r < r1; r += half_rows)
    for (int c = c0; c < c1; c += half_cols) add(r, std::min(half_rows, r1 - r), c, std::min(half_cols, c1 - c));
}

// The pieces of phase 2 step I (block I = [i0, i1), block I+1 = [i1, i2)),
// 1 to 7 of the kernel's description, in the order the team takes them.
void phase2_pieces(int i0, int i1, int i2, PieceList &pieces) {
  pieces.clear();
  diagonal_pieces(pieces, i0, i1, std::max(0, i0 - block_rows), i0, group_b, {});  // 1
  const Wait after_b{group_b, (int)pieces.size()}, after_c{group_c, 1};
  pieces.push_back(piece(Piece::in_block, i0, i1 - i0, i0, i1 - i0, i0, 0, false, false));  // 2
  pieces.back().group = group_c;
  pieces.back().wait = after_b;
  if (i2 > i1) {
    int early = 0, ahead = 0;
    if (i0 > 0)
      quarters(i1, i2, i0, i1, [&](int r, int rows, int c, int cols) {  // 3
        pieces.push_back(piece(Piece::left, r, rows, c, cols, 0, i0, false, true));
        pieces.back().group = group_early;
        early++;
      });
    for (int c0 = 0; c0 < i0; c0 += ahead_cols) {  // 4
      pieces.push_back(piece(Piece::left, i1, i2 - i1, c0, std::min(ahead_cols, i0 - c0), 0, i1, true, true));
      pieces.back().pack_after = true;
      pieces.back().group = group_ahead;
      ahead++;
    }
    diagonal_pieces(pieces, i1, i2, 0, i0, no_group, {group_ahead, ahead});  // 5
    quarters(i1, i2, i0, i1, [&](int r, int rows, int c, int cols) {  // 6
      pieces.push_back(piece(Piece::left, r, rows, c, cols, i0, r - i0, true, false));
      pieces.back().pack_after = true;
      pieces.back().wait = after_c;
      pieces.back().second_wait = {group_early, early};
    });
  }
  for (int c0 = i0; c0 < i1; c0 += tile_cols) {  // 7
    pieces.push_back(piece(Piece::pack, c0, std::min(tile_cols, i1 - c0), 0, 0, i0, 0, false, false));
    pieces.back().wait = after_c;
  }
}

// Step c of block [i0, i1): the terms k = i0 .. i-1 of the block's lower
// elements, rows in order; within row i the elements j < i need only
// finished rows (four of them at a time, for the overlap of their separate
// sums), then j = i needs them.
void in_block_terms(int i0, int i1, double alpha, double A[extent][extent], double B[extent][extent]) {
  for (int i = std::max(i0, 1); i < i1; i++) {
    int j = i0;
    for (; j + 4 <= i; j += 4) {
      double v0 = B[i][j], v1 = B[i][j + 1], v2 = B[i][j + 2], v3 = B[i][j + 3];
      for (int k = i0; k < i; k++) {
        const double a = alpha * A[i][k];
        v0 = a * B[j][k] + v0;
        v1 = a * B[j + 1][k] + v1;
        v2 = a * B[j + 2][k] + v2;
        v3 = a * B[j + 3][k] + v3;
      }
      B[i][j] = v0;
      B[i][j + 1] = v1;
      B[i][j + 2] = v2;
      B[i][j + 3] = v3;
    }
    for (; j <= i; j++) {
      double value = B[i][j];
      for (int k = i0; k < i; k++) value = (alpha * A[i][k]) * B[j][k] + value;
      B[i][j] = value;
    }
  }
}

// Runs one piece.
void run_piece(const Work &w, double alpha, double A[extent][extent], double B[extent][extent],
               const PackedFactors &packed, const Product &whole, double *scratch, Workspace &workspace) {
  switch (w.kind) {
    case Piece::upper:
    case Piece::left:
      stair_terms(w.first_row, w.rows, w.first_col, w.cols, w.k_begin, w.depth, w.growing, alpha,
                  &B[w.first_row][w.first_col], extent, A, B, packed, w.packed_right, workspace);
      if (w.pack_after)
        pack_right_panels<Right::transposed>(whole, w.first_row, w.rows, w.first_col, w.first_col + w.cols,
                                             packed.right, packed.right_stride);
      break;
    case Piece::square:
    case Piece::diagonal: {
      // Rows [first_row, +rows) of the square whole into scratch; back go
      // the elements right of the diagonal (square) or up to it (diagonal).
      const int rows = w.rows, cols = w.cols, offset = w.first_row - w.first_col;
      for (int i = 0; i < rows; i++)
        for (int j = 0; j < cols; j++) scratch[i * cols + j] = B[w.first_row + i][w.first_col + j];
      stair_terms(w.first_row, rows, w.first_col, cols, w.k_begin, w.depth, w.growing, alpha, scratch, cols, A, B,
                  packed, w.packed_right, workspace);
      for (int i = 0; i < rows; i++) {
        const int diagonal = offset + i;
        if (w.kind == Piece::square)
          for (int j = diagonal + 1; j < cols; j++) B[w.first_row + i][w.first_col + j] = scratch[i * cols + j];
        else
          for (int j = 0; j <= diagonal; j++) B[w.first_row + i][w.first_col + j] = scratch[i * cols + j];
      }
      break;
    }
    case Piece::in_block:
      in_block_terms(w.first_row, w.first_row + w.rows, alpha, A, B);
      break;
    case Piece::pack:
      pack_right_panels<Right::transposed>(whole, w.first_row, w.rows, w.k_begin, whole.cols, packed.right,
                                           packed.right_stride);
      break;
  }
}

// The shared state of one phase 2 step.
struct StepState {
  alignas(64) std::atomic<int> next{0};  // the next piece to take
  alignas(64) TeamCounter done[groups];  // pieces finished, per group
};

// Rows (and columns) of the squares that pieces compute whole in scratch.
constexpr int square_rows = std::max(block_rows, phase1_rows);

// The kernel's scratch: the team's packed factors, phase 1's pieces and the
// steps' counters; each thread's engine workspace, square and list of a
// step's pieces.
std::size_t stairprod_team_bytes(int n) {
  return PackedFactors::bytes(n) + scratch_bytes<Work>(phase1_capacity(n)) +
         scratch_bytes<StepState>((n + block_rows - 1) / block_rows);
}
std::size_t stairprod_thread_bytes(int n) {
  return Workspace::bytes + scratch_bytes<double>(square_rows * square_rows) + scratch_bytes<Work>(phase2_capacity(n));
}

}  // namespace
#endif

// The kernel's scratch, made in main (sorvantel_scratch.h).
static TeamScratch stairprod_scratch([[maybe_unused]] int n) {
#ifdef SORVANTEL_REFERENCE
  return TeamScratch(0, 0);
#else
  return TeamScratch(stairprod_team_bytes(n), stairprod_thread_bytes(n));
#endif
}

static void kernel_stairprod(int n, double alpha, double A[extent][extent], double B[extent][extent],
                             [[maybe_unused]] const TeamScratch &scratch) {
#ifdef SORVANTEL_REFERENCE
  defining_loop_nest(n, alpha, A, B);
#else
  if (n <= 1) return;
  TeamBarrier barrier;
  ScratchArea team_area = scratch.team_area(stairprod_team_bytes(n));
  PackedFactors packed(n, team_area);
  PieceList phase1(team_area.take<Work>(phase1_capacity(n)), phase1_capacity(n));
  phase1_pieces(n, phase1);
  std::atomic<int> next_phase1{0};
  const int blocks = (n + block_rows - 1) / block_rows;
  StepState *steps = team_area.make<StepState>(blocks);
#pragma omp parallel
  {
    const int team = omp_get_num_threads();
    ScratchArea area = scratch.thread_area(stairprod_thread_bytes(n));
    Workspace workspace(area);
    double *square = area.take<double>(square_rows * square_rows);
    PieceList pieces(area.take<Work>(phase2_capacity(n)), phase2_capacity(n));
    const Product whole = stair_product(0, n, 0, n, alpha, A, B);

    // The packed factors, as B is now.
    int first, end;
    sorvantel_static_block((n + tile_rows - 1) / tile_rows, &first, &end);
    for (int panel = first; panel < end; panel++) {
      const int i = panel * tile_rows;
      const Product rows = stair_product(i, std::min(tile_rows, n - i), 0, n, alpha, A, B);
      pack_left_panels<Left::scaled>(rows, 0, rows.rows, 0, packed.left_depth(i), packed.left_panel(i),
                                     packed.left_stride(i));
    }
    sorvantel_static_block((n + tile_cols - 1) / tile_cols, &first, &end);
    pack_right_panels<Right::transposed>(whole, first * tile_cols,
                                         std::min(n, end * tile_cols) - first * tile_cols, 0, n,
                                         packed.right, packed.right_stride);
    barrier.wait(team);

    // Phase 1: the upper elements.
    for (int p = next_phase1.fetch_add(1, std::memory_order_relaxed); p < phase1.size();
         p = next_phase1.fetch_add(1, std::memory_order_relaxed))
      run_piece(phase1[p], alpha, A, B, packed, whole, square, workspace);
    barrier.wait(team);

    // Phase 2, one step per block.
    for (int I = 0; I < blocks; I++) {
      const int i0 = I * block_rows, i1 = std::min(n, i0 + block_rows), i2 = std::min(n, i1 + block_rows);
      phase2_pieces(i0, i1, i2, pieces);
      StepState &state = steps[I];
      for (int p = state.next.fetch_add(1, std::memory_order_relaxed); p < pieces.size();
           p = state.next.fetch_add(1, std::memory_order_relaxed)) {
        const Work &w = pieces[p];
        for (const Wait &wait : {w.wait, w.second_wait})
          if (wait.group != no_group) state.done[wait.group].wait_at_least(wait.count);
        run_piece(w, alpha, A, B, packed, whole, square, workspace);
        if (w.group != no_group) state.done[w.group].add(1);
      }
      barrier.wait(team);
    }
  }
#endif
}

static void print_array(int n, double B[extent][extent]) {
  sorvantel_dump_begin();
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) sorvantel_dump_double(B[i][j], i * n + j);
  sorvantel_dump_closing_newline();
  sorvantel_dump_end();
}

int main(int argc, char **argv) {
  int n = 1024;
  double alpha;

  auto A = (double(*)[extent][extent])sorvantel_alloc_data(extent * extent, sizeof(double));
  auto B = (double(*)[extent][extent])sorvantel_alloc_data(extent * extent, sizeof(double));
  TeamScratch scratch = stairprod_scratch(n);

  init_array(n, &alpha, *A, *B);

  sorvantel_timer_start();
  kernel_stairprod(n, alpha, *A, *B, scratch);
  sorvantel_timer_stop();
  sorvantel_timer_print();

  if (sorvantel_dump_requested(argc, argv)) print_array(n, *B);

  std::free(A);
  std::free(B);
  scratch.release();
  return 0;
}
