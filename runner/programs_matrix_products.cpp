// The program table's rows for matrix-products/.
#include "program_rows.h"

namespace sorvantel {

void add_matrix_product_programs(std::vector<ProgramDefinition> &table) {
  // C := alpha*A*B + beta*C: every one of rows*cols*depth innermost steps is
  // one multiply and one add ((alpha*A[i][k]) is formed once per i, k in the
  // fast kernel and counted with the step, as in the loop nest). The scaling
  // by beta (rows*cols multiplies) is left out, as usual for this product.
  ProgramDefinition scaleprod;
  scaleprod.name = "scaleprod";
  scaleprod.subsystem = "matrix-products";
  scaleprod.sizes = {{"rows", 1024}, {"cols", 1024}, {"depth", 1024}};
  scaleprod.work_unit = WorkUnit::flop;
  scaleprod.work_formula = "2*rows*cols*depth";
  scaleprod.work = [](const ProblemSizes &s) { return 2 * s["rows"] * s["cols"] * s["depth"]; };
  scaleprod.footprint_bytes = [](const ProblemSizes &s) {
    return 8 * (s["rows"] * s["cols"] + s["rows"] * s["depth"] + s["depth"] * s["cols"]);
  };
  table.push_back(std::move(scaleprod));

  // T := alpha*A*B, then D := beta*D + T*C: two products counted like
  // scaleprod's (one multiply and one add per innermost step).
  ProgramDefinition chainprod;
  chainprod.name = "chainprod";
  chainprod.subsystem = "matrix-products";
  chainprod.sizes = {{"rows", 1024}, {"mid", 1024}, {"depth", 1024}, {"cols", 1024}};
  chainprod.work_unit = WorkUnit::flop;
  chainprod.work_formula = "2*rows*mid*depth + 2*rows*cols*mid";
  chainprod.work = [](const ProblemSizes &s) {
    return 2 * s["rows"] * s["mid"] * s["depth"] + 2 * s["rows"] * s["cols"] * s["mid"];
  };
  chainprod.footprint_bytes = [](const ProblemSizes &s) {
    return 8 * (s["rows"] * s["mid"] + s["rows"] * s["depth"] + s["depth"] * s["mid"] + s["mid"] * s["cols"] +
                s["rows"] * s["cols"]);
  };
  table.push_back(std::move(chainprod));

  // E := A*B, F := C*D, G := E*F.
  ProgramDefinition tripleprod;
  tripleprod.name = "tripleprod";
  tripleprod.subsystem = "matrix-products";
  tripleprod.sizes = {{"rows", 1024}, {"mid", 1024}, {"depth", 1024}, {"cols", 1024}, {"depth2", 1024}};
  tripleprod.work_unit = WorkUnit::flop;
  tripleprod.work_formula = "2*rows*mid*depth + 2*mid*cols*depth2 + 2*rows*cols*mid";
  tripleprod.work = [](const ProblemSizes &s) {
    return 2 * s["rows"] * s["mid"] * s["depth"] + 2 * s["mid"] * s["cols"] * s["depth2"] +
           2 * s["rows"] * s["cols"] * s["mid"];
  };
  tripleprod.footprint_bytes = [](const ProblemSizes &s) {
    return 8 * (s["rows"] * s["mid"] + s["rows"] * s["depth"] + s["depth"] * s["mid"] + s["mid"] * s["cols"] +
                s["mid"] * s["depth2"] + s["depth2"] * s["cols"] + s["rows"] * s["cols"]);
  };
  table.push_back(std::move(tripleprod));

  // C := alpha*A*A^T + beta*C over all of C (both triangles).
  ProgramDefinition selfprod;
  selfprod.name = "selfprod";
  selfprod.subsystem = "matrix-products";
  selfprod.sizes = {{"n", 1024}, {"m", 1024}};
  selfprod.work_unit = WorkUnit::flop;
  selfprod.work_formula = "2*n*n*m";
  selfprod.work = [](const ProblemSizes &s) { return 2 * s["n"] * s["n"] * s["m"]; };
  selfprod.footprint_bytes = [](const ProblemSizes &s) { return 8 * (s["n"] * s["n"] + s["n"] * s["m"]); };
  table.push_back(std::move(selfprod));

  // C := alpha*A*B^T + alpha*B*A^T + beta*C: two terms per innermost step.
  ProgramDefinition twinprod;
  twinprod.name = "twinprod";
  twinprod.subsystem = "matrix-products";
  twinprod.sizes = {{"n", 1024}, {"m", 1024}};
  twinprod.work_unit = WorkUnit::flop;
  twinprod.work_formula = "4*n*n*m";
  twinprod.work = [](const ProblemSizes &s) { return 4 * s["n"] * s["n"] * s["m"]; };
  twinprod.footprint_bytes = [](const ProblemSizes &s) { return 8 * (s["n"] * s["n"] + 2 * s["n"] * s["m"]); };
  table.push_back(std::move(twinprod));

  // Every row of the 3-D array A times W (nk x nk), through S.
  ProgramDefinition tensorfold;
  tensorfold.name = "tensorfold";
  tensorfold.subsystem = "matrix-products";
  tensorfold.sizes = {{"ni", 128}, {"nj", 128}, {"nk", 128}};
  tensorfold.work_unit = WorkUnit::flop;
  tensorfold.work_formula = "2*ni*nj*nk*nk";
  tensorfold.work = [](const ProblemSizes &s) { return 2 * s["ni"] * s["nj"] * s["nk"] * s["nk"]; };
  tensorfold.footprint_bytes = [](const ProblemSizes &s) {
    return 8 * (2 * s["ni"] * s["nj"] * s["nk"] + s["nk"] * s["nk"]);
  };
  table.push_back(std::move(tensorfold));

  // Column j's k loop runs j-1 times (j >= 2) for each of rows values of i,
  // with two statements of one multiply and one add each (alpha*A[k][i]
  // counted with its step, as in scaleprod); the rewrite of C[i][j] (five
  // operations per element) is left out.
  ProgramDefinition mirrorprod;
  mirrorprod.name = "mirrorprod";
  mirrorprod.subsystem = "matrix-products";
  mirrorprod.sizes = {{"rows", 1024}, {"cols", 1024}};
  mirrorprod.work_unit = WorkUnit::flop;
  mirrorprod.work_formula = "2*rows*(cols-1)*(cols-2)";
  mirrorprod.work = [](const ProblemSizes &s) { return 2 * s["rows"] * (s["cols"] - 1) * (s["cols"] - 2); };
  mirrorprod.footprint_bytes = [](const ProblemSizes &s) {
    return 8 * (2 * s["rows"] * s["cols"] + s["cols"] * s["cols"]);
  };
  table.push_back(std::move(mirrorprod));

  // Row i (1 to n-1) sums i terms for each of its n elements, one multiply
  // and one add each (alpha*A[i][k] counted with its step): n*n*(n-1)/2
  // steps.
  ProgramDefinition stairprod;
  stairprod.name = "stairprod";
  stairprod.subsystem = "matrix-products";
  stairprod.sizes = {{"n", 1024}};
  stairprod.work_unit = WorkUnit::flop;
  stairprod.work_formula = "n*n*(n-1)";
  stairprod.work = [](const ProblemSizes &s) { return s["n"] * s["n"] * (s["n"] - 1); };
  stairprod.footprint_bytes = [](const ProblemSizes &s) { return 8 * 2 * s["n"] * s["n"]; };
  table.push_back(std::move(stairprod));
}

}  // namespace sorvantel
