// The program table's rows for matrix-vector/.
//
// Work: one multiply and one add per matrix element and product (scalings
// by alpha or beta counted where the loop nest does them per element).
// Footprint: every array the kernel touches, counted once: each matrix is
// read from memory at least once, and the vectors are small beside it. These
// kernels are memory-bound, so the runner's fraction of the limit is this
// count over the kernel's time against stream triad.
#include "program_rows.h"

namespace sorvantel {

void add_matrix_vector_programs(std::vector<ProgramDefinition> &table) {
  // y = A^T (A x): t[i] += A[i][j]*x[j] and y[j] += t[i]*A[i][j], two
  // multiplies and two adds per element of A. Arrays A, x, y, t.
  ProgramDefinition transpass;
  transpass.name = "transpass";
  transpass.subsystem = "matrix-vector";
  transpass.sizes = {{"m", 4000}, {"n", 4000}};
  transpass.optimised_sizes = ProblemSizes{{"m", 8000}, {"n", 8000}};
  transpass.work_unit = WorkUnit::flop;
  transpass.work_formula = "4*m*n";
  transpass.work = [](const ProblemSizes &s) { return 4 * s["m"] * s["n"]; };
  transpass.footprint_bytes = [](const ProblemSizes &s) { return 8 * (s["m"] * s["n"] + 2 * s["n"] + s["m"]); };
  table.push_back(std::move(transpass));

  // y1 = A^T u and y2 = A v: y1[j] += A[i][j]*u[i] and y2[i] += A[i][j]*v[j],
  // two multiplies and two adds per element of A. Arrays A, y1, y2, v, u.
  ProgramDefinition dualsweep;
  dualsweep.name = "dualsweep";
  dualsweep.subsystem = "matrix-vector";
  dualsweep.sizes = {{"m", 4000}, {"n", 4000}};
  dualsweep.optimised_sizes = ProblemSizes{{"m", 8000}, {"n", 8000}};
  dualsweep.work_unit = WorkUnit::flop;
  dualsweep.work_formula = "4*m*n";
  dualsweep.work = [](const ProblemSizes &s) { return 4 * s["m"] * s["n"]; };
  dualsweep.footprint_bytes = [](const ProblemSizes &s) { return 8 * (s["m"] * s["n"] + 2 * s["n"] + 2 * s["m"]); };
  table.push_back(std::move(dualsweep));

  // r1 += A w1 and r2 += A^T w2: one multiply and one add per element of A
  // in each product. Arrays A, r1, r2, w1, w2; A is read by both products
  // (the barrier between them puts two passes over it, counted once).
  ProgramDefinition flipvec;
  flipvec.name = "flipvec";
  flipvec.subsystem = "matrix-vector";
  flipvec.sizes = {{"n", 4000}};
  flipvec.work_unit = WorkUnit::flop;
  flipvec.work_formula = "4*n*n";
  flipvec.work = [](const ProblemSizes &s) { return 4 * s["n"] * s["n"]; };
  flipvec.footprint_bytes = [](const ProblemSizes &s) { return 8 * (s["n"] * s["n"] + 4 * s["n"]); };
  table.push_back(std::move(flipvec));

  // y = alpha*(A x) + beta*(B x): one multiply and one add per element of A
  // and of B, then three operations per row. Arrays A, B, t, x, y.
  ProgramDefinition blendvec;
  blendvec.name = "blendvec";
  blendvec.subsystem = "matrix-vector";
  blendvec.sizes = {{"n", 4000}};
  blendvec.work_unit = WorkUnit::flop;
  blendvec.work_formula = "4*n*n + 3*n";
  blendvec.work = [](const ProblemSizes &s) { return 4 * s["n"] * s["n"] + 3 * s["n"]; };
  blendvec.footprint_bytes = [](const ProblemSizes &s) { return 8 * (2 * s["n"] * s["n"] + 3 * s["n"]); };
  table.push_back(std::move(blendvec));

  // The rank-2 update (two multiplies and two adds per element of A), the
  // transposed product and the product ((beta*A)*q: two multiplies and an
  // add per element, the same for (alpha*A)*p) and n additions of d.
  // Arrays A and the eight vectors; A is updated in place, so it crosses
  // memory twice (read, and written back), counted so; the product's second
  // read of A after the barriers is not counted.
  ProgramDefinition rankchain;
  rankchain.name = "rankchain";
  rankchain.subsystem = "matrix-vector";
  rankchain.sizes = {{"n", 4000}};
  rankchain.work_unit = WorkUnit::flop;
  rankchain.work_formula = "10*n*n + n";
  rankchain.work = [](const ProblemSizes &s) { return 10 * s["n"] * s["n"] + s["n"]; };
  rankchain.footprint_bytes = [](const ProblemSizes &s) { return 8 * (2 * s["n"] * s["n"] + 8 * s["n"]); };
  table.push_back(std::move(rankchain));
}

}  // namespace sorvantel
