/*
 * Launches the planned programs in rounds, checks each launch's time line and stores times or
 * failures in the plan's own entries. measure builds one Schedule and lets run_rounds pick the
 * entries not yet done, order them by seed and round, and hand them to launch. Each launch updates
 * the counters, times and convergence flag that done reads before the next round, so these must be
 * current when launch returns true. The observer hears of launches, failures and finished rounds
 * along the way.
 */
#include "measurement.h"

#include <chrono>
#include <numeric>
#include <random>

namespace sorvantel {

namespace {

// Why one launch gave no time, or "" when it gave a good one.
std::string launch_problem(const ProcessResult &result, const TimeLine &time_line) {
  // The process's ending comes first, so a crash or timeout is reported as such and not as a
  // malformed time line. Text on standard error spoils even a launch that exited well and printed
  // a valid time.
  if (!result.succeeded()) return result.describe_ending();
  if (!time_line.valid)
    return "standard output is not a time line (" + time_line.error + "): \"" + shortened_output(result.stdout_text) +
           "\"";
  if (time_line.clock_failures > 0) return "the clock failed (gettimeofday returned an error): the time is not used";
  if (!result.stderr_text.empty()) return "wrote to standard error during a timing run";
  return "";
}

// Holds the plan by reference and writes into its entries, so the plan must outlive it and its
// entries must not be moved meanwhile.
class Schedule {
 public:
  explicit Schedule(MeasurementPlan &plan) : plan_(plan), start_(std::chrono::steady_clock::now()) {}

  // Clamped because launches is still below warmup while warming up: with 2 warm-ups, 1 launch
  // gives 0 and 5 launches give 3.
  int timed_launches(const PlannedEntry &entry) const { return std::max(0, entry.launches - entry.warmup); }

  // Whether the entry needs no further launch.
  bool done(const PlannedEntry &entry) const {
    int timed = timed_launches(entry);
    // A fixed count ignores precision and the time limit; failed launches count towards it, so a
    // failing program still comes to an end.
    if (entry.repetitions) return timed >= *entry.repetitions;
    if (timed < minimum_adaptive_repetitions) return false;
    if (entry.result.converged.value_or(false)) return true;
    // Mostly failing: more rounds would not give an interval.
    if (entry.result.failures.size() > entry.result.seconds.size()) return true;
    // Stops when one more average launch would pass the limit: with 60 s allowed, 10 launches in
    // 55 s average 5.5 s, and 60.5 is too much. Warm-ups count in both sums. The division is sound
    // as long as the minimum checked above is at least 1.
    double mean_launch = entry.launch_seconds / entry.launches;
    return entry.launch_seconds + mean_launch > plan_.max_time_seconds;
  }

  size_t planned_launches(const PlannedEntry &entry) const {
    // An adaptive entry's end is not known ahead, so one more launch than so far is planned until
    // it is done. The total, and the remaining time built on it, can therefore grow during a run.
    int timed = entry.repetitions
                    ? *entry.repetitions
                    : std::max(minimum_adaptive_repetitions, timed_launches(entry) + (done(entry) ? 0 : 1));
    return (size_t)(entry.warmup + timed);
  }

  MeasurementProgress progress(const PlannedEntry *entry, int round) const {
    MeasurementProgress progress;
    progress.entry = entry;
    progress.round = round;
    double all_seconds = 0.0;
    size_t all_launches = 0;
    for (const PlannedEntry &each : plan_.entries) {
      all_seconds += each.launch_seconds;
      all_launches += (size_t)each.launches;
      progress.planned_launches += planned_launches(each);
    }
    progress.launch = all_launches + (entry ? 1 : 0);
    progress.elapsed_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    if (all_launches > 0) {
      double remaining = 0.0;
      for (const PlannedEntry &each : plan_.entries) {
        // An entry not launched yet borrows the mean of all launches so far.
        double mean = each.launches > 0 ? each.launch_seconds / each.launches : all_seconds / (double)all_launches;
        remaining += (double)(planned_launches(each) - (size_t)each.launches) * mean;
      }
      progress.remaining_seconds = remaining;
    }
    return progress;
  }

  // One launch of the entry; false when the run was told to stop.
  bool launch(PlannedEntry &entry, int round, MeasurementObserver &observer) {
    bool warming_up = entry.launches < entry.warmup;
    int repetition = warming_up ? 0 : timed_launches(entry) + 1;
    MeasurementProgress now = progress(&entry, round);
    now.repetition = repetition;
    observer.launching(now);
    ProcessResult result = run_process(entry.request);
    // Leaves before the counters change, so an interrupted launch is neither a time nor a failure.
    if (result.interrupted || stop_requested()) return false;
    if (result.left_behind > 0) observer.left_running(entry, repetition, result);
    entry.launches++;
    entry.launch_seconds += result.elapsed_seconds;
    TimeLine time_line = parse_time_line(result.stdout_text, entry.request.timeout_seconds);
    std::string problem = launch_problem(result, time_line);
    if (!problem.empty()) {
      RepetitionFailure failure{repetition, result.exit_status, result.signal, result.timed_out, result.stderr_text,
                                problem};
      // The observer must see the failure before the next line moves it away. Failed warm-ups are
      // recorded too, as repetition 0.
      observer.failed(entry, failure);
      entry.result.failures.push_back(std::move(failure));
    } else if (!warming_up) {
      std::vector<double> seconds = entry.result.seconds;
      seconds.push_back(time_line.seconds);
      set_times(entry.result, std::move(seconds));
    }
    if (!entry.repetitions) {
      std::optional<double> width = entry.result.interval_width();
      // Tested after set_times so that the newest time is in; without an interval the entry counts
      // as not converged.
      entry.result.converged = width && *width <= plan_.precision;
    }
    return true;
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
  std::chrono::steady_clock::time_point start_;
};

}  // namespace

std::string shortened_output(const std::string &text) {
  constexpr size_t shown_characters = 400;
  std::string shown = text.substr(0, shown_characters);
  while (!shown.empty() && (shown.back() == '\n' || shown.back() == ' ')) shown.pop_back();
  return text.size() > shown_characters ? shown + " ..." : shown;
}

std::vector<size_t> round_order(size_t count, std::uint64_t seed, int round) {
  // seed_seq keeps 32 bits of each value, hence the seed in two halves. With the round mixed in,
  // each round has its own order, and the same seed repeats it.
  std::seed_seq sequence{(std::uint32_t)seed, (std::uint32_t)(seed >> 32), (std::uint32_t)round};
  std::mt19937_64 generator(sequence);
  std::vector<size_t> order(count);
  for (size_t i = 0; i < count; i++) order[i] = i;
  // Fisher-Yates with its own bounded draw (rejection of the uneven top),
  // since std::shuffle and the distributions differ between libraries.
  for (size_t i = count; i > 1; i--) {
    // The limit is a multiple of bound, so the remainder below favours no position: for bound 10,
    // UINT64_MAX leaves 5, and the draws from the limit up are thrown away.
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
    schedule.run_rounds(all, observer);
    return;
  }
  // Without interleaving, an entry's launches in a row count as one round.
  for (size_t index : all) {
    // False means a stop was requested, which ends the remaining entries as well.
    if (!schedule.run_rounds({index}, observer)) return;
    observer.round_finished(schedule.progress(nullptr, 0));
  }
}

}  // namespace sorvantel
