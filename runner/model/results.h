// The results of a run: one model for the run command that measures them,
// the results file (JSON, schema "sorvantel-results/1", described in the
// README), the history database (which stores each run's results file), and
// the commands that read them back (compare, report, history). Fields a file
// may lack are optional. Also the figures derived from the times, and the
// CSV summary (one row per result).
#ifndef SORVANTEL_RUNNER_RESULTS_H
#define SORVANTEL_RUNNER_RESULTS_H

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "json_fields.h"
#include "machine.h"

namespace sorvantel {

inline constexpr const char *results_schema = "sorvantel-results/1";
inline constexpr const char *suite_version = "0.1.0";

// Flop (or op) per byte at which a kernel stops being limited by memory when
// the machine was not measured (--no-machine): peak without FMA over stream
// triad, all cores, measured between about 5 and 9 on this machine.
inline constexpr double fallback_machine_balance = 6.0;

// Why a fraction of the limit can pass 100%, for the notes under the run's
// table and the report's.
inline constexpr const char *above_limit_explanation =
    "above 100% of the limit: for a memory-bound kernel, part of its arrays came from caches that the programs' "
    "32770 KiB flush does not empty (the footprint is the bytes it must move at least, and they did not all cross "
    "memory); for a compute-bound one, the peak was measured low (the machine busy while it was measured)";

// What the busy column of the run's table and of the report shows.
inline constexpr const char *busy_column_explanation =
    "the share of the processors its team could use that other processes and the hypervisor took during its "
    "repetitions (shown from 5%): the machine was busy";

// The programs time with a microsecond clock: a median under this many
// seconds (1000 clock ticks) is reported as near the clock's resolution.
inline constexpr double clock_resolution_warning_seconds = 0.001;

// One measurement is identified by its program, variant and team size.
struct ResultKey {
  std::string program;
  std::string variant;
  int threads = 0;

  auto fields() const { return std::tie(program, variant, threads); }
  bool operator<(const ResultKey &other) const { return fields() < other.fields(); }
  bool operator==(const ResultKey &other) const { return fields() == other.fields(); }
};
SORVANTEL_JSON_FIELDS(ResultKey, program, variant, threads)

// Every structure below is one object of the results file. The JSON
// conversions come from the SORVANTEL_JSON_FIELDS list after each structure
// (json_fields.h): the file's keys are the member names, in the listed order.
// To add a field to the results: declare the member (std::optional when older
// files lack it, so that they still read) and append its name to the list
// beside it; the results file and the history (which stores the file's JSON)
// then carry it. A test that writes and reads it back belongs in
// tests/runner_results_test.cpp (WrittenFileReadsBackFieldForField).

// One launch that gave no usable time.
struct RepetitionFailure {
  std::optional<int> repetition;  // 1-based; warm-up runs are numbered 0
  std::optional<int> exit_status;
  std::optional<int> signal;
  bool timed_out = false;
  std::string stderr_text;
  std::string reason;  // what was wrong, in words
  // The processors other processes and the hypervisor kept busy during the
  // launch (machine_load.h); absent when not measured (older files).
  std::optional<double> other_processors;
};
// The standard error's key in the file, "stderr", is also the name of a C
// library macro, which cannot be a member's name.
inline const char *json_key(const RepetitionFailure &, const char *member) {
  return std::string_view(member) == "stderr_text" ? "stderr" : member;
}
SORVANTEL_JSON_FIELDS(RepetitionFailure, repetition, exit_status, signal, timed_out, stderr_text, reason,
                      other_processors)

// One program, variant and team.
struct ProgramResult {
  std::string program;
  std::string subsystem;
  std::string variant;
  int threads = 0;
  // "default" or the number as given; "in order" (in_order_setting) for the
  // in-order reference, which runs its loop nest on one thread (threads 1;
  // files of earlier versions give it the team it was started with).
  std::string threads_setting;
  std::vector<double> seconds;  // of the repetitions that succeeded
  // Median, min and max in seconds; spread is (max - min) / median. Absent
  // when no repetition succeeded; see set_times.
  std::optional<double> median;
  std::optional<double> min;
  std::optional<double> max;
  std::optional<double> spread;
  // The 95% confidence interval of the median from order statistics (see
  // set_times); absent with fewer than 6 times.
  std::optional<double> median_low;
  std::optional<double> median_high;
  // Adaptive repetitions: whether the interval reached the run's precision
  // before its time budget ran out; absent for a fixed number of repetitions.
  std::optional<bool> converged;
  std::optional<std::uint64_t> work;
  std::string work_unit;  // "flop" or "intop"
  std::optional<std::uint64_t> bytes;
  // Derived by compute_derived_figures, also on every read (a file's own
  // values of these are not trusted):
  std::optional<double> rate;  // 10^9 work units per second: work / median / 1e9
  std::string bound;           // "compute" or "memory"
  // The limit fraction_of_limit is taken against: "compute" (the peak
  // without FMA), "read" (stream read) or "read-and-write" (stream triad).
  std::string limit;
  std::optional<double> fraction_of_limit;
  std::optional<double> speedup_over_reference;
  std::optional<double> speedup_over_one_thread;
  bool below_clock_resolution = false;  // median under clock_resolution_warning_seconds
  std::vector<RepetitionFailure> failures;
  // Beside `seconds`, one per time (or empty: older files): the processors
  // that other processes and the hypervisor kept busy on average during that
  // repetition's launch (machine_load.h); null where it could not be read.
  std::vector<std::optional<double>> other_processors;
  // Derived: the share of the processors the team could use that others
  // took, from the mean of other_processors (machine_load.h, busy_share);
  // absent without them or without the run's processor count.
  std::optional<double> busy_share;

  // Whether it ran on a busy machine (busy_share_threshold).
  bool ran_busy() const;

  // Every repetition failed: no time to show.
  bool failed() const { return !median.has_value(); }
  ResultKey key() const { return {program, variant, threads}; }
  // "scaleprod optimised team 15", "scaleprod reference in order", for messages.
  std::string name() const;
  // The 95% interval's width relative to the median; none without an interval.
  std::optional<double> interval_width() const {
    if (!median_low || !median_high || !median || *median <= 0.0) return std::nullopt;
    return (*median_high - *median_low) / *median;
  }
};
SORVANTEL_JSON_FIELDS(ProgramResult, program, subsystem, variant, threads, threads_setting, seconds, median, min, max,
                      spread, median_low, median_high, converged, work, work_unit, rate, bytes, bound, limit,
                      fraction_of_limit, speedup_over_reference, speedup_over_one_thread, other_processors,
                      busy_share, failures, below_clock_resolution)

// The team of a result as tables show it: "15 (default)", "4", and for the
// in-order reference "1 (in order)" (its stored team with " (in order)" in
// files of earlier versions, which started it with the first team).
std::string team_label(const ProgramResult &result);

// How precise a run's medians are, counted one way for the terminal and the
// report: among the entries with a 95% interval, those within the precision
// (and not marked as not converged); apart from them, the entries with too
// few times for an interval, and the in-order references, which under
// adaptive repetitions take a few runs and only their median is used.
struct PrecisionCount {
  double precision = 0.05;
  std::optional<int> repetitions;  // the run's fixed count; none: adaptive
  std::size_t within = 0, with_interval = 0;
  std::vector<const ProgramResult *> unconverged;       // adaptive entries whose interval did not reach the precision
  std::vector<const ProgramResult *> without_interval;  // fewer than 6 times
  std::size_t references = 0;
  // "3 of 30 entries reached a 95% interval of the median within 5% of it";
  // empty when no entry has an interval.
  std::string headline() const;
  // "no interval for the 17 in-order reference entries (a few runs each:
  // only their median is used)"; empty when there are none.
  std::string references_text() const;
};
PrecisionCount count_precision(const std::vector<ProgramResult> &results, double precision,
                               std::optional<int> repetitions);
// Which entries ran on a busy machine (ProgramResult::ran_busy), for the
// lines under the run's table and the report's summary.
struct BusySummary {
  std::size_t measured = 0;                     // entries with a busy share
  std::vector<const ProgramResult *> busy;      // at busy_share_threshold or more
  const ProgramResult *busiest = nullptr;
  std::size_t imprecise = 0, imprecise_busy = 0;  // entries not precise, and those of them that ran busy
  double precision = 0.05;
  // "busy machine: 12 of 60 entries ran while other processes and the
  // hypervisor took 5% or more of the processors their team could use (at
  // most 45%: scaleprod optimised team 15)", or that none did; empty when no
  // entry was measured.
  std::string headline() const;
  // "28 of the 30 entries not precise to 5% ran on a busy machine: for them
  // the machine, not the program, is the likely noise"; empty when none did.
  std::string noise_text() const;
};
BusySummary summarise_busy(const std::vector<ProgramResult> &results, double precision);

// Whether the entry counts as not precise: its interval wider than the
// precision, or marked as not converged.
bool imprecise(const ProgramResult &result, double precision);

// Sets seconds and the median, min, max, spread and the median's 95%
// interval from them (all absent for no seconds; the interval also with
// fewer than 6).
void set_times(ProgramResult &result, std::vector<double> seconds);

// Names with a text each, in the file's order: a JSON object of strings
// ({"OMP_PROC_BIND": "close", ...}).
struct NamedTexts : std::vector<std::pair<std::string, std::string>> {
  using vector::vector;
};
void to_json(Json &json, const NamedTexts &texts);
void from_json(const Json &json, NamedTexts &texts);

// Each variant's compiler flags, in the file's order: {"optimised": {"flags": "-O3 ..."}, ...}.
struct VariantFlags : std::vector<std::pair<std::string, std::string>> {
  using vector::vector;
};
void to_json(Json &json, const VariantFlags &variants);
void from_json(const Json &json, VariantFlags &variants);

struct OpenMPDescription {
  std::string runtime;
  std::string version;
  NamedTexts environment;  // every OMP_* variable the programs ran with
};
SORVANTEL_JSON_FIELDS(OpenMPDescription, runtime, version, environment)

struct RunSettings {
  // The timed runs of every entry; absent (null) with adaptive repetitions:
  // rounds until each median's interval is no wider than `precision` times
  // the median, or an entry's runs took max_time_seconds.
  std::optional<int> repetitions;
  std::optional<double> precision;
  std::optional<double> max_time_seconds;
  std::optional<int> warmup;
  // Rounds over all entries in an order shuffled from the seed, or each
  // entry's runs in a row (false).
  std::optional<bool> interleaved;
  std::optional<std::uint64_t> seed;
  // The bin directory of the other build timed in the same rounds (--against,
  // --baseline-bin).
  std::optional<std::string> against;
  // Whether the programs' threads were bound, and by what: "runner" (the
  // runner set OMP_PROC_BIND=close, OMP_PLACES=cores), "inherited" (the
  // runner's environment set OMP_PROC_BIND or OMP_PLACES, passed on as it
  // was) or "off" (--no-bind: OMP_PROC_BIND=false).
  std::optional<bool> bind;
  std::optional<std::string> binding;
  std::optional<double> timeout_seconds;
};
SORVANTEL_JSON_FIELDS(RunSettings, repetitions, precision, max_time_seconds, warmup, interleaved, seed, against, bind,
                      binding, timeout_seconds)

// A whole run.
struct StoredResultsFile {
  std::string path;  // where it was read from (not part of the file)
  std::string schema = results_schema;
  std::string suite_version;
  std::optional<std::string> git_commit;
  std::optional<bool> git_dirty;
  std::string date;
  std::string host;
  std::string cpu_model;
  std::optional<std::int64_t> cores;
  // The processors the run could use (its affinity mask), which busy_share
  // is taken against; absent in files of versions that did not record it
  // (then cores).
  std::optional<std::int64_t> allowed_processors;
  std::optional<double> memory_bytes;
  // One instance of the last-level cache; where it is larger than the
  // programs' 32770 KiB flush, the programs whose footprint fits in it start
  // warm: programs_starting_warm names them (see programs.h).
  std::optional<std::uint64_t> last_level_cache_bytes;
  std::vector<std::string> programs_starting_warm;
  std::string compiler;
  VariantFlags variants;
  OpenMPDescription openmp;
  bool interrupted = false;
  std::optional<std::string> interrupted_by;  // "SIGINT", "SIGTERM"
  RunSettings settings;
  std::optional<MachineLimits> machine;
  std::vector<ProgramResult> results;
};
SORVANTEL_JSON_FIELDS(StoredResultsFile, schema, suite_version, git_commit, git_dirty, date, host, cpu_model, cores,
                      allowed_processors, memory_bytes, last_level_cache_bytes, programs_starting_warm, compiler, variants, openmp,
                      interrupted, interrupted_by, settings, machine, results)

// The message names the file and what is wrong with it.
class ResultsFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads a results file, tolerant of null or absent optional fields (older
// files, other hands), strict about the schema, the type of every field
// present and what readers rely on (check_and_derive). The times' summary and
// the derived figures are computed, not taken from the file. Throws
// ResultsFileError naming `path` and the offending field ("results[3].threads
// is not an integer"), also when the file cannot be read or is not JSON.
StoredResultsFile read_results_file(const std::string &path);

// The same from text already in memory; `path` only names it in messages.
StoredResultsFile parse_results_text(const std::string &text, const std::string &path);

// The one computation of the derived figures (the README's table of the
// results file says what each is), when a run is measured and whenever a
// results file or a stored run is read. The limit is the program table's; for
// a program the table lacks, "compute" when work / bytes is at least the
// machine balance, else "read-and-write". The speedup over the reference is
// against the in-order reference at this variant's own sizes, as the ratio of
// the rates.
// busy_share is taken against `processors` (none: not derived).
void compute_derived_figures(std::vector<ProgramResult> &results, const std::optional<MachineLimits> &machine,
                             std::optional<std::int64_t> processors = std::nullopt);

// The processors a file's busy shares are taken against: allowed_processors,
// else cores.
std::optional<std::int64_t> processors_of(const StoredResultsFile &file);

// Writes the file by the policy of output_file.h (a regular file is replaced
// whole, never half written); throws std::runtime_error on failure.
void write_json_file(const std::string &path, const StoredResultsFile &file, std::ostream &notes);

// "SIGTERM", "SIGINT", ...
std::string signal_name(int signal);

void write_csv(std::ostream &out, const std::vector<ProgramResult> &results);
void write_csv_file(const std::string &path, const std::vector<ProgramResult> &results, std::ostream &notes);

}  // namespace sorvantel

#endif
