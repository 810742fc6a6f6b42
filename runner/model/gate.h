// The regression gate: whether a candidate run is no slower than its
// baseline beyond a threshold, per program, variant and team, and for the
// run as a whole. Three outcomes: passed (the data show that no program is
// slower than the threshold), failed (a program is shown slower, or lost, or
// failing), and inconclusive (the data cannot tell either way).
#ifndef SORVANTEL_RUNNER_GATE_H
#define SORVANTEL_RUNNER_GATE_H

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "compare.h"
#include "results.h"

namespace sorvantel {

// Exit statuses of the regression gate.
inline constexpr int gate_not_comparable_status = 2;
inline constexpr int gate_regression_status = 3;
inline constexpr int gate_inconclusive_status = 4;

enum class EntryVerdict {
  // The upper end of the 95% interval of the ratio is within the threshold.
  within,
  // The ratio is beyond the threshold and the U test gives p < 0.05.
  slower,
  // Some or all runs failed in the candidate, where the baseline had times
  // without failure.
  failing,
  // In the baseline and expected of the candidate, but not in it.
  missing,
  // The data cannot tell yet: more repetitions may decide it.
  undecided,
  // More repetitions cannot decide it: the baseline has no time (it failed,
  // or in both), or a median is zero.
  not_comparable,
};

struct EntryJudgement {
  ResultKey key;
  EntryVerdict verdict = EntryVerdict::undecided;
  std::string reason;  // "1.49× slower, ratio 1.49 [0.845-15.3], p 0.083: the interval reaches beyond 1.10"
};

// The verdict on one entry present in both runs, for a ratio limit of
// 1 + max-slowdown.
EntryJudgement judge_entry(const ComparedEntry &entry, double limit);

enum class GateOutcome { passed, failed, inconclusive };

struct GateResult {
  GateOutcome outcome = GateOutcome::passed;
  double max_slowdown_percent = 10;
  // Every entry of the baseline that the run was to time, in the baseline's order.
  std::vector<EntryJudgement> judgements;
  // Entries of the baseline this run was not asked to time (a stored
  // baseline of more programs, variants or teams than the run's).
  std::vector<ResultKey> not_in_selection;
  // Entries of the candidate the baseline lacks: nothing to judge them by.
  std::vector<ResultKey> not_in_baseline;
};

// Judges every entry of the comparison. A baseline entry the candidate lacks
// fails the gate when `expected` says the run was to time it; the others are
// listed as outside the selection.
GateResult judge_gate(const Comparison &comparison, double max_slowdown_percent,
                      const std::function<bool(const ResultKey &)> &expected);

// The verdict, with the entries behind it; the exit status of the gate
// (0 passed, gate_regression_status, gate_inconclusive_status).
int print_gate(const GateResult &gate, std::ostream &out);

}  // namespace sorvantel

#endif
