// The regression gate's verdicts: per entry (within the threshold, slower,
// failing, undecided, not comparable), and for the run (passed only when
// every entry is shown within; failed on a slowdown, a lost or failing
// program; inconclusive otherwise), with the exit statuses.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "gate.h"

using namespace sorvantel;

namespace {

// Builds one program's measured runs without running anything. Times and failures are counted
// apart: eight times with failures = 2 stand for ten runs, which is why a case below expects "2 of
// 10 runs failed". An empty list of times with some failures is a program whose every run failed.
// Variant and team size are fixed, so two results differ in identity by program name alone.
ProgramResult result_of(std::vector<double> seconds, int failures = 0, const std::string &program = "scaleprod") {
  ProgramResult result;
  result.program = program;
  result.variant = "optimised";
  result.threads = 15;
  set_times(result, std::move(seconds));
  // Failed runs are numbered from 1. The text given here comes back in the verdict's reason, as in
  // "every run failed (killed by signal 11)".
  for (int index = 0; index < failures; index++)
    result.failures.push_back({index + 1, std::nullopt, 11, false, "", "killed by signal 11", std::nullopt});
  return result;
}

// Multiplying each time by one factor moves the ratio to that factor and keeps the relative
// spread: steady times 2 runs from 0.0196 to 0.0204, clear of the original's 0.0098 to 0.0102.
std::vector<double> scaled(const std::vector<double> &times, double factor) {
  std::vector<double> result;
  for (double time : times) result.push_back(time * factor);
  return result;
}

// Eight times within 2% of 0.0100, close enough together for the interval of the ratio to settle a
// 10% threshold either way.
const std::vector<double> steady = {0.0100, 0.0101, 0.0099, 0.0100, 0.0102, 0.0098, 0.0100, 0.0101};
// Eight times spread tenfold, from 0.003 to 0.030, around the same median of 0.010. Even compared
// with itself this sample leaves an interval that passes 1.10, so no slowdown can be ruled out.
const std::vector<double> noisy = {0.003, 0.010, 0.030, 0.005, 0.020, 0.010, 0.004, 0.025};

TEST(GateVerdict, OneEntry) {
  // In the expected reasons the baseline is A and the candidate is B. An empty reason is found in
  // any text, so such a case checks the verdict alone.
  struct Case {
    const char *name;
    ProgramResult baseline, candidate;
    double max_slowdown_percent;
    EntryVerdict verdict;
    std::string reason;  // a part of it
  };
  // Failures are weighed before speed: steady times with two new crashes are failing although the
  // times are identical, while a crash that the baseline has too leaves the times to decide.
  // Without a time in the baseline there is nothing to compare with, whatever the candidate did.
  const std::vector<Case> cases = {
      {"identical", result_of(steady), result_of(steady), 10, EntryVerdict::within, "same speed (ratio 1.00 ["},
      {"exactly twice as slow", result_of(steady), result_of(scaled(steady, 2)), 10, EntryVerdict::slower,
       "2.00\u00d7 slower (ratio 2.00 [1.98-2.02], p 0.0009)"},
      {"twice as slow within a threshold of 150%", result_of(steady), result_of(scaled(steady, 2)), 150,
       EntryVerdict::within, "2.00\u00d7 slower"},
      // Slower beyond 10% for sure, yet the interval's upper end is what a
      // pass needs: 1.05 with 10% passes, with 3% the ratio is beyond and real.
      {"5% slower, threshold 10%", result_of(steady), result_of(scaled(steady, 1.05)), 10, EntryVerdict::within, ""},
      {"5% slower, threshold 3%", result_of(steady), result_of(scaled(steady, 1.05)), 3, EntryVerdict::slower, ""},
      {"very noisy, identical", result_of(noisy), result_of(noisy), 10, EntryVerdict::undecided,
       "the interval reaches beyond 1.10"},
      {"very noisy, twice as slow", result_of(noisy), result_of(scaled(noisy, 2)), 10, EntryVerdict::undecided,
       "2.00\u00d7 slower (ratio 2.00 ["},
      {"three times each", result_of({0.01, 0.01, 0.01}), result_of({0.01, 0.01, 0.01}), 10, EntryVerdict::undecided,
       "too few repetitions for a 95% interval of the ratio (3 times in A, 3 in B; at least 4 in each are needed)"},
      {"every candidate run crashed", result_of(steady), result_of({}, 8), 10, EntryVerdict::failing,
       "fails in this run (B): every run failed (killed by signal 11)"},
      {"some candidate runs crashed", result_of(steady), result_of(steady, 2), 10, EntryVerdict::failing,
       "fails in this run (B): 2 of 10 runs failed (killed by signal 11)"},
      {"crashes in both, times in both", result_of(steady, 1), result_of(steady, 1), 10, EntryVerdict::within, ""},
      {"the baseline failed", result_of({}, 6), result_of(steady), 10, EntryVerdict::not_comparable,
       "no time in the baseline (A): every run failed"},
      {"failed in both", result_of({}, 6), result_of({}, 6), 10, EntryVerdict::not_comparable, "failed in both runs"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // judge_entry takes the limit as a ratio, not a percentage: 10 becomes 1.10 and 150 becomes
    // 2.50, which is why a ratio of 2.00 with an upper end of 2.02 is still within.
    EntryJudgement judgement = judge_entry(compare_entry(c.baseline, c.candidate), 1 + c.max_slowdown_percent / 100);
    EXPECT_EQ((int)judgement.verdict, (int)c.verdict) << judgement.reason;
    EXPECT_NE(judgement.reason.find(c.reason), std::string::npos) << judgement.reason;
  }
}

StoredResultsFile file_of(std::vector<ProgramResult> results) {
  StoredResultsFile file;
  file.results = std::move(results);
  return file;
}

// The run's verdict from its entries, what it says and its exit status.
TEST(GateVerdict, TheRun) {
  // The variants below reuse the name tensorfold so that each is paired with b; under another name
  // they would count as one program lost and one new.
  const ProgramResult a = result_of(steady, 0, "scaleprod"), b = result_of(steady, 0, "tensorfold");
  const ProgramResult slow = result_of(scaled(steady, 2), 0, "tensorfold");
  const ProgramResult unclear = result_of(noisy, 0, "tensorfold");
  const ProgramResult crashed = result_of({}, 8, "tensorfold");
  // Tells which baseline entries this run was meant to produce. An absent entry that was expected
  // is a loss and fails the gate; one that was not expected is only mentioned and left unjudged.
  auto everything = [](const ResultKey &) { return true; };
  auto only_scaleprod = [](const ResultKey &key) { return key.program == "scaleprod"; };
  struct Case {
    const char *name;
    std::vector<ProgramResult> baseline, candidate;
    bool only_scaleprod_expected;
    GateOutcome outcome;
    int status;
    std::vector<std::string> lines;  // parts of what it says, in this order
    std::vector<std::string> absent;
  };
  // A failure outranks an undecided entry, which is then listed as "also undecided". Having
  // nothing to judge is inconclusive rather than passed.
  const std::vector<Case> cases = {
      {"all within", {a, b}, {a, b}, false, GateOutcome::passed, 0,
       {"gate: passed: no program is slower than in the baseline by more than 10%: the upper end of the 95% interval "
        "of the ratio is at most 1.10 for every one of the 2 programs\n"},
       {"inconclusive", "failed"}},
      {"one slower", {a, b}, {a, slow}, false, GateOutcome::failed, gate_regression_status,
       {"gate: failed: 1 program is slower than in the baseline by more than 10% with p < 0.05:\n",
        "  tensorfold optimised team 15: 2.00\u00d7 slower"},
       {"gate: passed"}},
      {"one undecided", {a, b}, {a, unclear}, false, GateOutcome::inconclusive, gate_inconclusive_status,
       {"gate: inconclusive: the data cannot tell whether 1 program is slower than in the baseline by more than 10%:\n",
        "  tensorfold optimised team 15: ", "the interval reaches beyond 1.10"},
       {"gate: passed", "gate: failed"}},
      {"one crashed, one undecided", {a, b, result_of(noisy, 0, "unclear")}, {a, crashed, result_of(noisy, 0, "unclear")}, false,
       GateOutcome::failed, gate_regression_status,
       {"gate: failed: 1 program of the baseline is missing or failing in this run:\n",
        "  tensorfold optimised team 15: fails in this run (B): every run failed", "gate: also undecided: "},
       {"gate: passed", "too few repetitions"}},
      {"one lost", {a, b}, {a}, false, GateOutcome::failed, gate_regression_status,
       {"gate: failed: 1 program of the baseline is missing or failing in this run:\n",
        "  tensorfold optimised team 15: in the baseline (A), not in this run (B)\n"},
       {"gate: passed"}},
      {"one not asked for", {a, b}, {a}, true, GateOutcome::passed, 0,
       {"gate: 1 program of the baseline not asked for in this run: not judged", "gate: passed"},
       {"failed"}},
      {"one new", {a}, {a, b}, false, GateOutcome::passed, 0,
       {"gate: 1 program of this run not in the baseline: nothing to judge it by", "gate: passed"},
       {}},
      {"nothing in common", {b}, {a}, true, GateOutcome::inconclusive, gate_inconclusive_status,
       {"gate: inconclusive: no program of the baseline was timed in this run: nothing to judge"},
       {"gate: passed"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    StoredResultsFile baseline = file_of(c.baseline), candidate = file_of(c.candidate);
    Comparison comparison = compare_results(baseline, candidate);
    // The two lambdas have different types, so a std::function holds whichever the case needs.
    std::function<bool(const ResultKey &)> expected = everything;
    if (c.only_scaleprod_expected) expected = only_scaleprod;
    // Unlike judge_entry, judge_gate takes the threshold as a percentage: 10 here, not 1.10.
    GateResult gate = judge_gate(comparison, 10, expected);
    EXPECT_EQ((int)gate.outcome, (int)c.outcome);
    std::ostringstream out;
    // This call both writes the report and returns the exit status, so it has to come before the
    // searches in out.
    EXPECT_EQ(print_gate(gate, out), c.status);
    size_t at = 0;
    for (const std::string &line : c.lines) {
      // Each search starts behind the previous match, which proves the order as well as the
      // presence. After a miss the position stays, so the remaining parts are still checked.
      size_t found = out.str().find(line, at);
      EXPECT_NE(found, std::string::npos) << line << "\n" << out.str();
      if (found != std::string::npos) at = found + line.size();
    }
    for (const std::string &text : c.absent) EXPECT_EQ(out.str().find(text), std::string::npos) << text << out.str();
  }
}

}  // namespace
