// The program table's rows for paths-and-tables/.
#include "program_rows.h"

namespace sorvantel {

void add_path_and_table_programs(std::vector<ProgramDefinition> &table) {
  // Every one of the n*n*n innermost steps is one addition and one
  // comparison, counted as two floating-point operations.
  ProgramDefinition allpairs;
  allpairs.name = "allpairs";
  allpairs.subsystem = "paths-and-tables";
  allpairs.sizes = {{"n", 1024}};
  allpairs.work_unit = WorkUnit::flop;
  allpairs.work_formula = "2*n*n*n";
  allpairs.work = [](const ProblemSizes &s) { return 2 * s["n"] * s["n"] * s["n"]; };
  allpairs.footprint_bytes = [](const ProblemSizes &s) { return 8 * s["n"] * s["n"]; };
  table.push_back(std::move(allpairs));
}

}  // namespace sorvantel
