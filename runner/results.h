// The results of a run: one model for the run command that measures them,
// the results file (JSON, schema "sorvantel-results/1", described in the
// README), the history database, and the commands that read them back
// (compare, report, history). Fields a file may lack are optional; the JSON
// conversions of every structure, both ways, live in results_json.cpp. Also
// the figures derived from the times (rate, bound, fraction of the machine
// limit, speedups) and the CSV summary (one row per result).
#ifndef SORVANTEL_RUNNER_RESULTS_H
#define SORVANTEL_RUNNER_RESULTS_H

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "machine.h"
#include "system_info.h"

namespace sorvantel {

inline constexpr const char *results_schema = "sorvantel-results/1";
inline constexpr const char *suite_version = "0.1.0";

// Flop (or op) per byte at which a kernel stops being limited by memory when
// the machine was not measured (--no-machine): peak without FMA over stream
// triad, all cores, measured between about 5 and 9 on this machine.
inline constexpr double fallback_machine_balance = 6.0;

// The programs time with a microsecond clock: a median under this many
// seconds (1000 clock ticks) is reported as near the clock's resolution.
inline constexpr double clock_resolution_warning_seconds = 0.001;

// One launch that gave no usable time.
struct RepetitionFailure {
  std::optional<int> repetition;  // 1-based; warm-up runs are numbered 0
  std::optional<int> exit_status;
  std::optional<int> signal;
  bool timed_out = false;
  std::string stderr_text;
  std::string reason;  // what was wrong, in words
};

// One program, variant and team.
struct ProgramResult {
  std::string program;
  std::string subsystem;
  std::string variant;
  int threads = 0;
  std::string threads_setting;  // "default" or the number as given
  std::vector<double> seconds;  // of the repetitions that succeeded
  // Median, min and max in seconds; spread is (max - min) / median. Absent
  // when no repetition succeeded; see set_times.
  std::optional<double> median;
  std::optional<double> min;
  std::optional<double> max;
  std::optional<double> spread;
  std::optional<std::uint64_t> work;
  std::string work_unit;  // "flop" or "intop"
  std::optional<std::uint64_t> bytes;
  // Derived by compute_derived_figures:
  std::optional<double> rate;  // 10^9 work units per second: work / median / 1e9
  std::string bound;           // "compute" or "memory"
  std::optional<double> fraction_of_limit;
  std::optional<double> speedup_over_reference;
  std::optional<double> speedup_over_one_thread;
  bool below_clock_resolution = false;  // median under clock_resolution_warning_seconds
  std::vector<RepetitionFailure> failures;

  // Every repetition failed: no time to show.
  bool failed() const { return !median.has_value(); }
};

// Sets seconds and the median, min, max and spread from them (all absent
// for no seconds).
void set_times(ProgramResult &result, std::vector<double> seconds);

// A limit measured on one core and on the whole machine.
struct StoredMachineLimit {
  std::optional<double> one_core;
  std::optional<double> all_cores;
  // (max - min) / median over the measurements, when several were made.
  std::optional<double> one_core_spread;
  std::optional<double> all_cores_spread;
};

struct StoredMachineLimits {
  std::optional<int> threads;
  std::optional<int> measurements;
  StoredMachineLimit peak_gflops_no_fma;
  StoredMachineLimit peak_gflops_fma;  // empty on a processor without FMA
  StoredMachineLimit stream_copy_gbs;
  StoredMachineLimit stream_triad_gbs;
  std::string instruction_set;  // "AVX" or "SSE2": the vectors used
};

StoredMachineLimits stored_limits(const MachineLimits &limits);

// A whole run.
struct StoredResultsFile {
  std::string path;  // where it was read from (not part of the file)
  std::string suite_version;
  std::optional<std::string> git_commit;
  std::optional<bool> git_dirty;
  bool interrupted = false;
  std::optional<std::string> interrupted_by;  // "SIGINT", "SIGTERM"
  std::string date;
  std::string host;
  std::string cpu_model;
  std::optional<std::int64_t> cores;
  std::optional<double> memory_bytes;
  std::string compiler;
  // Variant name and its compiler flags, in the file's order.
  std::vector<std::pair<std::string, std::string>> variant_flags;
  std::string openmp_runtime;
  std::string openmp_version;
  std::vector<std::pair<std::string, std::string>> openmp_environment;
  std::optional<int> repetitions;
  std::optional<int> warmup;
  // Whether the programs' threads were bound, and by what: "runner" (the
  // runner set OMP_PROC_BIND=close, OMP_PLACES=cores), "inherited" (the
  // runner's environment set OMP_PROC_BIND or OMP_PLACES, passed on as it
  // was) or "off" (--no-bind: OMP_PROC_BIND=false).
  std::optional<bool> bind;
  std::optional<std::string> binding;
  std::optional<double> timeout_seconds;
  std::optional<StoredMachineLimits> machine;
  std::vector<ProgramResult> results;
};

// Host, CPU, cores, memory, compiler, commit of this machine and build.
void set_system(StoredResultsFile &file, const SystemInfo &system);

// The message names the file and what is wrong with it.
class ResultsFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The JSON of a results file and of its parts. Reading is tolerant of null
// or absent optional fields (files from older versions or other hands),
// strict about the schema name, the results array, each result's key
// (program, variant, threads) and the type of every field present; it
// throws ResultsFileError naming `path` and the offending field.
nlohmann::ordered_json to_json(const StoredResultsFile &file);
nlohmann::ordered_json to_json(const StoredMachineLimits &machine);
nlohmann::ordered_json to_json(const MachineLimits &machine);
StoredResultsFile results_from_json(const nlohmann::ordered_json &document, const std::string &path);
StoredMachineLimits machine_from_json(const nlohmann::ordered_json &document, const std::string &path,
                                      const std::string &where = "machine");

// Throws ResultsFileError when the file cannot be read, is not JSON, has
// another schema, or a field has the wrong type.
StoredResultsFile read_results_file(const std::string &path);

// The same from text already in memory; `path` only names it in messages.
StoredResultsFile parse_results_text(const std::string &text, const std::string &path);

// Fills rate, bound, fraction_of_limit, below_clock_resolution and the
// speedups of every entry:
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
void compute_derived_figures(std::vector<ProgramResult> &results, const std::optional<StoredMachineLimits> &machine);

// Writes the file (creating its directory) as a temporary file in the same
// directory renamed over the target, so that the target is always either the
// previous complete file or the new one; throws std::runtime_error on failure.
void write_json_file(const std::string &path, const StoredResultsFile &file);

// Writes text to path the same way.
void write_file_atomically(const std::string &path, const std::string &text);

// "SIGTERM", "SIGINT", ...
std::string signal_name(int signal);

void write_csv(std::ostream &out, const std::vector<ProgramResult> &results);
void write_csv_file(const std::string &path, const std::vector<ProgramResult> &results);

}  // namespace sorvantel

#endif
