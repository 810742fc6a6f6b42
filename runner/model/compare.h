// `sorvantel compare A.json B.json`: how the candidate run B did against the
// baseline run A, program by program.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "results.h"
#include "statistics.h"

namespace sorvantel {

struct ComparedEntry {
  ResultKey key;
  const ProgramResult *baseline = nullptr;
  const ProgramResult *candidate = nullptr;
  // candidate median / baseline median; absent when either run failed.
  std::optional<double> ratio;
  // The two runs' relative spreads added: how the relative range of a
  // quotient grows, to first order.
  double combined_spread = 0;
  // The 95% interval of the ratio (statistics.h: ratio_interval) and the
  // Mann-Whitney U test of the two runs' repetition times; absent when
  // either run has no time.
  std::optional<Interval> ratio_interval;
  std::optional<RankTest> rank_test;
  // The test says the two samples differ: p below significance_level.
  bool significant = false;
  // Samples this small cannot reach significance_level whatever the times
  // (e.g. 3 and 3 repetitions: p is at least 0.1).
  bool too_few_repetitions = false;
};

// The level below which the U test's p-value marks a change as real.
inline constexpr double significance_level = 0.05;

// One field of two runs' descriptions that differs.
struct MetadataDifference {
  std::string field;  // "host", "flags of optimised", "OMP_PLACES", ...
  std::string baseline;
  std::string candidate;
};
SORVANTEL_JSON_FIELDS(MetadataDifference, field, baseline, candidate)

// Whether two runs measured the same thing: the machine (host, CPU model,
// cores, memory), the build (compiler, each variant's flags), the OpenMP
// runtime and its environment, the binding and the number of repetitions.
// The commit and the date are expected to differ: they are listed apart and
// do not make the runs incomparable.
struct Comparability {
  std::vector<MetadataDifference> differences;
  std::vector<MetadataDifference> expected_differences;  // commit, date
  bool comparable() const { return differences.empty(); }
};

// With machines_may_differ (a fleet of hosts side by side), host, CPU model,
// cores and memory are not compared.
Comparability check_comparability(const StoredResultsFile &baseline, const StoredResultsFile &candidate,
                                  bool machines_may_differ = false);

struct Comparison {
  // In the baseline file's order.
  std::vector<ComparedEntry> entries;
  std::vector<ResultKey> only_in_baseline;
  std::vector<ResultKey> only_in_candidate;
  // Of every ratio present.
  std::optional<double> geometric_mean;
  int ratio_count = 0;
};

// One program, variant and team of two runs.
ComparedEntry compare_entry(const ProgramResult &baseline, const ProgramResult &candidate);

Comparison compare_results(const StoredResultsFile &baseline, const StoredResultsFile &candidate);

// "1.17× faster", "1.25× slower" or "same speed" for a ratio candidate / baseline.
std::string describe_ratio(double ratio);

// "0.008", "0.100 few" (too few repetitions), or "-" without a test.
std::string p_value_text(const ComparedEntry &entry);

// "* 1.25× faster" where the change is significant, else "  1.25× faster";
// for an entry with a ratio.
std::string verdict_text(const ComparedEntry &entry);

// "[0.969-1.10]", the 95% interval of the ratio; "" without one.
std::string interval_text(const ComparedEntry &entry);

// What the columns and marks of a comparison mean, one line each: the same
// words wherever a comparison is shown (compare, run's gate, the report).
std::vector<std::string> comparison_legend();


// The comparison as JSON: both files, the metadata differences, and every
// entry with its medians, ratio, spread, U, p-value and verdict.
std::string comparison_json(const StoredResultsFile &baseline, const StoredResultsFile &candidate,
                            const Comparability &comparability, const Comparison &comparison);

// The block of metadata differences that stands above a comparison table.
void print_comparability(const Comparability &comparability, std::ostream &out);

// Compares the two runs and prints the table (after the comparability block).
Comparison print_comparison(const StoredResultsFile &baseline, const StoredResultsFile &candidate, std::ostream &out);


}  // namespace sorvantel
