/*
 * Checks how program timings become derived figures, such as rate, bound, fraction of the
 * machine's limit and speedups, and how a set of results travels to JSON or CSV and back. Small
 * builders make a timed result, a machine with round limits and a stored file holding one good and
 * one failed result; the tests alter these by hand and compare with arithmetic that can be done in
 * the head. Times go in through set_times first, and compute_derived_figures then works on the
 * whole vector, since a speedup needs the other entries to divide by. The same sample file feeds
 * the schema, round-trip, malformed-input and CSV tests, so a change to it moves the expected
 * numbers in all of them.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include <unistd.h>

#include "results.h"

namespace {

using sorvantel::ProgramResult;
using sorvantel::MachineLimits;
using sorvantel::StoredResultsFile;

// The defaults of 2e9 flop over 25e6 bytes give 80 flop per byte, far above the balance of 4 that
// machine() sets, so an entry made without work and bytes counts as compute bound. Tests that need
// a memory-bound kernel pass 50e6 flop for the same bytes, which is 2 flop per byte.
ProgramResult entry(const std::string &program, const std::string &variant, int threads, std::vector<double> seconds,
                  uint64_t work = 2000000000, uint64_t bytes = 25000000) {
  ProgramResult result;
  result.program = program;
  result.subsystem = "matrix-products";
  result.variant = variant;
  result.threads = threads;
  // The setting is the team size as text, as for a run started with an explicit number. Tests of
  // the in-order reference overwrite it afterwards with "default" or "in order".
  result.threads_setting = std::to_string(threads);
  // Fills the times and their summary together, so that the median agrees with the seconds. An
  // empty list leaves the median absent, which is how a program without a successful run is
  // represented here.
  sorvantel::set_times(result, seconds);
  result.work = work;
  result.work_unit = "flop";
  result.bytes = bytes;
  return result;
}

// Limits chosen for easy division: the all-core peak is ten times the one-core peak, while the
// three bandwidths differ from one another, so a fraction taken against the wrong stream figure
// gives a different number.
MachineLimits machine() {
  MachineLimits limits;
  limits.threads = 10;
  limits.measurements = 1;
  // The order is the one-core figure, the all-core figure and then their two spreads, zero here as
  // for a single measurement. The fractions expected below use these peaks without FMA: 8 GFLOP/s
  // on ten threads is 8 / 200, not 8 / 250.
  limits.peak_gflops_no_fma = {20.0, 200.0, 0.0, 0.0};
  limits.peak_gflops_fma = {25.0, 250.0, 0.0, 0.0};
  limits.stream_read_gbs = {15.0, 60.0, 0.0, 0.0};
  limits.stream_copy_gbs = {10.0, 40.0, 0.0, 0.0};
  limits.stream_triad_gbs = {12.0, 50.0, 0.0, 0.0};  // balance 200 / 50 = 4 flop per byte
  limits.instruction_set = "AVX-512";
  limits.vector_bits = 512;
  return limits;
}


// The message of the ResultsFileError that `action` throws.
template <typename Action>
std::string error_of(Action action) {
  // An action that throws nothing yields a text no expected message matches, so the caller's
  // search fails and prints it. An exception of another type is not caught here and fails the test
  // through GoogleTest.
  try {
    action();
  } catch (const sorvantel::ResultsFileError &error) {
    return error.what();
  }
  return "(no error)";
}

TEST(DerivedFigures, RatesSpeedupsAndFractions) {
  // The medians are 1, 0.25 and 20 seconds for equal work, so the rates are 2, 8 and 0.1 GFLOP/s.
  // The reference and the one-thread entry stand in the same vector because both speedups are
  // looked up among the entries of the same program.
  std::vector<ProgramResult> results = {entry("p", "optimised", 1, {1.0, 1.0, 1.0}), entry("p", "optimised", 10, {0.25}),
                                      entry("p", "reference", 1, {20.0})};
  sorvantel::compute_derived_figures(results, machine());
  const auto &one = results[0], &ten = results[1], &reference = results[2];
  EXPECT_DOUBLE_EQ(*ten.rate, 2e9 / 0.25 / 1e9);
  EXPECT_EQ(ten.bound, "compute");  // 80 flop per byte
  EXPECT_DOUBLE_EQ(*ten.fraction_of_limit, 8.0 / 200.0);
  EXPECT_DOUBLE_EQ(*one.fraction_of_limit, 2.0 / 20.0);  // a team of one: the one-core peak
  // The reference ran on one thread and this entry on ten: the speedup over the reference pairs
  // them by program without asking for equal teams. The one below stays within the optimised
  // variant and gives 4.
  EXPECT_DOUBLE_EQ(*ten.speedup_over_reference, 20.0 / 0.25);
  EXPECT_DOUBLE_EQ(*ten.speedup_over_one_thread, 1.0 / 0.25);
  // The reference is compared with itself, so its speedup is exactly 1 rather than absent.
  EXPECT_DOUBLE_EQ(*reference.speedup_over_reference, 1.0);
}

TEST(DerivedFigures, ReferenceWithOtherSizesComparesRatesNotTimes) {
  // The optimised build does four times the work in twice the time.
  std::vector<ProgramResult> results = {entry("p", "optimised", 4, {2.0}, 8000000000),
                                      entry("p", "reference", 1, {1.0}, 2000000000)};
  sorvantel::compute_derived_figures(results, machine());
  // The rates are 8e9 / 2 = 4 GFLOP/s and 2e9 / 1 = 2 GFLOP/s, hence 2. Dividing the times would
  // give 1 / 2 = 0.5 and make the faster build look slower.
  EXPECT_DOUBLE_EQ(*results[0].speedup_over_reference, 2.0);
  // The one-thread entry belongs to the reference variant and must not stand in for a missing
  // one-thread run of the optimised variant.
  EXPECT_FALSE(results[0].speedup_over_one_thread);
}

TEST(DerivedFigures, MemoryBoundKernelIsMeasuredAgainstTriad) {
  // 2 flop per byte, below the balance of 4.
  std::vector<ProgramResult> results = {entry("v", "optimised", 10, {0.01}, 50000000, 25000000)};
  sorvantel::compute_derived_figures(results, machine());
  EXPECT_EQ(results[0].bound, "memory");
  // 25e6 bytes in 0.01 s are 2.5 GB/s, and 2.5 / 50 = 0.05. A memory-bound fraction compares bytes
  // per second with a bandwidth, not flop per second with the peak.
  EXPECT_DOUBLE_EQ(*results[0].fraction_of_limit, 25000000 / 0.01 / 1e9 / 50.0);
}

// A program of the table is measured against the limit its row names, the
// same work and bytes whatever that is: stream read for a kernel that only
// reads its matrix, triad for one that also writes it, the peak for compute.
// Without a read figure (files of older versions) a read-bound kernel has no
// fraction.
TEST(DerivedFigures, ProgramsOfTheTableAreMeasuredAgainstTheirRowsLimit) {
  struct Case {
    const char *program;
    const char *limit, *bound;
    double expected;
  };
  const double gbs = 25000000 / 0.01 / 1e9;  // 2.5 GB/s
  // The names matter here: they select a row of the program table, unlike the "p" and "v" used
  // elsewhere, which fall back on comparing flop per byte with the balance. scaleprod shows the
  // precedence, since at 2 flop per byte the balance of 4 would have called it memory bound.
  const Case cases[] = {
      {"transpass", "read", "memory", gbs / 60.0},
      {"rankchain", "read-and-write", "memory", gbs / 50.0},
      {"forwardsub", "read", "memory", gbs / 60.0},
      {"scaleprod", "compute", "compute", 5.0 / 200.0},  // 5 GFLOP/s though 2 flop per byte
  };
  for (const Case &c : cases) {
    std::vector<ProgramResult> results = {entry(c.program, "optimised", 10, {0.01}, 50000000, 25000000)};
    sorvantel::compute_derived_figures(results, machine());
    EXPECT_EQ(results[0].limit, c.limit) << c.program;
    EXPECT_EQ(results[0].bound, c.bound) << c.program;
    // A fatal check, because the next line dereferences the optional. The program's name is
    // streamed into each message since all cases share the same lines.
    ASSERT_TRUE(results[0].fraction_of_limit) << c.program;
    EXPECT_DOUBLE_EQ(*results[0].fraction_of_limit, c.expected) << c.program;
  }
  MachineLimits older = machine();
  // The triad and copy figures stay in place, so the missing fraction also shows that no other
  // bandwidth is put in for the read figure.
  older.stream_read_gbs = {};
  std::vector<ProgramResult> results = {entry("transpass", "optimised", 10, {0.01}, 50000000, 25000000)};
  sorvantel::compute_derived_figures(results, older);
  EXPECT_FALSE(results[0].fraction_of_limit);
}

TEST(DerivedFigures, AbsentWithoutMachineOrMeasurements) {
  // Two different programs, so that neither can serve the other as reference or one-thread run.
  // The first has no times at all; the second has a median of 0.5 s and therefore a rate even
  // without a machine.
  std::vector<ProgramResult> results = {entry("p", "optimised", 4, {}), entry("q", "optimised", 4, {0.5})};
  // The fields are the repetition, exit status, signal, timed-out flag, standard error, reason and
  // the processors others took. This run ended by itself with status 1, so the signal is absent.
  results[0].failures.push_back({1, 1, std::nullopt, false, "oops", "exit status 1", std::nullopt});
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

// Two entries of one program: ten threads with times 0.25 and 0.3, median 0.275, and one thread
// with no times but a failure. As the one-thread entry has no median and there is no reference,
// both speedups of the first are absent.
StoredResultsFile sample_file(bool with_machine) {
  StoredResultsFile file;
  file.host = "host";
  file.cores = 10;
  file.git_commit = std::nullopt;
  file.date = "2026-12-21T09:30:00Z";
  file.variants = {{"optimised", "-O3"}};
  file.openmp.environment = {{"OMP_PROC_BIND", "close"}};
  if (with_machine) file.machine = machine();
  file.results = {entry("p", "optimised", 10, {0.25, 0.3}), entry("p", "optimised", 1, {})};
  // A run killed by signal 9 after its timeout, so it has a signal and no exit status. The quotes
  // inside the standard error make the JSON tests exercise escaping.
  file.results[1].failures.push_back({2, std::nullopt, 9, true, "partial \"text\"", "timed out", 2.5});
  // Has to follow the filling of results and machine, which it reads. A test that changes times or
  // limits later must call it again, or the stored figures describe the old values.
  sorvantel::compute_derived_figures(file.results, file.machine);
  return file;
}

TEST(ResultsJson, FollowsTheSchema) {
  auto json = sorvantel::Json(sample_file(true));
  EXPECT_EQ(json["schema"], "sorvantel-results/1");
  EXPECT_TRUE(json["git_commit"].is_null());
  EXPECT_EQ(json["openmp"]["environment"]["OMP_PROC_BIND"], "close");
  EXPECT_EQ(json["variants"]["optimised"]["flags"], "-O3");
  EXPECT_EQ(json["machine"]["peak_gflops_no_fma"]["all_cores"], 200.0);
  EXPECT_EQ(json["machine"]["stream_triad_gbs"]["one_core"], 12.0);
  // Only the presence of the keys is asked for: contains() is also true for a key whose value is
  // null. An absent value such as the commit is thus written as null and not left out.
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
  // Without a successful time the summary and the rate are null, not zero, so a reader can't
  // mistake a failed program for an infinitely fast or slow one.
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
  auto json = sorvantel::Json(sample_file(false));
  EXPECT_TRUE(json["machine"].is_null());
  // Losing the machine takes away the fraction, while the result itself with its times remains.
  EXPECT_TRUE(json["results"][0]["fraction_of_limit"].is_null());
}

// A median under 1000 ticks of the programs' microsecond clock is flagged;
// 1 ms itself is not.
TEST(DerivedFigures, MediansUnderOneMillisecondAreNearTheClocksResolution) {
  // The first median is 0.000999 s, just under the limit, though one time is 2 ms and the mean is
  // above 1 ms: the median decides. The second sits exactly on the limit and fixes the comparison
  // as strictly less.
  std::vector<ProgramResult> results = {entry("p", "optimised", 1, {0.000999, 0.0005, 0.002}),
                                      entry("p", "optimised", 2, {0.001}), entry("p", "optimised", 4, {})};
  sorvantel::compute_derived_figures(results, machine());
  EXPECT_TRUE(results[0].below_clock_resolution);
  EXPECT_FALSE(results[1].below_clock_resolution);
  EXPECT_FALSE(results[2].below_clock_resolution);  // no median at all
  StoredResultsFile file;
  file.results = results;
  EXPECT_EQ(sorvantel::Json(file)["results"][0]["below_clock_resolution"], true);
}

// The in-order reference runs on one thread: its fraction of the limit is
// taken on one core, also in files of earlier versions that recorded it at
// the team it was started with; it is labelled as what it is.
TEST(DerivedFigures, InOrderReferenceIsMeasuredAgainstOneCore) {
  std::vector<ProgramResult> results = {entry("scaleprod", "reference", 15, {1.0}),
                                        entry("scaleprod", "reference", 1, {1.0}),
                                        entry("scaleprod", "optimised", 15, {0.1})};
  // The two references differ in how their team was recorded, 15 by "default" and 1 by "in order",
  // yet both must be treated as one thread. The optimised entry with 15 threads is the control
  // that still uses the all-core peak: 20 / 200.
  results[0].threads_setting = "default";
  results[1].threads_setting = "in order";
  sorvantel::compute_derived_figures(results, machine());
  ASSERT_TRUE(results[0].fraction_of_limit && results[1].fraction_of_limit);
  EXPECT_DOUBLE_EQ(*results[0].fraction_of_limit, 2.0 / 20.0);  // 2 GFLOP/s of the one-core peak
  EXPECT_DOUBLE_EQ(*results[1].fraction_of_limit, 2.0 / 20.0);
  EXPECT_DOUBLE_EQ(*results[2].fraction_of_limit, 20.0 / 200.0);
  // The label keeps the recorded team number and adds the words, so the older entry reads 15
  // although its fraction is taken on one core.
  EXPECT_EQ(sorvantel::team_label(results[1]), "1 (in order)");
  EXPECT_EQ(sorvantel::team_label(results[0]), "15 (in order)");
  EXPECT_EQ(sorvantel::team_label(results[2]), "15");
  EXPECT_EQ(results[1].name(), "scaleprod reference in order");
}

// Several measurements of the limits: medians, and spreads (max - min) / median.
TEST(MachineLimits, SeveralMeasurementsGiveMediansAndSpreads) {
  std::vector<MachineLimits> measured(3, machine());
  measured[0].peak_gflops_no_fma.all_cores = 100.0;
  measured[2].peak_gflops_no_fma.all_cores = 400.0;  // 100, 200, 400
  // One of three measurements lacks this peak. The summary then drops it altogether instead of
  // taking the median of the two that have it.
  measured[1].peak_gflops_fma = {};
  MachineLimits limits = sorvantel::summarise_machine(measured);
  EXPECT_EQ(limits.measurements, 3);
  // Each fallback differs from the expected number, so an absent figure fails the check without an
  // empty optional being dereferenced. The spread is (400 - 100) / 200 = 1.5, and -1 is used below
  // because 0 is a valid spread.
  EXPECT_DOUBLE_EQ(limits.peak_gflops_no_fma.all_cores.value_or(0.0), 200.0);
  EXPECT_DOUBLE_EQ(limits.peak_gflops_no_fma.all_cores_spread.value_or(-1.0), 1.5);
  EXPECT_DOUBLE_EQ(limits.peak_gflops_no_fma.one_core.value_or(0.0), 20.0);
  EXPECT_DOUBLE_EQ(limits.peak_gflops_no_fma.one_core_spread.value_or(-1.0), 0.0);
  EXPECT_FALSE(limits.peak_gflops_fma.one_core || limits.peak_gflops_fma.all_cores);  // not measured every time
  sorvantel::Json json = limits;
  // A limit with neither figure becomes null as a whole. In the next test one figure is left, so
  // there the object stays and just its all_cores member is null.
  EXPECT_TRUE(json["peak_gflops_fma"].is_null());
  EXPECT_EQ(json["measurements"], 3);
  EXPECT_DOUBLE_EQ(json["peak_gflops_no_fma"]["all_cores_spread"].get<double>(), 1.5);
}

// With one processor allowed the all-core figures are not measured: they stay
// absent (null), and the one-core figures of the same limits are kept.
TEST(MachineLimits, AFigureAbsentFromEveryMeasurementStaysAbsent) {
  std::vector<MachineLimits> measured(2, machine());
  // The inner loop goes over pointers so that the limits themselves are changed; a list of the
  // limits by value would clear copies. The figure and its spread go together, as a spread has no
  // meaning without its median.
  for (MachineLimits &limits : measured)
    for (sorvantel::MachineLimit *limit : {&limits.peak_gflops_no_fma, &limits.stream_read_gbs, &limits.stream_triad_gbs})
      limit->all_cores = limit->all_cores_spread = std::nullopt;
  MachineLimits limits = sorvantel::summarise_machine(measured);
  EXPECT_DOUBLE_EQ(limits.peak_gflops_no_fma.one_core.value_or(0.0), 20.0);
  EXPECT_FALSE(limits.peak_gflops_no_fma.all_cores);
  EXPECT_FALSE(limits.stream_triad_gbs.all_cores);
  EXPECT_TRUE(limits.stream_triad_gbs.one_core);
  sorvantel::Json json = limits;
  EXPECT_TRUE(json["stream_triad_gbs"]["all_cores"].is_null());
  std::vector<ProgramResult> results = {entry("p", "optimised", 4, {0.5})};
  sorvantel::compute_derived_figures(results, limits);
  // The one-core peak is still known but must not be used for a team of four, as 4 GFLOP/s / 20
  // would be a fraction of the wrong limit.
  EXPECT_FALSE(results[0].fraction_of_limit);  // no all-core limit to take it against
}

// What the run command writes, the compare, report and history commands
// read back whole: every field, the failure's reason included.
TEST(ResultsJson, WrittenFileReadsBackFieldForField) {
  // Starts from the sample and gives the fields values unlike their neighbours, so that a field
  // dropped or swapped in writing or reading shows up. A new field of the stored file needs a
  // value here and a comparison below to be covered.
  StoredResultsFile file = sample_file(true);
  file.suite_version = "0.1.0";
  file.git_commit = "4349ae47c1d49b2a6d9873ec56af3e572a731743";
  file.git_dirty = true;
  file.interrupted = true;
  file.interrupted_by = "SIGTERM";
  file.cpu_model = "cpu";
  file.allowed_processors = 4;
  file.memory_bytes = 25e9;
  file.compiler = "g++ 12";
  file.variants = {{"reference", "-O2"}, {"optimised", "-O3"}};  // order kept
  file.openmp.runtime = "libgomp";
  file.openmp.version = "201511";
  file.settings.repetitions = 7;
  file.settings.warmup = 2;
  file.settings.bind = true;
  file.settings.binding = "inherited";
  file.settings.timeout_seconds = 12.5;
  file.settings.precision = 0.05;
  file.settings.max_time_seconds = 20;
  file.settings.interleaved = true;
  // A reader that went through a signed integer or a double would change this value; as a double
  // it would lose the final 5.
  file.settings.seed = (1ull << 63) + 5;  // beyond a signed 64-bit integer
  file.settings.against = "/other/build/bin";
  file.machine->instruction_set = "AVX";
  file.machine->measurements = 3;
  file.last_level_cache_bytes = uint64_t(300) << 20;
  file.programs_starting_warm = {"blendvec", "transpass (reference)"};
  file.results[0].work = 1ull << 60;  // beyond a double's exact integers
  file.results[0].work_unit = "intop";
  // The median becomes 0.00045 s, so the clock-resolution flag is set and must survive the trip.
  // Two times are too few for an interval of the median, which is checked as absent at the end.
  sorvantel::set_times(file.results[0], {0.0004, 0.0005});  // under the clock's resolution
  ASSERT_GE(file.results.size(), 2u);
  // Sorted, these seven run from 0.28 to 0.33 around a median of 0.30, and the interval spans them
  // all. The entry keeps its failure from the sample, so times and failures occur together in one
  // result.
  sorvantel::set_times(file.results[1], {0.31, 0.29, 0.30, 0.33, 0.28, 0.30, 0.32});  // an interval: [0.28, 0.33]
  file.results[1].converged = false;
  // The processors others took, one per time (null where unread); a share
  // of the run's 4 processors for a team of 1: (3.5 - 3) / 1.
  file.results[1].other_processors = {3.0, 4.0, std::nullopt, 3.5, 3.5, 3.5, 3.5};
  // The times changed after sample_file made the figures, so they are made anew. The allowed
  // processors are needed for the busy share: the six known values average 21 / 6 = 3.5, while 4
  // processors less a team of 1 leave 3.
  sorvantel::compute_derived_figures(file.results, file.machine, file.allowed_processors);
  ASSERT_TRUE(file.results[1].busy_share);
  EXPECT_DOUBLE_EQ(*file.results[1].busy_share, 0.5);
  // The process id keeps test processes running at the same time from writing to one file.
  auto path = std::filesystem::temp_directory_path() / ("sorvantel-round-trip-" + std::to_string(getpid()) + ".json");
  sorvantel::write_json_file(path.string(), file, std::cerr);
  StoredResultsFile read = sorvantel::read_results_file(path.string());
  // Removed before the comparisons, because a failing ASSERT returns from the test at once.
  std::filesystem::remove(path);

  EXPECT_EQ(read.path, path.string());
  EXPECT_EQ(read.suite_version, file.suite_version);
  EXPECT_EQ(read.git_commit, file.git_commit);
  EXPECT_EQ(read.git_dirty, file.git_dirty);
  EXPECT_EQ(read.interrupted, true);
  EXPECT_EQ(read.interrupted_by, "SIGTERM");
  EXPECT_EQ(read.date, file.date);
  EXPECT_EQ(read.host, file.host);
  EXPECT_EQ(read.cpu_model, file.cpu_model);
  EXPECT_EQ(read.cores, file.cores);
  EXPECT_EQ(read.allowed_processors, 4);
  EXPECT_EQ(read.memory_bytes, file.memory_bytes);
  EXPECT_EQ(read.last_level_cache_bytes, file.last_level_cache_bytes);
  EXPECT_EQ(read.programs_starting_warm, file.programs_starting_warm);
  EXPECT_EQ(read.compiler, file.compiler);
  EXPECT_EQ(read.variants, file.variants);
  EXPECT_EQ(read.openmp.runtime, file.openmp.runtime);
  EXPECT_EQ(read.openmp.version, file.openmp.version);
  EXPECT_EQ(read.openmp.environment, file.openmp.environment);
  EXPECT_EQ(read.settings.repetitions, 7);
  EXPECT_EQ(read.settings.warmup, 2);
  EXPECT_EQ(read.settings.bind, true);
  EXPECT_EQ(read.settings.binding, "inherited");
  EXPECT_EQ(read.settings.timeout_seconds, 12.5);
  EXPECT_EQ(read.settings.precision, 0.05);
  EXPECT_EQ(read.settings.max_time_seconds, 20.0);
  EXPECT_EQ(read.settings.interleaved, true);
  EXPECT_EQ(read.settings.seed, (1ull << 63) + 5);
  EXPECT_EQ(read.settings.against, "/other/build/bin");
  ASSERT_TRUE(read.machine);
  EXPECT_EQ(read.machine->threads, 10);
  EXPECT_EQ(read.machine->measurements, 3);
  EXPECT_EQ(read.machine->instruction_set, "AVX");
  EXPECT_EQ(read.machine->vector_bits, 512);
  EXPECT_EQ(read.machine->stream_read_gbs.all_cores, 60.0);
  EXPECT_EQ(read.machine->peak_gflops_no_fma.all_cores, 200.0);
  EXPECT_EQ(read.machine->peak_gflops_fma.one_core, 25.0);
  EXPECT_EQ(read.machine->stream_copy_gbs.all_cores, 40.0);
  EXPECT_EQ(read.machine->stream_triad_gbs.one_core, 12.0);
  EXPECT_EQ(read.machine->stream_triad_gbs.all_cores_spread, 0.0);
  // Fatal, since the loop indexes both vectors with the written size.
  ASSERT_EQ(read.results.size(), file.results.size());
  // Times and figures are compared with EXPECT_EQ, not within a tolerance: the text must carry
  // enough digits to give back the same double. Optional fields also match when both sides are
  // absent.
  for (size_t index = 0; index < file.results.size(); ++index) {
    const ProgramResult &written = file.results[index], &back = read.results[index];
    EXPECT_EQ(back.program, written.program);
    EXPECT_EQ(back.subsystem, written.subsystem);
    EXPECT_EQ(back.variant, written.variant);
    EXPECT_EQ(back.threads, written.threads);
    EXPECT_EQ(back.threads_setting, written.threads_setting);
    EXPECT_EQ(back.seconds, written.seconds);
    EXPECT_EQ(back.median, written.median);
    EXPECT_EQ(back.min, written.min);
    EXPECT_EQ(back.max, written.max);
    EXPECT_EQ(back.spread, written.spread);
    EXPECT_EQ(back.median_low, written.median_low);
    EXPECT_EQ(back.median_high, written.median_high);
    EXPECT_EQ(back.converged, written.converged);
    EXPECT_EQ(back.work, written.work);
    EXPECT_EQ(back.work_unit, written.work_unit);
    EXPECT_EQ(back.bytes, written.bytes);
    EXPECT_EQ(back.rate, written.rate);
    EXPECT_EQ(back.bound, written.bound);
    EXPECT_EQ(back.limit, written.limit);
    EXPECT_EQ(back.fraction_of_limit, written.fraction_of_limit);
    EXPECT_EQ(back.speedup_over_reference, written.speedup_over_reference);
    EXPECT_EQ(back.speedup_over_one_thread, written.speedup_over_one_thread);
    EXPECT_EQ(back.below_clock_resolution, written.below_clock_resolution);
    EXPECT_EQ(back.other_processors, written.other_processors);
    EXPECT_EQ(back.busy_share, written.busy_share);
    ASSERT_EQ(back.failures.size(), written.failures.size());
    for (size_t failure = 0; failure < written.failures.size(); ++failure) {
      EXPECT_EQ(back.failures[failure].repetition, written.failures[failure].repetition);
      EXPECT_EQ(back.failures[failure].exit_status, written.failures[failure].exit_status);
      EXPECT_EQ(back.failures[failure].signal, written.failures[failure].signal);
      EXPECT_EQ(back.failures[failure].timed_out, written.failures[failure].timed_out);
      EXPECT_EQ(back.failures[failure].stderr_text, written.failures[failure].stderr_text);
      EXPECT_EQ(back.failures[failure].reason, written.failures[failure].reason);
      EXPECT_EQ(back.failures[failure].other_processors, written.failures[failure].other_processors);
    }
  }
  EXPECT_EQ(read.results[1].median_low, 0.28);
  EXPECT_EQ(read.results[1].median_high, 0.33);
  EXPECT_FALSE(read.results[0].median_low);
  // And the text it makes again is the text it was read from.
  EXPECT_EQ(sorvantel::Json(read), sorvantel::Json(file));
}

// A file from before the binding, the dirty flag, the interruption, the
// machine spreads and the clock-resolution flag were written reads with
// those fields absent; a wrong type is named with its place.
TEST(ResultsJson, OlderFilesReadAndWrongTypesAreNamed) {
  // Found relative to this source file, not the build directory. If the compiler was given a
  // relative path, the working directory of the test matters.
  StoredResultsFile old = sorvantel::read_results_file((std::filesystem::path(__FILE__).parent_path() / "fixtures" / "results-base.json").string());
  EXPECT_FALSE(old.git_dirty);
  EXPECT_FALSE(old.settings.binding);
  EXPECT_FALSE(old.interrupted);
  ASSERT_TRUE(old.machine);
  EXPECT_FALSE(old.machine->peak_gflops_no_fma.all_cores_spread);
  EXPECT_EQ(old.machine->peak_gflops_no_fma.all_cores, 301.0);
  ASSERT_FALSE(old.results.empty());
  EXPECT_TRUE(old.results[0].median);
  EXPECT_FALSE(old.results[0].below_clock_resolution);

}

// A hand-edited file that a reader cannot rely on is refused with a message
// that names the file and the place in it, in words (never the JSON
// library's own "json.exception..." text).
TEST(ResultsJson, MalformedFilesNameTheFileAndTheField) {
  struct Case {
    std::string name;
    std::function<void(nlohmann::ordered_json &)> edit;  // of sample_file's JSON
    std::string message;
  };
  // Each edit breaks one value of the sample, and the expected text follows from it. For instance
  // a median of 0.5 contradicts the times 0.25 and 0.3, whose median is 0.275, and appending a
  // copy of the first of two results makes it results[2]. The -1e-300 shows that a negative limit
  // is refused however small.
  const std::vector<Case> cases = {
      {"negative work", [](auto &json) { json["results"][0]["work"] = -5; }, "results[0].work is not a count"},
      {"fractional team", [](auto &json) { json["results"][0]["threads"] = 2.5; },
       "results[0].threads is not an integer"},
      {"true as a number", [](auto &json) { json["results"][0]["median"] = true; }, "results[0].median is not a number"},
      {"text as a team", [](auto &json) { json["results"][1]["failures"][0]["signal"] = "nine"; },
       "results[1].failures[0].signal is not an integer"},
      {"machine figure", [](auto &json) { json["machine"]["peak_gflops_no_fma"]["one_core"] = "fast"; },
       "machine.peak_gflops_no_fma.one_core is not a number"},
      {"environment value", [](auto &json) { json["openmp"]["environment"]["OMP_PROC_BIND"] = 3; },
       "openmp.environment.OMP_PROC_BIND is not a string"},
      {"dirty flag", [](auto &json) { json["git_dirty"] = "yes"; }, "git_dirty is not true or false"},
      {"variant's flags", [](auto &json) { json["variants"]["optimised"]["flags"] = 3; },
       "variants.optimised.flags is not a string"},
      {"variant", [](auto &json) { json["variants"]["optimised"] = "-O3"; }, "variants.optimised is not an object"},
      {"failure's standard error", [](auto &json) { json["results"][1]["failures"][0]["stderr"] = 1; },
       "results[1].failures[0].stderr is not a string"},
      {"negative seconds", [](auto &json) { json["results"][0]["seconds"][1] = -0.25; },
       "results[0].seconds[1] is negative (-0.25)"},
      {"median of other times", [](auto &json) { json["results"][0]["median"] = 0.5; },
       "results[0].median (0.5) is not the median of its seconds (0.275)"},
      {"maximum of other times", [](auto &json) { json["results"][0]["max"] = 0.31; },
       "results[0].max (0.31) is not the max of its seconds (0.3)"},
      {"a result twice", [](auto &json) { json["results"].push_back(json["results"][0]); },
       "results[2] repeats results[0] (p optimised team 10)"},
      {"no team", [](auto &json) { json["results"][0].erase("threads"); },
       "results[0].threads is missing or not a positive integer"},
      // The roofline's axes and every fraction of the limit divide by these.
      {"no all-core peak", [](auto &json) { json["machine"]["peak_gflops_no_fma"]["all_cores"] = 0; },
       "machine.peak_gflops_no_fma.all_cores is 0: a measured limit is a positive number"},
      {"negative bandwidth", [](auto &json) { json["machine"]["stream_triad_gbs"]["one_core"] = -3.5; },
       "machine.stream_triad_gbs.one_core is -3.5: a measured limit is a positive number"},
      {"negative read bandwidth", [](auto &json) { json["machine"]["stream_read_gbs"]["all_cores"] = -1e-300; },
       "machine.stream_read_gbs.all_cores is -1e-300: a measured limit is a positive number"},
      // The busy share is the mean of one value per time.
      {"others' processors not one per time", [](auto &json) { json["results"][0]["other_processors"] = {1.5}; },
       "results[0].other_processors has 1 values for 2 seconds: one per time is needed"},
      {"others' processors as text", [](auto &json) { json["results"][0]["other_processors"] = {"busy", 1}; },
       "results[0].other_processors[0] is not a number"},
      {"no processors", [](auto &json) { json["allowed_processors"] = 0; },
       "allowed_processors is not a positive count"},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.name);
    // Built afresh for each case, so that one edit can't cause the error expected of the next.
    auto json = sorvantel::Json(sample_file(true));
    test.edit(json);
    std::string message = error_of([&] { sorvantel::parse_results_text(json.dump(), "edited.json"); });
    // The file name and the place are searched for as one piece, which fixes their order but
    // allows further text around them.
    EXPECT_NE(message.find("edited.json: " + test.message), std::string::npos) << message;
    EXPECT_EQ(message.find("json.exception"), std::string::npos) << message;
  }
  // A number beyond a double, which the parser itself refuses.
  std::string text = sorvantel::Json(sample_file(true)).dump();
  // The edit is made in the text, as a JSON value in memory would hold 1e999 as infinity and not
  // write it back as a number. The search relies on dump() without indentation putting no spaces
  // after the colon; the 15 characters replaced are exactly those searched for.
  text.replace(text.find("\"seconds\":[0.25"), 15, "\"seconds\":[1e999");
  std::string message = error_of([&] { sorvantel::parse_results_text(text, "huge.json"); });
  EXPECT_NE(message.find("huge.json: results[0].seconds[0] cannot be read (number overflow parsing '1e999')"),
            std::string::npos)
      << message;
  EXPECT_EQ(message.find("json.exception"), std::string::npos) << message;
}

// The summary of the times and the figures derived from them are made on
// reading, whatever the file says they are.
TEST(ResultsJson, DerivedFiguresAreComputedOnReading) {
  auto json = sorvantel::Json(sample_file(true));
  // A reference, so the edits below reach the document that is dumped.
  auto &result = json["results"][0];
  result["rate"] = 999.0;
  result["speedup_over_reference"] = 5.0;
  result["spread"] = 0.0;
  result["bound"] = "memory";
  // A missing median is made from the seconds, whereas a median that contradicts them is refused,
  // as the test of malformed files shows. The rate, spread, bound and speedup above are simply
  // replaced.
  result.erase("median");
  StoredResultsFile read = sorvantel::parse_results_text(json.dump(), "stale.json");
  StoredResultsFile expected = sample_file(true);
  EXPECT_EQ(sorvantel::Json(read), sorvantel::Json(expected));
  // About 7.27 GFLOP/s from the work and the median, not the 999 in the text. The speedup of 5
  // disappears because the file has no reference to take it from.
  EXPECT_DOUBLE_EQ(*read.results[0].rate, 2e9 / 0.275 / 1e9);
  EXPECT_FALSE(read.results[0].speedup_over_reference);
}

TEST(ResultsCsv, OneRowPerResultUnderAHeader) {
  auto file = sample_file(true);
  file.results[0].program = "name, with comma";
  // Reset after the figures were made, so only the work field is emptied here; its unit stays and
  // lets the check below find the gap.
  file.results[1].work.reset();  // an absent value is an empty field
  std::ostringstream out;
  sorvantel::write_csv(out, file.results);
  std::istringstream lines(out.str());
  std::string header, first, second, extra;
  std::getline(lines, header);
  std::getline(lines, first);
  std::getline(lines, second);
  // No further line means that the rows end with the second result and that no field broke a row
  // in two.
  EXPECT_FALSE(std::getline(lines, extra));
  // Counts the commas outside quotes, plus one. A doubled quote inside a quoted field flips the
  // state twice and so leaves it unchanged, which matters if a field contains quotes itself.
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
  // Compared with the header instead of a fixed number, so adding a column to both needs no change
  // here.
  EXPECT_EQ(columns(first), columns(header));
  EXPECT_EQ(columns(second), columns(header));
  EXPECT_EQ(first.rfind("\"name, with comma\",", 0), 0u) << first;
  EXPECT_NE(first.find(",0.275,"), std::string::npos) << first;       // the median
  EXPECT_NE(second.find(",,flop,"), std::string::npos) << second;     // no work
  // One failure, and a median far above the clock's resolution.
  EXPECT_EQ(second.substr(second.rfind(',', second.rfind(',') - 1) + 1), "1,false");
}

}  // namespace
