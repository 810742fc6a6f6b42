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

  // Column averages (n*m additions, m divisions), deviations (3 operations
  // per element: subtract, multiply, add; then m divisions and m square
  // roots), scaling (3 per element: subtract, multiply, divide), and the
  // strict upper triangle of C: m*(m-1)/2 sums of n products, one multiply and
  // one add each.
  ProgramDefinition correlation;
  correlation.name = "correlation";
  correlation.subsystem = "statistics";
  correlation.sizes = {{"m", 1000}, {"n", 1000}};
  correlation.work_unit = WorkUnit::flop;
  correlation.work_formula = "7*n*m + 3*m + m*(m-1)*n";
  correlation.work = [](const ProblemSizes &s) {
    return 7 * s["n"] * s["m"] + 3 * s["m"] + s["m"] * (s["m"] - 1) * s["n"];
  };
  correlation.footprint_bytes = [](const ProblemSizes &s) {
    return 8 * (s["n"] * s["m"] + s["m"] * s["m"] + 2 * s["m"]);
  };
  table.push_back(std::move(correlation));
}

}  // namespace sorvantel
