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

  // Per time step: two additions for each of the n*(n-1)*(n-2)/6 running-sum
  // steps, one for each of the n*(n-1)/2 interval costs, and one for the sum
  // over the time steps (integer operations; the zeroing is not counted).
  ProgramDefinition chaincost;
  chaincost.name = "chaincost";
  chaincost.subsystem = "paths-and-tables";
  chaincost.sizes = {{"steps", 10000}, {"n", 50}};
  chaincost.work_unit = WorkUnit::intop;
  chaincost.work_formula = "steps*(2*n*(n-1)*(n-2)/6 + n*(n-1)/2 + 1)";
  chaincost.work = [](const ProblemSizes &s) {
    uint64_t n = s["n"];
    return s["steps"] * (2 * n * (n - 1) * (n - 2) / 6 + n * (n - 1) / 2 + 1);
  };
  chaincost.footprint_bytes = [](const ProblemSizes &s) { return 4 * (s["n"] * s["n"] * s["n"] + 2 * s["n"] * s["n"]); };
  table.push_back(std::move(chaincost));

  // Per repetition: m-1 additions of running sums for each of the n*(n+1)/2
  // cells of the triangle and one addition for each of its n*(n-1)/2 cells
  // off the first row (integer operations; the stores of the samples and of
  // the totals are not counted).
  ProgramDefinition ridgetrace;
  ridgetrace.name = "ridgetrace";
  ridgetrace.subsystem = "paths-and-tables";
  ridgetrace.sizes = {{"reps", 10000}, {"n", 6}, {"m", 64}};
  ridgetrace.work_unit = WorkUnit::intop;
  ridgetrace.work_formula = "reps*(n*(n+1)/2*(m-1) + n*(n-1)/2)";
  ridgetrace.work = [](const ProblemSizes &s) {
    uint64_t n = s["n"];
    return s["reps"] * (n * (n + 1) / 2 * (s["m"] - 1) + n * (n - 1) / 2);
  };
  ridgetrace.footprint_bytes = [](const ProblemSizes &s) {
    return 4 * (3 * s["n"] * s["n"] + 2 * s["n"] * s["n"] * s["m"]);
  };
  table.push_back(std::move(ridgetrace));
}

}  // namespace sorvantel
