#include <gtest/gtest.h>

#include <signal.h>

#include <sstream>

#include "results.h"

namespace {

using sorvantel::MachineLimits;
using sorvantel::ResultEntry;

ResultEntry entry(const std::string &program, const std::string &variant, int threads, std::vector<double> seconds,
                  uint64_t work = 2000000000, uint64_t bytes = 25000000) {
  ResultEntry result;
  result.program = program;
  result.subsystem = "matrix-products";
  result.variant = variant;
  result.threads = threads;
  result.threads_setting = std::to_string(threads);
  result.seconds = seconds;
  if (!seconds.empty()) result.summary = sorvantel::summarise(seconds);
  result.work = work;
  result.bytes = bytes;
  return result;
}

MachineLimits machine() {
  MachineLimits limits;
  limits.threads = 10;
  limits.peak_gflops_no_fma = {20.0, 200.0};
  limits.peak_gflops_fma = sorvantel::CoreFigures{25.0, 250.0};
  limits.stream_copy_gbs = {10.0, 40.0};
  limits.stream_triad_gbs = {12.0, 50.0};  // balance 200 / 50 = 4 flop per byte
  return limits;
}

TEST(DerivedFigures, RatesSpeedupsAndFractions) {
  std::vector<ResultEntry> results = {entry("p", "optimised", 1, {1.0, 1.0, 1.0}), entry("p", "optimised", 10, {0.25}),
                                      entry("p", "reference", 1, {20.0})};
  sorvantel::compute_derived_figures(results, machine());
  const auto &one = results[0], &ten = results[1], &reference = results[2];
  EXPECT_DOUBLE_EQ(*ten.rate, 2e9 / 0.25 / 1e9);
  EXPECT_EQ(ten.bound, "compute");  // 80 flop per byte
  EXPECT_DOUBLE_EQ(*ten.fraction_of_limit, 8.0 / 200.0);
  EXPECT_DOUBLE_EQ(*one.fraction_of_limit, 2.0 / 20.0);  // a team of one: the one-core peak
  EXPECT_DOUBLE_EQ(*ten.speedup_over_reference, 20.0 / 0.25);
  EXPECT_DOUBLE_EQ(*ten.speedup_over_one_thread, 1.0 / 0.25);
  EXPECT_DOUBLE_EQ(*reference.speedup_over_reference, 1.0);
}

TEST(DerivedFigures, ReferenceWithOtherSizesComparesRatesNotTimes) {
  // The optimised build does four times the work in twice the time.
  std::vector<ResultEntry> results = {entry("p", "optimised", 4, {2.0}, 8000000000),
                                      entry("p", "reference", 1, {1.0}, 2000000000)};
  sorvantel::compute_derived_figures(results, machine());
  EXPECT_DOUBLE_EQ(*results[0].speedup_over_reference, 2.0);
  EXPECT_FALSE(results[0].speedup_over_one_thread);
}

TEST(DerivedFigures, MemoryBoundKernelIsMeasuredAgainstTriad) {
  // 2 flop per byte, below the balance of 4.
  std::vector<ResultEntry> results = {entry("v", "optimised", 10, {0.01}, 50000000, 25000000)};
  sorvantel::compute_derived_figures(results, machine());
  EXPECT_EQ(results[0].bound, "memory");
  EXPECT_DOUBLE_EQ(*results[0].fraction_of_limit, 25000000 / 0.01 / 1e9 / 50.0);
}

TEST(DerivedFigures, AbsentWithoutMachineOrMeasurements) {
  std::vector<ResultEntry> results = {entry("p", "optimised", 4, {}), entry("q", "optimised", 4, {0.5})};
  results[0].failures.push_back({1, 1, std::nullopt, false, "oops", "exit status 1"});
  sorvantel::compute_derived_figures(results, std::nullopt);
  EXPECT_FALSE(results[0].rate);
  EXPECT_FALSE(results[0].fraction_of_limit);
  EXPECT_FALSE(results[0].speedup_over_reference);
  EXPECT_TRUE(results[1].rate);
  EXPECT_FALSE(results[1].fraction_of_limit);
  EXPECT_FALSE(results[1].speedup_over_reference);
  EXPECT_FALSE(results[1].speedup_over_one_thread);
  EXPECT_EQ(results[1].bound, "compute");  // against the fallback balance
}

sorvantel::ResultsFile sample_file(bool with_machine) {
  sorvantel::ResultsFile file;
  file.system.host = "host";
  file.system.cores = 10;
  file.system.git_commit = std::nullopt;
  file.date = "2026-12-21T09:30:00Z";
  file.variant_flags = {{"optimised", "-O3"}};
  file.openmp_environment = {{"OMP_PROC_BIND", "close"}};
  if (with_machine) file.machine = machine();
  file.results = {entry("p", "optimised", 10, {0.25, 0.3}), entry("p", "optimised", 1, {})};
  file.results[1].failures.push_back({2, std::nullopt, 9, true, "partial \"text\"", "timed out"});
  sorvantel::compute_derived_figures(file.results, file.machine);
  return file;
}

TEST(ResultsJson, FollowsTheSchema) {
  auto json = sorvantel::to_json(sample_file(true));
  EXPECT_EQ(json["schema"], "sorvantel-results/1");
  EXPECT_TRUE(json["git_commit"].is_null());
  EXPECT_EQ(json["openmp"]["environment"]["OMP_PROC_BIND"], "close");
  EXPECT_EQ(json["variants"]["optimised"]["flags"], "-O3");
  EXPECT_EQ(json["machine"]["peak_gflops_no_fma"]["all_cores"], 200.0);
  EXPECT_EQ(json["machine"]["stream_triad_gbs"]["one_core"], 12.0);
  for (const char *key : {"schema", "suite_version", "git_commit", "date", "host", "cpu_model", "cores", "memory_bytes",
                          "compiler", "variants", "openmp", "settings", "machine", "results"})
    EXPECT_TRUE(json.contains(key)) << key;
  const auto &measured = json["results"][0];
  EXPECT_EQ(measured["seconds"].size(), 2u);
  EXPECT_DOUBLE_EQ(measured["median"].get<double>(), 0.275);
  EXPECT_EQ(measured["work_unit"], "flop");
  EXPECT_TRUE(measured["rate"].is_number());
  EXPECT_TRUE(measured["speedup_over_reference"].is_null());
  const auto &failed = json["results"][1];
  EXPECT_TRUE(failed["median"].is_null());
  EXPECT_TRUE(failed["rate"].is_null());
  ASSERT_EQ(failed["failures"].size(), 1u);
  EXPECT_EQ(failed["failures"][0]["repetition"], 2);
  EXPECT_TRUE(failed["failures"][0]["exit_status"].is_null());
  EXPECT_EQ(failed["failures"][0]["signal"], 9);
  EXPECT_EQ(failed["failures"][0]["timed_out"], true);
  EXPECT_EQ(failed["failures"][0]["stderr"], "partial \"text\"");
  // The text round-trips through a JSON parser.
  EXPECT_EQ(nlohmann::ordered_json::parse(json.dump()), json);
}

TEST(ResultsJson, MachineIsNullWhenNotMeasured) {
  auto json = sorvantel::to_json(sample_file(false));
  EXPECT_TRUE(json["machine"].is_null());
  EXPECT_TRUE(json["results"][0]["fraction_of_limit"].is_null());
}

// A median under 1000 ticks of the programs' microsecond clock is flagged;
// 1 ms itself is not.
TEST(DerivedFigures, MediansUnderOneMillisecondAreNearTheClocksResolution) {
  std::vector<ResultEntry> results = {entry("p", "optimised", 1, {0.000999, 0.0005, 0.002}),
                                      entry("p", "optimised", 2, {0.001}), entry("p", "optimised", 4, {})};
  sorvantel::compute_derived_figures(results, machine());
  EXPECT_TRUE(results[0].below_clock_resolution);
  EXPECT_FALSE(results[1].below_clock_resolution);
  EXPECT_FALSE(results[2].below_clock_resolution);  // no median at all
  sorvantel::ResultsFile file;
  file.results = results;
  EXPECT_EQ(sorvantel::to_json(file)["results"][0]["below_clock_resolution"], true);
}

// Several measurements of the limits: medians, and spreads (max - min) / median.
TEST(MachineLimits, SeveralMeasurementsGiveMediansAndSpreads) {
  std::vector<MachineLimits> measured(3, machine());
  measured[0].peak_gflops_no_fma.all_cores = 100.0;
  measured[2].peak_gflops_no_fma.all_cores = 400.0;  // 100, 200, 400
  measured[1].peak_gflops_fma.reset();
  MachineLimits limits = sorvantel::summarise_machine(measured);
  EXPECT_EQ(limits.measurements, 3);
  EXPECT_DOUBLE_EQ(limits.peak_gflops_no_fma.all_cores, 200.0);
  EXPECT_DOUBLE_EQ(limits.peak_gflops_no_fma.all_cores_spread, 1.5);
  EXPECT_DOUBLE_EQ(limits.peak_gflops_no_fma.one_core, 20.0);
  EXPECT_DOUBLE_EQ(limits.peak_gflops_no_fma.one_core_spread, 0.0);
  EXPECT_FALSE(limits.peak_gflops_fma);  // not measured every time
  auto json = sorvantel::to_json(limits);
  EXPECT_EQ(json["measurements"], 3);
  EXPECT_DOUBLE_EQ(json["peak_gflops_no_fma"]["all_cores_spread"].get<double>(), 1.5);
}

TEST(ResultsJson, AnInterruptedRunSaysSoAndByWhichSignal) {
  sorvantel::ResultsFile file;
  EXPECT_EQ(sorvantel::to_json(file)["interrupted"], false);
  EXPECT_TRUE(sorvantel::to_json(file)["interrupted_by"].is_null());
  file.interrupted_by = SIGTERM;
  EXPECT_EQ(sorvantel::to_json(file)["interrupted"], true);
  EXPECT_EQ(sorvantel::to_json(file)["interrupted_by"], "SIGTERM");
}

TEST(ResultsCsv, OneRowPerResultUnderAHeader) {
  auto file = sample_file(true);
  file.results[0].program = "name, with comma";
  std::ostringstream out;
  sorvantel::write_csv(out, file.results);
  std::istringstream lines(out.str());
  std::string header, first, second, extra;
  std::getline(lines, header);
  std::getline(lines, first);
  std::getline(lines, second);
  EXPECT_FALSE(std::getline(lines, extra));
  auto columns = [](const std::string &line) {
    size_t count = 1;
    bool quoted = false;
    for (char c : line) {
      if (c == '"') quoted = !quoted;
      if (c == ',' && !quoted) count++;
    }
    return count;
  };
  EXPECT_EQ(header.rfind("program,subsystem,variant,threads,", 0), 0u) << header;
  EXPECT_EQ(columns(first), columns(header));
  EXPECT_EQ(columns(second), columns(header));
  EXPECT_EQ(first.rfind("\"name, with comma\",", 0), 0u) << first;
  EXPECT_NE(first.find(",0.275,"), std::string::npos) << first;       // the median
  // One failure, and a median far above the clock's resolution.
  EXPECT_EQ(second.substr(second.rfind(',', second.rfind(',') - 1) + 1), "1,false");
}

}  // namespace
