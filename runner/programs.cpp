#include "programs.h"

#include <algorithm>
#include <stdexcept>

namespace sorvantel {

uint64_t ProblemSizes::operator[](const std::string &name) const {
  for (const auto &[size_name, value] : sizes_)
    if (size_name == name) return value;
  throw std::out_of_range("no problem size named " + name);
}

std::string ProblemSizes::describe() const {
  std::string text;
  for (const auto &[name, value] : sizes_) text += (text.empty() ? "" : " ") + name + "=" + std::to_string(value);
  return text;
}

const char *to_string(WorkUnit unit) { return unit == WorkUnit::flop ? "flop" : "intop"; }
const char *rate_unit_name(WorkUnit unit) { return unit == WorkUnit::flop ? "GFLOP/s" : "Gop/s"; }

const ProblemSizes &ProgramDefinition::sizes_for(const std::string &variant) const {
  return variant == "optimised" && optimised_sizes ? *optimised_sizes : sizes;
}

namespace {

std::vector<ProgramDefinition> make_program_table() {
  std::vector<ProgramDefinition> table;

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

  return table;
}

}  // namespace

const std::vector<ProgramDefinition> &program_table() {
  static const std::vector<ProgramDefinition> table = make_program_table();
  return table;
}

const ProgramDefinition *find_program(const std::string &name) {
  const auto &table = program_table();
  auto found = std::find_if(table.begin(), table.end(), [&](const ProgramDefinition &p) { return p.name == name; });
  return found == table.end() ? nullptr : &*found;
}

const std::vector<std::string> &known_variants() {
  static const std::vector<std::string> variants{"optimised", "unoptimised", "reference"};
  return variants;
}

}  // namespace sorvantel
