/*
 * Turns a comparison of two runs into a verdict per entry, one outcome for the whole run, and a
 * printed report with its exit status. judge_gate derives the ratio limit from the percentage, has
 * judge_entry decide the entries present in both runs, and adds the missing ones before it folds
 * the verdicts into an outcome. print_gate groups the finished judgements and takes the outcome as
 * given, so it needs a result that judge_gate has filled in. No state is kept between calls.
 */
#include "gate.h"

#include <map>

#include "text_format.h"

namespace sorvantel {

namespace {

// entry.ratio must be set, since it is dereferenced unchecked; judge_entry returns earlier when
// there is none. The interval and the p value are optional and simply left out.
std::string ratio_figures(const ComparedEntry &entry) {
  std::string text = "ratio " + format_number(*entry.ratio);
  if (entry.ratio_interval) text += " " + interval_text(entry);
  if (entry.rank_test) text += ", p " + format_fixed(entry.rank_test->p_value, 4);
  return text;
}

// "3 of 8 runs failed: exit status 1" from a result's failures.
std::string failures_text(const ProgramResult &result) {
  // Times and failures are held in separate lists, so the total is their sum: 5 times and 3
  // failures make 8 runs.
  std::size_t runs = result.seconds.size() + result.failures.size();
  std::string text = result.failed() ? "every run failed" : std::to_string(result.failures.size()) + " of " +
                                                                std::to_string(runs) + " runs failed";
  // The first failure's reason stands for them all, even where later runs failed differently.
  if (!result.failures.empty()) text += " (" + result.failures.front().reason + ")";
  return text;
}

std::string entry_count(std::size_t count) { return std::to_string(count) + (count == 1 ? " program" : " programs"); }

void print_judgements(const std::vector<const EntryJudgement *> &judgements, std::ostream &out) {
  for (const EntryJudgement *judgement : judgements)
    out << "  " << terminal_safe(judgement->key.program) << " " << terminal_safe(judgement->key.variant) << " team "
        << judgement->key.threads << ": " << terminal_safe(judgement->reason) << "\n";
}

}  // namespace

// The order of the checks matters: failures come first, because a ratio needs times on both sides,
// and the figures are built only once a ratio is known to exist. With a limit of 1.10, a
// significant ratio of 1.25 is slower, 1.04 with an interval up to 1.08 is within, and 1.04 with
// an interval up to 1.20 stays undecided.
EntryJudgement judge_entry(const ComparedEntry &entry, double limit) {
  EntryJudgement judgement{entry.key, EntryVerdict::undecided, ""};
  const ProgramResult &baseline = *entry.baseline, &candidate = *entry.candidate;
  auto verdict = [&judgement](EntryVerdict verdict, std::string reason) {
    judgement.verdict = verdict;
    judgement.reason = std::move(reason);
    return judgement;
  };
  // A candidate that fails where the baseline did not is a regression
  // whatever its times; one whose baseline has no time cannot be judged.
  if (!candidate.failures.empty() && baseline.failures.empty())
    return verdict(EntryVerdict::failing, "fails in this run (B): " + failures_text(candidate));
  // If both runs have some failures but neither failed as a whole, this check and the next let the
  // entry through and its remaining times are compared.
  if (baseline.failed())
    return verdict(EntryVerdict::not_comparable,
                   candidate.failed() ? "failed in both runs" : "no time in the baseline (A): " + failures_text(baseline));
  if (candidate.failed())
    return verdict(EntryVerdict::failing, "fails in this run (B): " + failures_text(candidate));
  if (!entry.ratio) return verdict(EntryVerdict::not_comparable, "a median is zero: no ratio");

  const std::string figures = describe_ratio(*entry.ratio) + " (" + ratio_figures(entry) + ")";
  // Both conditions are needed: a significant 1.05 is not beyond a limit of 1.10, and a ratio of
  // 1.30 without significance falls through to the interval checks. A ratio equal to the limit is
  // not slower.
  if (*entry.ratio > limit && entry.significant) return verdict(EntryVerdict::slower, figures);
  // The upper end of the interval decides here, not the ratio itself, so a low ratio with a wide
  // interval does not pass.
  if (entry.ratio_interval && entry.ratio_interval->high <= limit) return verdict(EntryVerdict::within, figures);
  if (!entry.ratio_interval)
    return verdict(EntryVerdict::undecided,
                   figures + ": too few repetitions for a 95% interval of the ratio (" +
                       std::to_string(baseline.seconds.size()) + " times in A, " +
                       std::to_string(candidate.seconds.size()) + " in B; at least 4 in each are needed)");
  return verdict(EntryVerdict::undecided, figures + ": the interval reaches beyond " + format_number(limit));
}

// `expected` is asked only about keys found in the baseline alone. It must hold a callable
// whenever there are such keys, because calling an empty std::function throws.
GateResult judge_gate(const Comparison &comparison, double max_slowdown_percent,
                      const std::function<bool(const ResultKey &)> &expected) {
  GateResult gate;
  gate.max_slowdown_percent = max_slowdown_percent;
  // The percentage becomes a factor on the ratio: 10 gives 1.10, and 0 gives 1.0.
  const double limit = 1.0 + max_slowdown_percent / 100.0;
  // The judgements in the baseline's order: the compared entries and the
  // missing ones interleaved as the baseline lists them.
  std::map<ResultKey, EntryJudgement> by_key;
  for (const ComparedEntry &entry : comparison.entries) by_key.emplace(entry.key, judge_entry(entry, limit));
  for (const ResultKey &key : comparison.only_in_baseline) {
    if (expected(key))
      by_key.emplace(key, EntryJudgement{key, EntryVerdict::missing, "in the baseline (A), not in this run (B)"});
    else
      gate.not_in_selection.push_back(key);
  }
  for (const ComparedEntry &entry : comparison.entries) gate.judgements.push_back(by_key.at(entry.key));
  for (const ResultKey &key : comparison.only_in_baseline)
    if (by_key.count(key)) gate.judgements.push_back(by_key.at(key));
  // These are carried along for the report only and have no influence on the outcome.
  gate.not_in_baseline = comparison.only_in_candidate;

  // An empty list of judgements starts out as open, so a run with nothing to judge ends as
  // inconclusive instead of passing.
  bool any_failed = false, any_open = gate.judgements.empty();
  for (const EntryJudgement &judgement : gate.judgements) {
    any_failed = any_failed || judgement.verdict == EntryVerdict::slower ||
                 judgement.verdict == EntryVerdict::failing || judgement.verdict == EntryVerdict::missing;
    any_open = any_open || judgement.verdict == EntryVerdict::undecided ||
               judgement.verdict == EntryVerdict::not_comparable;
  }
  // A failure outranks an open entry: one slower and three undecided programs make the gate fail.
  // Passing requires every judgement to be within.
  gate.outcome = any_failed ? GateOutcome::failed : any_open ? GateOutcome::inconclusive : GateOutcome::passed;
  return gate;
}

int print_gate(const GateResult &gate, std::ostream &out) {
  const std::string threshold = format_setting(gate.max_slowdown_percent) + "%";
  // The groups point into gate.judgements, which stays unchanged during the call. Entries that are
  // within go into no group.
  std::vector<const EntryJudgement *> slower, lost, open;
  for (const EntryJudgement &judgement : gate.judgements) {
    if (judgement.verdict == EntryVerdict::slower) slower.push_back(&judgement);
    if (judgement.verdict == EntryVerdict::failing || judgement.verdict == EntryVerdict::missing)
      lost.push_back(&judgement);
    if (judgement.verdict == EntryVerdict::undecided || judgement.verdict == EntryVerdict::not_comparable)
      open.push_back(&judgement);
  }
  if (!gate.not_in_baseline.empty())
    out << "gate: " << entry_count(gate.not_in_baseline.size())
        << " of this run not in the baseline: nothing to judge " << (gate.not_in_baseline.size() == 1 ? "it" : "them")
        << " by (listed above as only in B)\n";
  if (!gate.not_in_selection.empty())
    out << "gate: " << entry_count(gate.not_in_selection.size())
        << " of the baseline not asked for in this run: not judged (listed above as only in A)\n";
  if (!slower.empty()) {
    out << "gate: failed: " << slower.size() << (slower.size() == 1 ? " program is" : " programs are")
        << " slower than in the baseline by more than " << threshold << " with p < "
        << format_setting(significance_level) << ":\n";
    print_judgements(slower, out);
  }
  if (!lost.empty()) {
    out << "gate: failed: " << lost.size() << (lost.size() == 1 ? " program" : " programs")
        << " of the baseline " << (lost.size() == 1 ? "is" : "are") << " missing or failing in this run:\n";
    print_judgements(lost, out);
  }
  if (gate.judgements.empty())
    out << "gate: inconclusive: no program of the baseline was timed in this run: nothing to judge\n";
  if (!open.empty()) {
    // In a failed gate the open entries are an addition to the failure already printed; otherwise
    // they are themselves the reason for the outcome.
    out << (gate.outcome == GateOutcome::failed ? "gate: also undecided: " : "gate: inconclusive: ")
        << "the data cannot tell whether " << entry_count(open.size()) << (open.size() == 1 ? " is" : " are")
        << " slower than in the baseline by more than " << threshold << ":\n";
    print_judgements(open, out);
    if (gate.outcome == GateOutcome::inconclusive)
      out << "  more repetitions (a larger --max-time, or --repetitions N) or a quieter machine may decide it\n";
  }
  switch (gate.outcome) {
    case GateOutcome::passed:
      // The limit is computed again with judge_gate's formula, because the result stores only the
      // percentage.
      out << "gate: passed: no program is slower than in the baseline by more than " << threshold
          << ": the upper end of the 95% interval of the ratio is at most "
          << format_number(1.0 + gate.max_slowdown_percent / 100.0) << " for "
          << (gate.judgements.size() == 1 ? "the only one" : "every one of the " + entry_count(gate.judgements.size()))
          << "\n";
      return 0;
    case GateOutcome::failed:
      return gate_regression_status;
    case GateOutcome::inconclusive:
      return gate_inconclusive_status;
  }
  // Reached only if the outcome holds a value outside the enumeration; such a value is not
  // reported as a pass.
  return gate_inconclusive_status;
}

}  // namespace sorvantel
