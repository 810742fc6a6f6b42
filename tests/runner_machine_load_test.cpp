// How busy the machine was during a launch: the /proc/stat parser on fixed
// texts, the meter over a source of fixed readings, the busy share's rule,
// and the measurement recording one value per repetition.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "machine_load.h"
#include "measurement.h"

namespace {

// Two processors and the total line; cpu1 has the guest fields of newer
// kernels (guest time is part of user already, so not added again).
//            user nice system idle iowait irq softirq steal guest guest_nice
const std::string two_processors =
    "cpu  300 20 110 9000 70 6 4 30 0 0\n"
    "cpu0 100 10 50 4000 30 2 2 10\n"
    "cpu1 200 10 60 5000 40 4 2 20 500 7\n"
    "intr 123456 0 0\n"
    "ctxt 987654\n"
    "btime 1767571200\n"
    "processes 4242\n";

TEST(ProcessorTicks, BusyIsUserNiceSystemIrqSoftirqAndSteal) {
  auto ticks = sorvantel::parse_processor_ticks(two_processors);
  ASSERT_TRUE(ticks);
  ASSERT_EQ(ticks->busy.size(), 2u);  // not the total line
  EXPECT_EQ(ticks->busy.at(0), 100u + 10 + 50 + 2 + 2 + 10);
  EXPECT_EQ(ticks->busy.at(1), 200u + 10 + 60 + 4 + 2 + 20);
}

TEST(ProcessorTicks, MalformedLinesAreSkippedAndATextWithoutProcessorsGivesNone) {
  struct Case {
    const char *name;
    std::string text;
    std::vector<int> processors;  // parsed, in order; empty: none at all
  };
  const std::vector<Case> cases = {
      {"empty", "", {}},
      {"total line only", "cpu  1 2 3 4 5 6 7 8\n", {}},
      {"too few fields (before steal)", "cpu0 1 2 3 4 5 6 7\n", {}},
      {"not a number", "cpu0 1 2 three 4 5 6 7 8\n", {}},
      {"not a processor", "cpux 1 2 3 4 5 6 7 8\ncpufreq 1 2 3 4 5 6 7 8\n", {}},
      {"one good among bad", "cpu0 1 2\ncpu7 1 2 3 4 5 6 7 8\n", {7}},
      {"no newline at the end", "cpu3 1 2 3 4 5 6 7 8", {3}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto ticks = sorvantel::parse_processor_ticks(c.text);
    if (c.processors.empty()) {
      EXPECT_FALSE(ticks);
      continue;
    }
    ASSERT_TRUE(ticks);
    std::vector<int> found;
    for (const auto &entry : ticks->busy) found.push_back(entry.first);
    EXPECT_EQ(found, c.processors);
  }
}

TEST(ProcessorTicks, BusySecondsOverTheChosenProcessors) {
  sorvantel::ProcessorTicks before{{{0, 100}, {1, 200}, {2, 300}}};
  sorvantel::ProcessorTicks after{{{0, 150}, {1, 200}, {2, 400}, {3, 999}}};
  EXPECT_DOUBLE_EQ(sorvantel::busy_seconds_between(before, after, {0, 2}, 100), 1.5);
  // All of them: processor 3 is in one reading only (brought online) and counts nothing.
  EXPECT_DOUBLE_EQ(sorvantel::busy_seconds_between(before, after, {}, 100), 1.5);
  EXPECT_DOUBLE_EQ(sorvantel::busy_seconds_between(before, after, {1}, 100), 0.0);
  // A counter that went back (a processor taken offline and back) counts nothing.
  EXPECT_DOUBLE_EQ(sorvantel::busy_seconds_between(after, before, {0, 1, 2}, 100), 0.0);
}

// Readings given in turn, each a /proc/stat text (or none) and the runner's
// processor time.
class FixedReadings : public sorvantel::LoadSource {
 public:
  struct Reading {
    std::optional<std::string> text;
    double runner_seconds;
  };
  explicit FixedReadings(std::deque<Reading> readings) : readings_(std::move(readings)) {}
  std::optional<std::string> processor_statistics() override {
    current_ = readings_.empty() ? Reading{std::nullopt, 0} : readings_.front();
    if (!readings_.empty()) readings_.pop_front();
    return current_.text;
  }
  double runner_cpu_seconds() override { return current_.runner_seconds; }

 private:
  std::deque<Reading> readings_;
  Reading current_;
};

std::string processor_lines(const std::vector<unsigned long> &user_ticks) {
  std::string text = "cpu  0 0 0 0 0 0 0 0\n";
  for (size_t processor = 0; processor < user_ticks.size(); processor++)
    text += "cpu" + std::to_string(processor) + " " + std::to_string(user_ticks[processor]) + " 0 0 500 0 0 0 0\n";
  return text;
}

// Over processors 0 and 1 of three at 100 ticks a second: from 0 to 250 busy
// ticks in all (2.5 s), the program 1.2 s, the runner 0.3 s, over 0.5 s of
// wall time: 2 processors' worth taken by others; processor 2 is not ours.
TEST(LoadMeter, OthersAreTheBusyTimeLessTheProgramsAndTheRunnersOverTheWallTime) {
  sorvantel::LoadMeter meter(std::make_unique<FixedReadings>(std::deque<FixedReadings::Reading>{
                                 {processor_lines({1000, 2000, 0}), 4.0},
                                 {processor_lines({1100, 2150, 900}), 4.3},
                                 {processor_lines({1100, 2150, 900}), 4.3},
                                 {processor_lines({1101, 2150, 900}), 4.3},
                                 {std::nullopt, 0},
                             }),
                             {0, 1}, 100);
  EXPECT_EQ(meter.processor_count(), 2);
  auto before = meter.read();
  ASSERT_TRUE(before);
  auto others = meter.other_processors(before, 1.2, 0.5);
  ASSERT_TRUE(others);
  EXPECT_NEAR(*others, 2.0, 1e-12);
  // A quiet launch that one tick missed: a little below 0, kept so (the mean
  // over repetitions cancels the ticks' rounding).
  before = meter.read();
  others = meter.other_processors(before, 0.02, 0.01);
  ASSERT_TRUE(others);
  EXPECT_NEAR(*others, -1.0, 1e-12);
  // Unreadable statistics, or no reading before: nothing.
  EXPECT_FALSE(meter.other_processors(sorvantel::LoadMeter::Reading{}, 0, 0));
  EXPECT_FALSE(meter.read());
  EXPECT_FALSE(meter.other_processors(std::nullopt, 0.1, 1.0));
}

TEST(LoadMeter, WithoutChosenProcessorsAllOfTheFirstReadingCount) {
  sorvantel::LoadMeter meter(std::make_unique<FixedReadings>(std::deque<FixedReadings::Reading>{
                                 {processor_lines({0, 0, 0}), 0}, {processor_lines({100, 100, 100}), 0}}),
                             {}, 100);
  auto before = meter.read();
  EXPECT_EQ(meter.processor_count(), 3);
  auto others = meter.other_processors(before, 0.0, 1.0);
  ASSERT_TRUE(others);
  EXPECT_DOUBLE_EQ(*others, 3.0);
}

// Others take the processors the team leaves idle first.
TEST(BusyShare, TheTeamsShareOfWhatOthersTook) {
  struct Case {
    double others;
    int team, processors;
    double share;
  };
  const std::vector<Case> cases = {
      {3.0, 15, 15, 0.2},    // the full team loses 3 of its 15
      {3.0, 1, 15, 0.0},     // one thread: 14 idle processors take them
      {14.5, 1, 15, 0.5},    // half of its processor
      {20.0, 4, 15, 1.0},    // more than the machine: all of the team's
      {-0.4, 15, 15, 0.0},   // a quiet machine's rounding below 0
      {1.0, 30, 15, 1.0 / 15},  // a team larger than the machine uses all of it
      {2.0, 4, 0, 0.0},      // no processors known
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.others) + " others, team " + std::to_string(c.team));
    EXPECT_NEAR(sorvantel::busy_share(c.others, c.team, c.processors), c.share, 1e-12);
  }
  // An entry's share is that of the mean of its repetitions, unread ones left out.
  auto share = sorvantel::entry_busy_share({1.0, std::nullopt, 5.0, -0.5, 0.5}, 15, 15);
  ASSERT_TRUE(share);
  EXPECT_NEAR(*share, 1.5 / 15, 1e-12);
  EXPECT_FALSE(sorvantel::entry_busy_share({std::nullopt}, 15, 15));
  EXPECT_FALSE(sorvantel::entry_busy_share({}, 15, 15));
}

const std::string fake_program = std::string(SORVANTEL_FAKE_BIN) + "/optimised/fake_program";

// Every timed repetition has its value beside its time, every failed launch
// its own; without a meter nothing is recorded.
TEST(LoadMeter, MeasurementRecordsOneValuePerRepetition) {
  std::deque<FixedReadings::Reading> readings;
  for (unsigned long launch = 0; launch < 20; launch++) readings.push_back({processor_lines({launch * 1000}), 0});
  sorvantel::LoadMeter meter(std::make_unique<FixedReadings>(readings), {0}, 100);
  for (bool metered : {true, false}) {
    SCOPED_TRACE(metered ? "metered" : "not metered");
    sorvantel::MeasurementPlan plan;
    plan.load_meter = metered ? &meter : nullptr;
    for (const char *behaviour : {"time", "fail"}) {
      sorvantel::PlannedEntry entry;
      entry.result.program = behaviour;
      entry.request.path = fake_program;
      entry.request.argv = {fake_program};
      entry.request.environment = {{"SORVANTEL_FAKE_BEHAVIOUR", behaviour}};
      entry.request.timeout_seconds = 60;
      entry.repetitions = 3;
      entry.warmup = 1;
      entry.label = behaviour;
      plan.entries.push_back(entry);
    }
    sorvantel::MeasurementObserver observer;
    sorvantel::measure(plan, observer);
    const sorvantel::ProgramResult &timed = plan.entries[0].result, &failing = plan.entries[1].result;
    ASSERT_EQ(timed.seconds.size(), 3u);
    ASSERT_EQ(failing.failures.size(), 4u);  // the warm-up too
    if (!metered) {
      EXPECT_TRUE(timed.other_processors.empty());
      for (const auto &failure : failing.failures) EXPECT_FALSE(failure.other_processors);
      continue;
    }
    // 1000 busy ticks between the readings around each launch: 10 s, far
    // more than the launch's own time.
    ASSERT_EQ(timed.other_processors.size(), 3u);
    for (const auto &others : timed.other_processors) {
      ASSERT_TRUE(others);
      EXPECT_GT(*others, 0.0);
    }
    for (const auto &failure : failing.failures) EXPECT_TRUE(failure.other_processors);
  }
}

}  // namespace

namespace {

// The lines under the table: how many ran busy, the busiest, and for how
// many of the imprecise entries the machine is the likely noise.
TEST(BusySummary, CountsTheBusyEntriesAndTheImpreciseOnesAmongThem) {
  auto entry = [](const char *program, std::optional<double> share, double interval_width) {
    sorvantel::ProgramResult result;
    result.program = program;
    result.variant = "optimised";
    result.threads = 15;
    result.median = 1.0;
    result.median_low = 1.0 - interval_width / 2;
    result.median_high = 1.0 + interval_width / 2;
    result.busy_share = share;
    return result;
  };
  std::vector<sorvantel::ProgramResult> results = {entry("quiet", 0.01, 0.02), entry("busy", 0.30, 0.20),
                                                   entry("busier", 0.45, 0.01), entry("noisy", 0.0, 0.15),
                                                   entry("unmeasured", std::nullopt, 0.30)};
  sorvantel::BusySummary summary = sorvantel::summarise_busy(results, 0.05);
  EXPECT_EQ(summary.headline(),
            "busy machine: 2 of 4 entries ran while other processes and the hypervisor took 5.00% or more of the "
            "processors their team could use (at most 45.0%: busier optimised team 15)");
  EXPECT_EQ(summary.noise_text(),
            "1 of the 2 entries not precise to 5% ran on a busy machine: for it the machine, not the program, is the "
            "likely noise; the other 1 ran on a quiet machine: their noise is their own");
  results.resize(1);
  summary = sorvantel::summarise_busy(results, 0.05);
  EXPECT_EQ(summary.headline(),
            "busy machine: none of the 1 entry (other processes and the hypervisor took 5.00% or more of the "
            "processors their team could use)");
  EXPECT_EQ(summary.noise_text(), "");
  EXPECT_EQ(sorvantel::summarise_busy({}, 0.05).headline(), "");
}

}  // namespace
