// The program table's rows for factorisations/.
#include "program_rows.h"

namespace sorvantel {

void add_factorisation_programs(std::vector<ProgramDefinition> &table) {
  // Pivot k divides n-1-k elements and updates (n-1-k)^2 elements with one
  // multiply and one subtraction each.
  ProgramDefinition twofactor;
  twofactor.name = "twofactor";
  twofactor.subsystem = "factorisations";
  twofactor.sizes = {{"n", 1024}};
  twofactor.work_unit = WorkUnit::flop;
  twofactor.work_formula = "n*(n-1)/2 + (n-1)*n*(2*n-1)/3";
  twofactor.work = [](const ProblemSizes &s) {
    uint64_t n = s["n"];
    return n * (n - 1) / 2 + (n - 1) * n * (2 * n - 1) / 3;
  };
  twofactor.footprint_bytes = [](const ProblemSizes &s) { return 8 * s["n"] * s["n"]; };
  table.push_back(std::move(twofactor));
}

}  // namespace sorvantel
