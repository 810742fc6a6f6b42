// The runner's table of programs: what each one computes on, how much work
// its loop nest does (a formula of its problem sizes), how many bytes its
// arrays occupy and which of the machine's limits bounds it. A new program is
// a new row in programs.cpp; tests/runner_programs_test.cpp ties every row's
// sizes to the constants in the program's source.
#ifndef SORVANTEL_RUNNER_PROGRAMS_H
#define SORVANTEL_RUNNER_PROGRAMS_H

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sorvantel {

// Named problem sizes in the order the program declares them, e.g. rows,
// cols, depth.
class ProblemSizes {
 public:
  ProblemSizes(std::initializer_list<std::pair<std::string, uint64_t>> sizes) : sizes_(sizes) {}
  // "rows=1024 cols=1024"; throws std::invalid_argument on anything else.
  ProblemSizes(const char *text);
  // Throws std::out_of_range for a name the program does not have.
  uint64_t operator[](const std::string &name) const;
  const std::vector<std::pair<std::string, uint64_t>> &all() const { return sizes_; }
  std::string describe() const;  // "rows=1024 cols=1024 depth=1024"

 private:
  std::vector<std::pair<std::string, uint64_t>> sizes_;
};

// The value of an integer formula of the sizes: numbers, size names, + - * /
// (integer division) and ^ (power), with C's precedence and parentheses,
// evaluated left to right in 64-bit unsigned arithmetic. Throws
// std::invalid_argument for a malformed formula, std::out_of_range for a
// name the sizes lack.
uint64_t evaluate_formula(const std::string &formula, const ProblemSizes &sizes);

enum class WorkUnit { flop, intop };
const char *to_string(WorkUnit unit);  // "flop", "intop"

// The machine limit a program's rate is measured against: the peak without
// FMA (compute), the read-only bandwidth (a kernel that only reads its large
// arrays) or stream triad (one that reads and writes them).
enum class Bound { compute, read, read_write };
const char *to_string(Bound bound);  // "compute", "read", "read-and-write"

struct ProgramDefinition {
  std::string name;
  std::string subsystem;  // the source folder
  ProblemSizes sizes;     // of the unoptimised and reference builds
  // Larger sizes that the optimised build uses, for the programs that have them.
  std::optional<ProblemSizes> optimised_sizes;
  WorkUnit work_unit = WorkUnit::flop;
  Bound bound = Bound::compute;
  std::string work_formula;       // operations of the loop nest
  std::string footprint_formula;  // bytes of the arrays the kernel reads or writes: the least it must move

  uint64_t work(const ProblemSizes &s) const { return evaluate_formula(work_formula, s); }
  uint64_t footprint_bytes(const ProblemSizes &s) const { return evaluate_formula(footprint_formula, s); }

  // optimised and reference-large run at optimised_sizes when the program
  // has them; every other variant at sizes.
  bool at_optimised_sizes(const std::string &variant) const;
  const ProblemSizes &sizes_for(const std::string &variant) const {
    return at_optimised_sizes(variant) ? *optimised_sizes : sizes;
  }
  // The in-order reference at the variant's own sizes.
  const char *reference_for(const std::string &variant) const {
    return at_optimised_sizes(variant) ? "reference-large" : "reference";
  }
  uint64_t work_for(const std::string &variant) const { return work(sizes_for(variant)); }
  uint64_t bytes_for(const std::string &variant) const { return footprint_bytes(sizes_for(variant)); }
};

const std::vector<ProgramDefinition> &program_table();
const ProgramDefinition *find_program(const std::string &name);

// The variants every program may be built in, in the order they are listed:
// optimised, unoptimised, reference, and reference-large (the in-order
// reference at the larger optimised sizes, built only for the programs that
// have them).
const std::vector<std::string> &known_variants();

// reference and reference-large: the loop nest in order on one thread.
bool is_reference_variant(const std::string &variant);

// The bytes of the cache flush every program runs before its kernel
// (sorvantel_flush_cache: 32770 KiB), part of how the programs are defined.
inline constexpr uint64_t flush_bytes = 33556480;

// Where the last-level cache is larger than the flush, the flush cannot
// evict it, and a program whose arrays fit in it starts warm. The programs
// among these, at these variants, whose footprint fits in `cache_bytes`:
// "name", or "name (variant, ...)" when it fits at some of the variants
// only. Empty where the cache is not larger than the flush.
std::vector<std::string> programs_starting_warm(uint64_t cache_bytes,
                                                const std::vector<const ProgramDefinition *> &programs,
                                                const std::vector<std::string> &variants);

// The sentence that says so ("" for none): "the last-level cache (320 MiB)
// is larger than the 32770 KiB flush: programs whose arrays fit in it start
// warm: a, b (reference)".
std::string warm_start_note(uint64_t cache_bytes, const std::vector<std::string> &warm);

}  // namespace sorvantel

#endif
