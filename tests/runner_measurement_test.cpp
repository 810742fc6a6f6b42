// The measuring part of `run`: the order of the rounds, and adaptive
// repetitions on the fake program with fixed and with noisy times.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "measurement.h"

namespace {

const std::string fake_program = std::string(SORVANTEL_FAKE_BIN) + "/optimised/fake_program";

TEST(RoundOrder, APermutationPerRoundReproducibleFromTheSeed) {
  for (size_t count : {1u, 2u, 7u, 30u}) {
    SCOPED_TRACE(count);
    std::vector<size_t> identity(count);
    std::iota(identity.begin(), identity.end(), 0);
    bool rounds_differ = false;
    for (int round = 1; round <= 8; round++) {
      std::vector<size_t> order = sorvantel::round_order(count, 42, round);
      EXPECT_EQ(order, sorvantel::round_order(count, 42, round));
      std::vector<size_t> sorted = order;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(sorted, identity);
      if (order != sorvantel::round_order(count, 42, 1)) rounds_differ = true;
    }
    EXPECT_EQ(rounds_differ, count > 1);
  }
  EXPECT_NE(sorvantel::round_order(30, 1, 1), sorvantel::round_order(30, 2, 1));
}

// Counts what the observer is told.
class Recorder : public sorvantel::MeasurementObserver {
 public:
  void launching(const sorvantel::MeasurementProgress &progress) override {
    launches++;
    EXPECT_EQ(progress.launch, launches);
    EXPECT_LE(progress.launch, progress.planned_launches);
  }
  void failed(const sorvantel::PlannedEntry &, const sorvantel::RepetitionFailure &) override { failures++; }
  void round_finished(const sorvantel::MeasurementProgress &progress) override { last_round = progress; }
  size_t launches = 0, failures = 0;
  sorvantel::MeasurementProgress last_round;
};

sorvantel::PlannedEntry fake_entry(double noise, std::optional<int> repetitions) {
  sorvantel::PlannedEntry entry;
  entry.result.program = "fake";
  entry.request.path = fake_program;
  entry.request.argv = {fake_program};
  entry.request.environment = {{"SORVANTEL_FAKE_BEHAVIOUR", "noisy"}, {"SORVANTEL_FAKE_NOISE", std::to_string(noise)}};
  entry.request.timeout_seconds = 60;
  entry.repetitions = repetitions;
  entry.label = "fake";
  return entry;
}

// Fixed times converge at the fewest repetitions with an interval; times
// spread over +-50% do not reach 5% before a small budget runs out (the
// interval at n times spans roughly the middle 2/sqrt(n) of their range),
// but they do reach a loose precision; a fixed count is kept whatever the
// noise, and says nothing of convergence.
TEST(AdaptiveRepetitions, StopAtThePrecisionOrTheBudget) {
  struct Case {
    const char *name;
    double noise;
    std::optional<int> repetitions;
    double precision, max_time;
    std::optional<bool> converged;
    bool exactly_the_minimum;
  };
  const Case cases[] = {
      {"fixed times", 0.0, std::nullopt, 0.05, 60.0, true, true},
      {"noisy times", 0.5, std::nullopt, 0.05, 0.2, false, false},
      {"noisy times, loose precision", 0.5, std::nullopt, 10.0, 60.0, true, true},
      {"fixed count", 0.5, 4, 0.05, 60.0, std::nullopt, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    sorvantel::MeasurementPlan plan;
    plan.precision = c.precision;
    plan.max_time_seconds = c.max_time;
    plan.seed = 3;
    plan.entries = {fake_entry(c.noise, c.repetitions), fake_entry(0.0, 2)};
    Recorder recorder;
    sorvantel::measure(plan, recorder);
    const sorvantel::PlannedEntry &entry = plan.entries[0];
    EXPECT_EQ(entry.result.converged, c.converged);
    EXPECT_EQ(recorder.failures, 0u);
    size_t times = entry.result.seconds.size();
    EXPECT_EQ(entry.launches, (int)times + 1);  // the warm-up
    if (c.repetitions) {
      EXPECT_EQ(times, (size_t)*c.repetitions);
    }
    if (c.exactly_the_minimum) {
      EXPECT_EQ(times, (size_t)sorvantel::minimum_adaptive_repetitions);
    }
    if (c.converged == false) {
      EXPECT_GE(times, (size_t)sorvantel::minimum_adaptive_repetitions);
      // It stopped because one more launch would overrun the budget.
      EXPECT_GT(entry.launch_seconds * (1.0 + 1.0 / entry.launches), c.max_time);
      ASSERT_TRUE(entry.result.median_low);
      EXPECT_GT(*entry.result.median_high - *entry.result.median_low, c.precision * *entry.result.median);
    }
    // The entry with a fixed count beside it took its two, and was in rounds with it.
    EXPECT_EQ(plan.entries[1].result.seconds.size(), 2u);
    EXPECT_EQ(recorder.launches, (size_t)(entry.launches + plan.entries[1].launches));
    // At the end, "n of N" has reached N.
    EXPECT_EQ(recorder.last_round.launch, recorder.launches);
    EXPECT_EQ(recorder.last_round.planned_launches, recorder.launches);
  }
}

}  // namespace

namespace {

// An entry part-way through a run: its launches so far (warm-up included)
// and their wall time; converged for an adaptive entry that reached its
// precision.
sorvantel::PlannedEntry entry_at(int launches, double launch_seconds, std::optional<int> repetitions, int warmup,
                                 bool converged) {
  sorvantel::PlannedEntry entry;
  entry.repetitions = repetitions;
  entry.warmup = warmup;
  entry.launches = launches;
  entry.launch_seconds = launch_seconds;
  entry.result.seconds.assign((size_t)std::max(0, launches - warmup), launch_seconds / std::max(1, launches));
  if (!repetitions) entry.result.converged = converged;
  return entry;
}

}  // namespace

// The time left: an entry with a fixed count takes the launches it lacks; an
// adaptive one at most the rest of its budget (the bound), and in the
// estimate no more launches than the entry that needed the most to converge,
// while it is below that count (past it: the rest of its budget).
TEST(TimeLeft, FromWhatCanStillHappen) {
  sorvantel::MeasurementPlan plan;
  plan.max_time_seconds = 5;
  EXPECT_FALSE(sorvantel::estimate_time_left(plan));
  plan.entries = {entry_at(0, 0, std::nullopt, 1, false)};
  EXPECT_FALSE(sorvantel::estimate_time_left(plan));  // nothing launched yet

  plan.entries = {
      entry_at(9, 0.9, std::nullopt, 1, true),    // converged after 9 launches: done
      entry_at(4, 0.4, std::nullopt, 1, false),   // 5 more launches to 9 at 0.1 s; budget 4.6 s
      entry_at(12, 1.2, std::nullopt, 1, false),  // past 9: the rest of its budget, 3.8 s
      entry_at(1, 2.0, 3, 0, false),              // a fixed 3 at 2 s: 4 s
  };
  std::optional<sorvantel::TimeLeft> left = sorvantel::estimate_time_left(plan);
  ASSERT_TRUE(left);
  EXPECT_NEAR(left->estimate, 0.5 + 3.8 + 4.0, 1e-9);
  EXPECT_NEAR(left->bound, 4.6 + 3.8 + 4.0, 1e-9);

  // No entry converged yet: every adaptive entry may use its whole budget.
  plan.entries[0] = entry_at(9, 0.9, std::nullopt, 1, false);
  left = sorvantel::estimate_time_left(plan);
  ASSERT_TRUE(left);
  EXPECT_NEAR(left->estimate, 4.1 + 4.6 + 3.8 + 4.0, 1e-9);
  EXPECT_NEAR(left->bound, left->estimate, 1e-9);

  // An entry slower than its budget still takes its minimum of 6 timed runs.
  plan.entries = {entry_at(2, 4.0, std::nullopt, 1, false)};
  left = sorvantel::estimate_time_left(plan);
  ASSERT_TRUE(left);
  EXPECT_NEAR(left->estimate, 5 * 2.0, 1e-9);
  EXPECT_NEAR(left->bound, 5 * 2.0, 1e-9);
}
