// The program table's rows for stencils/.
#include "program_rows.h"

namespace sorvantel {

void add_stencil_programs(std::vector<ProgramDefinition> &table) {
  // Per step and interior point: two additions and one multiply (the copy
  // back into A is no arithmetic). Arrays A and B.
  ProgramDefinition smoothline;
  smoothline.name = "smoothline";
  smoothline.subsystem = "stencils";
  smoothline.sizes = {{"steps", 100}, {"n", 10000}};
  smoothline.work_unit = WorkUnit::flop;
  smoothline.work_formula = "3*steps*(n-2)";
  smoothline.work = [](const ProblemSizes &s) { return 3 * s["steps"] * (s["n"] - 2); };
  smoothline.footprint_bytes = [](const ProblemSizes &s) { return 8 * 2 * s["n"]; };
  table.push_back(std::move(smoothline));

  // Per step and interior point: four additions and one multiply. Arrays A
  // and B; the time-tiled kernel moves each about once per block of steps.
  ProgramDefinition smoothplane;
  smoothplane.name = "smoothplane";
  smoothplane.subsystem = "stencils";
  smoothplane.sizes = {{"steps", 20}, {"n", 1000}};
  smoothplane.optimised_sizes = ProblemSizes{{"steps", 20}, {"n", 2000}};
  smoothplane.work_unit = WorkUnit::flop;
  smoothplane.work_formula = "5*steps*(n-2)^2";
  smoothplane.work = [](const ProblemSizes &s) { return 5 * s["steps"] * (s["n"] - 2) * (s["n"] - 2); };
  smoothplane.footprint_bytes = [](const ProblemSizes &s) { return 8 * 2 * s["n"] * s["n"]; };
  table.push_back(std::move(smoothplane));

  // Per step: the E2 update of rows 1 .. rows-1 and the E1 update of columns
  // 1 .. cols-1 (a difference, a product, a difference: 3 flop each), and the
  // H update of rows and columns 0 .. size-2 (three sums, a product and a
  // difference: 5 flop). Arrays E1, E2, H and pulse.
  ProgramDefinition wavegrid;
  wavegrid.name = "wavegrid";
  wavegrid.subsystem = "stencils";
  wavegrid.sizes = {{"steps", 50}, {"rows", 1000}, {"cols", 1000}};
  wavegrid.work_unit = WorkUnit::flop;
  wavegrid.work_formula = "steps*(3*(rows-1)*cols+3*rows*(cols-1)+5*(rows-1)*(cols-1))";
  wavegrid.work = [](const ProblemSizes &s) {
    uint64_t rows = s["rows"], cols = s["cols"];
    return s["steps"] * (3 * (rows - 1) * cols + 3 * rows * (cols - 1) + 5 * (rows - 1) * (cols - 1));
  };
  wavegrid.footprint_bytes = [](const ProblemSizes &s) { return 8 * (3 * s["rows"] * s["cols"] + s["steps"]); };
  table.push_back(std::move(wavegrid));

  // Per step and interior point: 8 additions and a division.
  ProgramDefinition ninepoint;
  ninepoint.name = "ninepoint";
  ninepoint.subsystem = "stencils";
  ninepoint.sizes = {{"n", 1000}, {"steps", 20}};
  ninepoint.work_unit = WorkUnit::flop;
  ninepoint.work_formula = "9*steps*(n-2)*(n-2)";
  ninepoint.work = [](const ProblemSizes &s) { return 9 * s["steps"] * (s["n"] - 2) * (s["n"] - 2); };
  ninepoint.footprint_bytes = [](const ProblemSizes &s) { return 8 * s["n"] * s["n"]; };
  table.push_back(std::move(ninepoint));

  // Per step: the row elimination (n rows, n-1 columns, 2 statements of a
  // product, a quotient and a difference), the last column (n quotients),
  // the row backward pass (n rows, n-2 columns: product, difference,
  // quotient), and the same three down the columns.
  ProgramDefinition linesweep;
  linesweep.name = "linesweep";
  linesweep.subsystem = "stencils";
  linesweep.sizes = {{"n", 1024}, {"steps", 50}};
  linesweep.work_unit = WorkUnit::flop;
  linesweep.work_formula = "steps*(12*n*(n-1)+6*n*(n-2)+2*n)";
  linesweep.work = [](const ProblemSizes &s) {
    uint64_t n = s["n"];
    return s["steps"] * (12 * n * (n - 1) + 6 * n * (n - 2) + 2 * n);
  };
  linesweep.footprint_bytes = [](const ProblemSizes &s) { return 8 * 3 * s["n"] * s["n"]; };
  table.push_back(std::move(linesweep));

  // One sweep over planes 0 .. nz-1: for every plane and row, nx+1 points of
  // row iy and nx+1 points of row ny. Per point: 3 flop for the curl, 5 for
  // the auxiliary update (2 quotients, 2 products, a difference) and 10 for
  // H (3 quotients, 5 products, a sum and a difference), as in the loop nest.
  // Bytes: what the sweep must move at least, counted as stream counts them:
  // E1, E2, H and Aux of the planes it updates read once, H and Aux written
  // once, and the edge rows Erow and Ecol read.
  ProgramDefinition absorbcube;
  absorbcube.name = "absorbcube";
  absorbcube.subsystem = "stencils";
  absorbcube.sizes = {{"nz", 256}, {"nx", 256}, {"ny", 256}};
  absorbcube.work_unit = WorkUnit::flop;
  absorbcube.work_formula = "36*nz*ny*(nx+1)";
  absorbcube.work = [](const ProblemSizes &s) { return 36 * s["nz"] * s["ny"] * (s["nx"] + 1); };
  absorbcube.footprint_bytes = [](const ProblemSizes &s) {
    uint64_t field = s["nz"] * (s["ny"] + 1) * (s["nx"] + 1);
    return 8 * (6 * field + s["nz"] * (s["nx"] + 1) + s["nz"] * (s["ny"] + 1));
  };
  table.push_back(std::move(absorbcube));
}

}  // namespace sorvantel
