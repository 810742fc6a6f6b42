// The program table's rows for statistics/.
#include "program_rows.h"

namespace sorvantel {

void add_statistics_programs(std::vector<ProgramDefinition> &table) {
  // Column averages (n*m additions, m divisions), centring (n*m
  // subtractions), and the upper triangle of C with its diagonal:
  // m*(m+1)/2 sums of n products, one multiply and one add each.
  ProgramDefinition covariance;
  covariance.name = "covariance";
  covariance.subsystem = "statistics";
  covariance.sizes = {{"m", 1000}, {"n", 1000}};
  covariance.work_unit = WorkUnit::flop;
  covariance.work_formula = "2*n*m + m + m*(m+1)*n";
  covariance.work = [](const ProblemSizes &s) { return 2 * s["n"] * s["m"] + s["m"] + s["m"] * (s["m"] + 1) * s["n"]; };
  covariance.footprint_bytes = [](const ProblemSizes &s) { return 8 * (s["n"] * s["m"] + s["m"] * s["m"] + s["m"]); };
  table.push_back(std::move(covariance));
}

}  // namespace sorvantel
