// Measuring a run: a plan in (every program, variant, team and build to time,
// and how many times), the times out, and an observer told of each launch
// and each round. The run goes in rounds: each round launches every entry
// that still needs a time once, in an order shuffled per round from the
// plan's seed, so that a slow phase of the host falls on every entry alike
// instead of on all repetitions of one. An entry takes a fixed number of
// repetitions, or (adaptive) rounds until the 95% interval of its median is
// no wider than the precision asked for or its time budget is spent.
// Writing the results (files, history, gate) is the caller's.
#ifndef SORVANTEL_RUNNER_MEASUREMENT_H
#define SORVANTEL_RUNNER_MEASUREMENT_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "machine_load.h"
#include "process.h"
#include "results.h"
#include "statistics.h"

namespace sorvantel {

// The fewest repetitions whose median has a 95% interval: an adaptive entry
// takes at least these whatever its budget.
inline constexpr int minimum_adaptive_repetitions = 6;

// One program, variant, team and build to time.
struct PlannedEntry {
  ProgramResult result;            // its key, work and bytes; measure() adds the times and failures
  ProcessRequest request;          // how it is launched
  std::optional<int> repetitions;  // a fixed count; none: adaptive
  int warmup = 1;                  // untimed launches first
  int build = 0;                   // 0: the build run; 1: the other build (--against)
  std::string label;               // "scaleprod optimised team 15", for progress and warnings

  // The regression gate's rounds (MeasurementPlan::gate_limit): what this
  // entry is judged against, the other build's entry of the same key (its
  // index in the plan; build 1 is the baseline) or a stored baseline's result.
  std::optional<size_t> gate_partner;
  const ProgramResult *gate_baseline = nullptr;

  // Filled by measure(), beside the result's times, interval and convergence:
  int launches = 0;             // warm-up runs included
  double launch_seconds = 0.0;  // wall time of all its launches
  // The gate's verdict on the entry can still be changed by more times.
  bool gate_undecided = false;
  // The run was stopped while the entry still needed times.
  bool stopped = false;
};

struct MeasurementPlan {
  std::vector<PlannedEntry> entries;
  // Adaptive entries: the widest interval accepted, relative to the median,
  // and the wall time of launches after which no round is added.
  double precision = 0.05;
  double max_time_seconds = 5.0;
  // Rounds over all entries, shuffled per round; false: each entry's
  // launches in a row, entries in plan order.
  bool interleave = true;
  std::uint64_t seed = 0;
  // With a limit (1 + max-slowdown) the entries judged by the gate take
  // rounds beyond their own count or precision while the gate's verdict on
  // them is undecided, until their time budget (max_time_seconds, of either
  // entry of a pair) is spent: the rounds go on until the data decide.
  std::optional<double> gate_limit;
  // When set, each launch is read before and after to tell how many
  // processors others kept busy meanwhile (the results' other_processors).
  LoadMeter *load_meter = nullptr;
};

// Where a run stands, at a launch or at the end of a round.
struct MeasurementProgress {
  const PlannedEntry *entry = nullptr;  // the entry being launched (none at the end of a round)
  int repetition = 0;                   // from 1; 0 for a warm-up run
  int round = 0;                        // from 1
  size_t launch = 0;                    // from 1; at the end of a round, the launches done
  size_t planned_launches = 0;          // the launches known to come, done included (adaptive entries add more)
  double elapsed_seconds = 0.0;
  // The time the launches still to come may take: an estimate and a bound
  // (see estimate_time_left).
  std::optional<double> remaining_seconds;
  std::optional<double> remaining_bound_seconds;
};

class MeasurementObserver {
 public:
  virtual ~MeasurementObserver() = default;
  virtual void launching(const MeasurementProgress &) {}
  virtual void failed(const PlannedEntry &, const RepetitionFailure &) {}
  // A launch (repetition from 1, 0 for a warm-up) whose program left
  // processes running when it ended: they were killed, its result stands.
  virtual void left_running(const PlannedEntry &, int /*repetition*/, const ProcessResult &) {}
  // After every round: the entries' results are up to date.
  virtual void round_finished(const MeasurementProgress &) {}
};

// Times every entry of the plan (until stop_requested()); each entry's
// result holds its times and failures, with its median, its interval and
// (adaptive entries) whether that reached the precision.
void measure(MeasurementPlan &plan, MeasurementObserver &observer);

// What the launches still to come may take, at each entry's mean launch time
// so far (the mean of every launch for an entry not launched yet). An entry
// with a fixed count takes the launches it lacks. An adaptive entry (or one
// the gate extends) takes the launches it lacks to its minimum and then at
// most the rest of its time budget: that is the bound. The estimate takes no
// more launches than the most an entry that reached its precision needed, as
// long as the entry is below that count; past it, or while no entry has
// reached its precision, the rest of its budget. Nothing before the first
// launch.
struct TimeLeft {
  double estimate = 0.0;
  double bound = 0.0;
};
std::optional<TimeLeft> estimate_time_left(const MeasurementPlan &plan);

// The order of the round: a permutation of 0 .. count - 1 drawn from the
// seed and the round alone (Fisher-Yates over a 64-bit Mersenne Twister
// seeded with both), the same on every platform.
std::vector<size_t> round_order(size_t count, std::uint64_t seed, int round);

}  // namespace sorvantel

#endif
