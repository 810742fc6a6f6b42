#include "measurement.h"

#include <algorithm>
#include <chrono>
#include <numeric>
#include <random>

#include "gate.h"

namespace sorvantel {

namespace {

// Why one launch gave no time, or "" when it gave a good one.
std::string launch_problem(const ProcessResult &result, const TimeLine &time_line) {
  if (!result.succeeded()) return result.describe_ending();
  if (!time_line.valid)
    return "standard output is not a time line (" + time_line.error + "): \"" + shortened_output(result.stdout_text) +
           "\"";
  if (time_line.clock_failures > 0) return "the clock failed (gettimeofday returned an error): the time is not used";
  if (!result.stderr_text.empty()) return "wrote to standard error during a timing run";
  return "";
}

// When an entry needs no further launch: its own rule (a fixed count, or the
// precision or time budget of an adaptive entry), and with the gate's rounds
// also a decided verdict or a spent budget.
class EntryRules {
 public:
  explicit EntryRules(const MeasurementPlan &plan) : plan_(plan) {}

  static int timed_launches(const PlannedEntry &entry) { return std::max(0, entry.launches - entry.warmup); }

  bool gated(const PlannedEntry &entry) const {
    return plan_.gate_limit && (entry.gate_partner || entry.gate_baseline);
  }

  // No further launch can help: its budget is spent, or it mostly fails.
  bool exhausted(const PlannedEntry &entry) const {
    if (entry.launches == 0) return false;
    if (entry.result.failures.size() > entry.result.seconds.size()) return true;
    double mean_launch = entry.launch_seconds / entry.launches;
    return entry.launch_seconds + mean_launch > plan_.max_time_seconds;
  }

  bool own_rule_done(const PlannedEntry &entry) const {
    int timed = timed_launches(entry);
    if (entry.repetitions) return timed >= *entry.repetitions;
    if (timed < minimum_adaptive_repetitions) return false;
    if (entry.result.converged.value_or(false)) return true;
    return exhausted(entry);
  }

  bool done(const PlannedEntry &entry) const {
    if (!own_rule_done(entry)) return false;
    if (!gated(entry) || !entry.gate_undecided || exhausted(entry)) return true;
    return entry.gate_partner && exhausted(plan_.entries[*entry.gate_partner]);
  }

  // Whether the entry may take launches beyond a known count.
  bool open_ended(const PlannedEntry &entry) const { return !entry.repetitions || gated(entry); }

  size_t planned_launches(const PlannedEntry &entry) const {
    int minimum = entry.repetitions ? *entry.repetitions : minimum_adaptive_repetitions;
    int timed = std::max(minimum, timed_launches(entry) + (done(entry) ? 0 : 1));
    if (entry.repetitions && !gated(entry)) timed = *entry.repetitions;
    return (size_t)(entry.warmup + timed);
  }

 private:
  const MeasurementPlan &plan_;
};

class Schedule {
 public:
  explicit Schedule(MeasurementPlan &plan)
      : plan_(plan), rules_(plan), start_(std::chrono::steady_clock::now()) {}

  bool done(const PlannedEntry &entry) const { return rules_.done(entry); }

  MeasurementProgress progress(const PlannedEntry *entry, int round) const {
    MeasurementProgress progress;
    progress.entry = entry;
    progress.round = round;
    size_t all_launches = 0;
    for (const PlannedEntry &each : plan_.entries) {
      all_launches += (size_t)each.launches;
      progress.planned_launches += rules_.planned_launches(each);
    }
    progress.launch = all_launches + (entry ? 1 : 0);
    progress.elapsed_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    if (std::optional<TimeLeft> left = estimate_time_left(plan_)) {
      progress.remaining_seconds = left->estimate;
      progress.remaining_bound_seconds = left->bound;
    }
    return progress;
  }

  // After a launch of a gated entry: whether more times can still change the
  // gate's verdict on it (and on its partner, which shares the verdict).
  void update_verdict(PlannedEntry &entry) {
    if (!rules_.gated(entry)) return;
    PlannedEntry *partner = entry.gate_partner ? &plan_.entries[*entry.gate_partner] : nullptr;
    const ProgramResult &baseline = partner ? (entry.build == 1 ? entry : *partner).result : *entry.gate_baseline;
    const ProgramResult &candidate = partner && entry.build == 1 ? partner->result : entry.result;
    auto unmeasured = [](const ProgramResult &result) { return result.seconds.empty() && result.failures.empty(); };
    bool undecided = unmeasured(baseline) || unmeasured(candidate) ||
                     judge_entry(compare_entry(baseline, candidate), *plan_.gate_limit).verdict ==
                         EntryVerdict::undecided;
    entry.gate_undecided = undecided;
    if (partner) partner->gate_undecided = undecided;
  }

  // One launch of the entry; false when the run was told to stop.
  bool launch(PlannedEntry &entry, int round, MeasurementObserver &observer) {
    bool warming_up = entry.launches < entry.warmup;
    int repetition = warming_up ? 0 : EntryRules::timed_launches(entry) + 1;
    MeasurementProgress now = progress(&entry, round);
    now.repetition = repetition;
    observer.launching(now);
    std::optional<LoadMeter::Reading> before;
    if (plan_.load_meter) before = plan_.load_meter->read();
    ProcessResult result = run_process(entry.request);
    std::optional<double> others;
    if (plan_.load_meter) others = plan_.load_meter->other_processors(before, result.cpu_seconds, result.elapsed_seconds);
    if (result.interrupted || stop_requested()) return false;
    if (result.left_behind > 0) observer.left_running(entry, repetition, result);
    entry.launches++;
    entry.launch_seconds += result.elapsed_seconds;
    TimeLine time_line = parse_time_line(result.stdout_text, entry.request.timeout_seconds);
    std::string problem = launch_problem(result, time_line);
    if (!problem.empty()) {
      RepetitionFailure failure{repetition, result.exit_status, result.signal, result.timed_out, result.stderr_text,
                                problem, others};
      observer.failed(entry, failure);
      entry.result.failures.push_back(std::move(failure));
    } else if (!warming_up) {
      std::vector<double> seconds = entry.result.seconds;
      seconds.push_back(time_line.seconds);
      set_times(entry.result, std::move(seconds));
      if (plan_.load_meter) entry.result.other_processors.push_back(others);
    }
    if (!entry.repetitions) {
      std::optional<double> width = entry.result.interval_width();
      entry.result.converged = width && *width <= plan_.precision;
    }
    update_verdict(entry);
    return true;
  }

  // After a stop: the entries that still needed times were stopped by it,
  // not by their budget, so none is said not to have converged.
  void mark_stopped() {
    for (PlannedEntry &entry : plan_.entries)
      if (!done(entry)) {
        entry.stopped = true;
        if (entry.result.converged == false) entry.result.converged.reset();
      }
  }

  // Rounds over the group until each of its entries is done.
  bool run_rounds(const std::vector<size_t> &group, MeasurementObserver &observer) {
    for (int round = 1;; round++) {
      std::vector<size_t> active;
      for (size_t index : group)
        if (!done(plan_.entries[index])) active.push_back(index);
      if (active.empty()) return true;
      for (size_t position : round_order(active.size(), plan_.seed, round))
        if (!launch(plan_.entries[active[position]], round, observer)) return false;
      if (plan_.interleave) observer.round_finished(progress(nullptr, round));
    }
  }

 private:
  MeasurementPlan &plan_;
  EntryRules rules_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace

std::vector<size_t> round_order(size_t count, std::uint64_t seed, int round) {
  std::seed_seq sequence{(std::uint32_t)seed, (std::uint32_t)(seed >> 32), (std::uint32_t)round};
  std::mt19937_64 generator(sequence);
  std::vector<size_t> order(count);
  for (size_t i = 0; i < count; i++) order[i] = i;
  // Fisher-Yates with its own bounded draw (rejection of the uneven top),
  // since std::shuffle and the distributions differ between libraries.
  for (size_t i = count; i > 1; i--) {
    const std::uint64_t bound = i, limit = UINT64_MAX - UINT64_MAX % bound;
    std::uint64_t draw;
    do draw = generator();
    while (draw >= limit);
    std::swap(order[i - 1], order[draw % bound]);
  }
  return order;
}

void measure(MeasurementPlan &plan, MeasurementObserver &observer) {
  Schedule schedule(plan);
  std::vector<size_t> all(plan.entries.size());
  std::iota(all.begin(), all.end(), size_t(0));
  if (plan.interleave) {
    if (!schedule.run_rounds(all, observer)) schedule.mark_stopped();
    return;
  }
  // Without interleaving, an entry's launches in a row count as one round.
  for (size_t index : all) {
    if (!schedule.run_rounds({index}, observer)) {
      schedule.mark_stopped();
      return;
    }
    observer.round_finished(schedule.progress(nullptr, 0));
  }
}

std::optional<TimeLeft> estimate_time_left(const MeasurementPlan &plan) {
  EntryRules rules(plan);
  double all_seconds = 0.0;
  size_t all_launches = 0;
  int most_to_converge = 0;  // launches of the entry that needed the most to reach its precision
  for (const PlannedEntry &entry : plan.entries) {
    all_seconds += entry.launch_seconds;
    all_launches += (size_t)entry.launches;
    if (!entry.repetitions && entry.result.converged.value_or(false) && rules.done(entry))
      most_to_converge = std::max(most_to_converge, entry.launches);
  }
  if (all_launches == 0) return std::nullopt;
  TimeLeft left;
  for (const PlannedEntry &entry : plan.entries) {
    if (rules.done(entry)) continue;
    double mean = entry.launches > 0 ? entry.launch_seconds / entry.launches : all_seconds / (double)all_launches;
    int minimum = entry.warmup + (entry.repetitions ? *entry.repetitions : minimum_adaptive_repetitions);
    double required = std::max(0, minimum - entry.launches) * mean;
    if (!rules.open_ended(entry)) {
      left.estimate += required;
      left.bound += required;
      continue;
    }
    double budget = std::max(required, plan.max_time_seconds - entry.launch_seconds);
    left.bound += budget;
    if (most_to_converge > entry.launches)
      left.estimate += std::min(budget, std::max(required, (most_to_converge - entry.launches) * mean));
    else
      left.estimate += budget;
  }
  return left;
}

}  // namespace sorvantel
