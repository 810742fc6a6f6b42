/*
 * Builds the runner's program table once and answers lookups on it by program name and by variant.
 * The subsystem functions append their rows in a fixed order, which is also the table's order.
 * sizes_for and reference_for test the same two variant names, so a change to one must be made in
 * the other, or a program is set against a reference at other sizes.
 */
#include "programs.h"

#include <algorithm>
#include <stdexcept>

#include "program_rows.h"

namespace sorvantel {

uint64_t ProblemSizes::operator[](const std::string &name) const {
  for (const auto &[size_name, value] : sizes_)
    if (size_name == name) return value;
  throw std::out_of_range("no problem size named " + name);
}

std::string ProblemSizes::describe() const {
  std::string text;
  // The sizes keep their stored order: {{"m", 512}, {"n", 512}} gives "m=512 n=512".
  for (const auto &[name, value] : sizes_) text += (text.empty() ? "" : " ") + name + "=" + std::to_string(value);
  return text;
}

const char *to_string(WorkUnit unit) { return unit == WorkUnit::flop ? "flop" : "intop"; }
const char *rate_unit_name(WorkUnit unit) { return unit == WorkUnit::flop ? "GFLOP/s" : "Gop/s"; }

// Without optimised_sizes each variant gets sizes. lagrecur gives n = 8000 for "optimised" and
// 4000 for "unoptimised"; twofactor gives 1024 for both.
const ProblemSizes &ProgramDefinition::sizes_for(const std::string &variant) const {
  bool larger = variant == "optimised" || variant == "reference-large";
  return larger && optimised_sizes ? *optimised_sizes : sizes;
}

const char *ProgramDefinition::reference_for(const std::string &variant) const {
  return optimised_sizes && (variant == "optimised" || variant == "reference-large") ? "reference-large"
                                                                                       : "reference";
}

namespace {

std::vector<ProgramDefinition> make_program_table() {
  std::vector<ProgramDefinition> table;
  add_matrix_product_programs(table);
  add_matrix_vector_programs(table);
  add_statistics_programs(table);
  add_factorisation_programs(table);
  add_stencil_programs(table);
  add_path_and_table_programs(table);
  return table;
}

}  // namespace

const std::vector<ProgramDefinition> &program_table() {
  // Built on the first call and const from then on, so the pointers find_program returns stay
  // valid.
  static const std::vector<ProgramDefinition> table = make_program_table();
  return table;
}

const ProgramDefinition *find_program(const std::string &name) {
  const auto &table = program_table();
  auto found = std::find_if(table.begin(), table.end(), [&](const ProgramDefinition &p) { return p.name == name; });
  return found == table.end() ? nullptr : &*found;
}

const std::vector<std::string> &known_variants() {
  static const std::vector<std::string> variants{"optimised", "unoptimised", "reference", "reference-large"};
  return variants;
}

bool is_reference_variant(const std::string &variant) {
  return variant == "reference" || variant == "reference-large";
}

}  // namespace sorvantel
