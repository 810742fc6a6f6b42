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

  // Row i: i multiplies and i subtractions, one division. The kernel reads
  // the lower triangle of A (diagonal included), b and x, and writes x.
  ProgramDefinition forwardsub;
  forwardsub.name = "forwardsub";
  forwardsub.subsystem = "factorisations";
  forwardsub.sizes = {{"n", 4000}};
  forwardsub.work_unit = WorkUnit::flop;
  forwardsub.work_formula = "n*n";
  forwardsub.work = [](const ProblemSizes &s) { return s["n"] * s["n"]; };
  forwardsub.footprint_bytes = [](const ProblemSizes &s) {
    uint64_t n = s["n"];
    return 8 * (n * (n + 1) / 2 + 2 * n);
  };
  table.push_back(std::move(forwardsub));

  // Column i: i multiplies and i subtractions for the diagonal term, a
  // square root and a division, then for each of the n-1-i elements below
  // it i multiplies, i subtractions and one multiply.
  ProgramDefinition rootfactor;
  rootfactor.name = "rootfactor";
  rootfactor.subsystem = "factorisations";
  rootfactor.sizes = {{"n", 1024}};
  rootfactor.work_unit = WorkUnit::flop;
  rootfactor.work_formula = "n*(n-1) + 2*n + sum over i of (n-1-i)*(2*i+1)";
  rootfactor.work = [](const ProblemSizes &s) {
    uint64_t n = s["n"], work = n * (n - 1) + 2 * n;
    for (uint64_t i = 0; i < n; i++) work += (n - 1 - i) * (2 * i + 1);
    return work;
  };
  rootfactor.footprint_bytes = [](const ProblemSizes &s) { return 8 * (s["n"] * s["n"] + s["n"]); };
  table.push_back(std::move(rootfactor));

  // Pivot i: n-i elements of the lower factor with i multiplies, i
  // subtractions and a division, n-i elements of the upper factor with i+1
  // multiplies and subtractions; forward substitution 2*i per row i = 1..n;
  // back substitution 2*(n-r) and a division per row r < n, and x[n].
  ProgramDefinition factorsubst;
  factorsubst.name = "factorsubst";
  factorsubst.subsystem = "factorisations";
  factorsubst.sizes = {{"n", 1024}};
  factorsubst.work_unit = WorkUnit::flop;
  factorsubst.work_formula = "sum over i < n of (n-i)*(4*i+3) + 2*n*(n+1) + n + 1";
  factorsubst.work = [](const ProblemSizes &s) {
    uint64_t n = s["n"], work = 2 * n * (n + 1) + n + 1;
    for (uint64_t i = 0; i < n; i++) work += (n - i) * (4 * i + 3);
    return work;
  };
  factorsubst.footprint_bytes = [](const ProblemSizes &s) {
    uint64_t order = s["n"] + 1;
    return 8 * (order * order + 3 * order);
  };
  table.push_back(std::move(factorsubst));

  // Order k: the scale factor (a multiply, another multiply and a
  // subtraction), the running sum (k multiplies and k additions), the
  // reflection coefficient (a negation counted as nothing, a multiply) and the
  // update of the solution (k multiplies and k additions).
  ProgramDefinition lagrecur;
  lagrecur.name = "lagrecur";
  lagrecur.subsystem = "factorisations";
  lagrecur.sizes = {{"n", 4000}};
  lagrecur.optimised_sizes = ProblemSizes{{"n", 8000}};
  lagrecur.work_unit = WorkUnit::flop;
  lagrecur.work_formula = "4*(n-1) + 2*n*(n-1)";
  lagrecur.work = [](const ProblemSizes &s) { return 4 * (s["n"] - 1) + 2 * s["n"] * (s["n"] - 1); };
  // The upper triangles of Y and S, written once each (column k-1 of Y is
  // read again by order k), and the five vectors.
  lagrecur.footprint_bytes = [](const ProblemSizes &s) { return 8 * (s["n"] * (s["n"] + 1) + 4 * s["n"]); };
  table.push_back(std::move(lagrecur));

  // Column k: its length (m multiplies and m additions, one square root), m
  // divisions for Q's column, and for each of the n-1-k later columns a
  // projection (m multiplies and m additions) and an update (m multiplies and
  // m subtractions).
  ProgramDefinition orthobasis;
  orthobasis.name = "orthobasis";
  orthobasis.subsystem = "factorisations";
  orthobasis.sizes = {{"m", 512}, {"n", 512}};
  orthobasis.work_unit = WorkUnit::flop;
  orthobasis.work_formula = "3*m*n + n + 2*m*n*(n-1)";
  orthobasis.work = [](const ProblemSizes &s) {
    return 3 * s["m"] * s["n"] + s["n"] + 2 * s["m"] * s["n"] * (s["n"] - 1);
  };
  orthobasis.footprint_bytes = [](const ProblemSizes &s) {
    return 8 * (2 * s["m"] * s["n"] + s["n"] * s["n"]);
  };
  table.push_back(std::move(orthobasis));
}

}  // namespace sorvantel
