// The results of a run, the figures derived from them (rate, bound, fraction
// of the machine limit, speedups), and their two exports: the results file
// (JSON, schema "sorvantel-results/1", described in the README) and the CSV
// summary (one row per result).
#ifndef SORVANTEL_RUNNER_RESULTS_H
#define SORVANTEL_RUNNER_RESULTS_H

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "machine.h"
#include "programs.h"
#include "statistics.h"
#include "system_info.h"

namespace sorvantel {

inline constexpr const char *results_schema = "sorvantel-results/1";
inline constexpr const char *suite_version = "0.1.0";

// Flop (or op) per byte at which a kernel stops being limited by memory when
// the machine was not measured (--no-machine): peak without FMA over stream
// triad, all cores, measured between about 5 and 9 on this machine.
inline constexpr double fallback_machine_balance = 6.0;

struct Failure {
  int repetition = 0;  // 1-based; warm-up runs are numbered 0, -1, ...
  std::optional<int> exit_status;
  std::optional<int> signal;
  bool timed_out = false;
  std::string stderr_text;
  std::string reason;  // what was wrong, in words
};

// The programs time with a microsecond clock: a median under this many
// seconds (1000 clock ticks) is reported as near the clock's resolution.
inline constexpr double clock_resolution_warning_seconds = 0.001;

struct ResultEntry {
  std::string program;
  std::string subsystem;
  std::string variant;
  int threads = 0;
  std::string threads_setting;    // "default" or the number as given
  std::vector<double> seconds;    // of the repetitions that succeeded
  std::optional<Summary> summary; // absent when none succeeded
  uint64_t work = 0;
  WorkUnit work_unit = WorkUnit::flop;
  uint64_t bytes = 0;
  // Derived by compute_derived_figures:
  std::optional<double> rate;     // work / median / 1e9
  std::string bound;              // "compute" or "memory"
  std::optional<double> fraction_of_limit;
  std::optional<double> speedup_over_reference;
  std::optional<double> speedup_over_one_thread;
  bool below_clock_resolution = false;  // median under clock_resolution_warning_seconds
  std::vector<Failure> failures;
};

struct RunSettings {
  int repetitions = 5;
  int warmup = 1;
  // Whether the programs' threads were bound, and by what: "runner" (the
  // runner set OMP_PROC_BIND=close, OMP_PLACES=cores), "inherited" (the
  // runner's environment set OMP_PROC_BIND or OMP_PLACES, passed on as it
  // was) or "off" (--no-bind: OMP_PROC_BIND=false).
  bool bind = true;
  std::string binding = "runner";
  double timeout_seconds = 600.0;
};

struct ResultsFile {
  SystemInfo system;
  std::string date;
  std::map<std::string, std::string> variant_flags;
  std::map<std::string, std::string> openmp_environment;
  RunSettings settings;
  std::optional<MachineLimits> machine;
  std::vector<ResultEntry> results;
  // The signal (SIGINT or SIGTERM) that stopped the run before its end; the
  // results then hold what was measured until then.
  std::optional<int> interrupted_by;
};

// Fills rate, bound, fraction_of_limit and the speedups of every entry:
// - bound: "compute" when work/bytes is at least the machine balance (peak
//   without FMA over stream triad, all cores), else "memory";
// - fraction_of_limit: rate over the peak without FMA (one core when the team
//   is 1, else all cores) for a compute-bound floating-point kernel; bytes /
//   median over stream triad for a memory-bound one; absent without machine
//   limits, and for compute-bound integer kernels (no integer peak is measured);
// - speedup_over_reference: rate over the rate of the same program's reference
//   variant (the result at the same team if there is one, else the first),
//   which is the ratio of the medians when both builds use the same sizes;
// - speedup_over_one_thread: the median at team 1 of the same program and
//   variant over this median.
void compute_derived_figures(std::vector<ResultEntry> &results, const std::optional<MachineLimits> &machine);

nlohmann::ordered_json to_json(const MachineLimits &machine);
nlohmann::ordered_json to_json(const ResultsFile &file);

// Writes the file (creating its directory) as a temporary file in the same
// directory renamed over the target, so that the target is always either the
// previous complete file or the new one; throws std::runtime_error on failure.
void write_json_file(const std::string &path, const ResultsFile &file);

// Writes text to path the same way.
void write_file_atomically(const std::string &path, const std::string &text);

// "SIGTERM", "SIGINT", ...
std::string signal_name(int signal);

void write_csv(std::ostream &out, const std::vector<ResultEntry> &results);
void write_csv_file(const std::string &path, const std::vector<ResultEntry> &results);

}  // namespace sorvantel

#endif
