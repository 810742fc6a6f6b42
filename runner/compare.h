// `sorvantel compare A.json B.json`: how the candidate run B did against the
// baseline run A, program by program.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "results.h"

namespace sorvantel {

// One measurement is identified by its program, variant and team size.
struct ResultKey {
  std::string program;
  std::string variant;
  int threads = 0;

  bool operator<(const ResultKey &other) const;
  bool operator==(const ResultKey &other) const;
};

ResultKey key_of(const ProgramResult &result);

struct ComparedEntry {
  ResultKey key;
  const ProgramResult *baseline = nullptr;
  const ProgramResult *candidate = nullptr;
  // candidate median / baseline median; absent when either run failed.
  std::optional<double> ratio;
  // The ratio's relative spread: the two runs' relative spreads added, which
  // is how the relative range of a quotient grows (to first order: the
  // ratio lies between candidate min / baseline max and candidate max /
  // baseline min).
  double combined_spread = 0;
  // |ratio - 1| is larger than either run's own spread, so the difference
  // is not explained by the noise of one run alone. A run without a spread
  // (one repetition) counts as spread 0.
  bool beyond_spread = false;
};

struct Comparison {
  // In the baseline file's order.
  std::vector<ComparedEntry> entries;
  std::vector<ResultKey> only_in_baseline;
  std::vector<ResultKey> only_in_candidate;
  // Of every ratio present.
  std::optional<double> geometric_mean;
  int ratio_count = 0;
};

// A result listed twice under one key counts once (its first listing).
Comparison compare_results(const StoredResultsFile &baseline, const StoredResultsFile &candidate);

// "1.17× faster", "1.25× slower" or "same speed" for a ratio candidate / baseline.
std::string describe_ratio(double ratio);

// Prints the comparison of the two files to `out`. Returns 0, or 1 when a
// file cannot be read or is not a valid results file (the message, on
// `diagnostics`, names the file).
int compare_command(const std::string &baseline_path, const std::string &candidate_path, std::ostream &out,
                    std::ostream &diagnostics);

}  // namespace sorvantel
