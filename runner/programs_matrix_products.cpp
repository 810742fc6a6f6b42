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
}

}  // namespace sorvantel
