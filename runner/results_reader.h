// Reads a results file ("sorvantel-results/1") back, for the compare and
// report commands, into structures of its own: tolerant of null or absent
// optional fields (files from other versions or other hands), strict about
// the schema name, the results array and each result's key (program,
// variant, threads). The run command writes files from results.h.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace sorvantel {

struct RepetitionFailure {
  std::optional<int> repetition;
  std::optional<int> exit_status;
  std::optional<int> signal;
  bool timed_out = false;
  std::string stderr_text;
};

struct ProgramResult {
  std::string program;
  std::string subsystem;
  std::string variant;
  int threads = 0;
  std::string threads_setting;
  std::vector<double> seconds;
  // Median, min and max in seconds; spread is (max - min) / median. Derived
  // from "seconds" when the file leaves them null.
  std::optional<double> median;
  std::optional<double> min;
  std::optional<double> max;
  std::optional<double> spread;
  std::optional<double> work;
  std::string work_unit;
  // 10^9 work units per second.
  std::optional<double> rate;
  std::optional<double> bytes;
  std::string bound;
  std::optional<double> fraction_of_limit;
  std::optional<double> speedup_over_reference;
  std::optional<double> speedup_over_one_thread;
  bool below_clock_resolution = false;
  std::vector<RepetitionFailure> failures;

  // Every repetition failed: no time to show.
  bool failed() const { return !median.has_value(); }
};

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
  StoredMachineLimit peak_gflops_fma;
  StoredMachineLimit stream_copy_gbs;
  StoredMachineLimit stream_triad_gbs;
};

struct StoredResultsFile {
  std::string path;
  std::string suite_version;
  std::optional<std::string> git_commit;
  std::optional<bool> git_dirty;
  bool interrupted = false;
  std::optional<std::string> interrupted_by;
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
  std::optional<bool> bind;
  std::optional<std::string> binding;
  std::optional<double> timeout_seconds;
  std::optional<StoredMachineLimits> machine;
  std::vector<ProgramResult> results;
};

// The message names the file and what is wrong with it.
class ResultsFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char *results_schema_name = "sorvantel-results/1";

// Throws ResultsFileError when the file cannot be read, is not JSON, has
// another schema, or a field has the wrong type.
StoredResultsFile read_results_file(const std::string &path);

// The same from text already in memory; `path` only names it in messages.
StoredResultsFile parse_results_text(const std::string &text, const std::string &path);

}  // namespace sorvantel
