// The runner's commands. Each returns the process exit status and writes its
// report to out (warnings and errors to diagnostics).
#ifndef SORVANTEL_RUNNER_COMMANDS_H
#define SORVANTEL_RUNNER_COMMANDS_H

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "command_options.h"
#include "gate.h"
#include "history.h"
#include "machine.h"
#include "results.h"

namespace sorvantel {

struct LayoutOptions {
  std::optional<std::string> bin_directory;       // --bin
  std::optional<std::string> expected_directory;  // --expected
};

int list_command(const LayoutOptions &layout, std::ostream &out);

struct RunOptions {
  LayoutOptions layout;
  std::vector<std::string> selection;  // programs or subsystems; empty: all built
  std::vector<std::string> variants;   // as parsed; empty: optimised
  std::vector<TeamSetting> teams;      // as parsed; empty: the default team
  // A fixed number of timed runs per entry; none (auto): rounds are added for
  // each entry until the 95% interval of its median is within
  // precision_percent of it, or max_time_seconds of its launches are spent.
  std::optional<int> repetitions;
  double precision_percent = 5.0;
  double max_time_seconds = 5.0;
  int warmup = 1;
  // Rounds over every entry in an order shuffled per round from the seed
  // (drawn when none is given); false: each entry's runs in a row.
  bool interleave = true;
  std::optional<std::uint64_t> seed;
  // Another build's bin directory, timed in the same rounds (--against); with
  // gate_against (--baseline-bin) it is the regression gate's baseline.
  std::optional<std::string> against_directory;
  bool gate_against = false;
  BindRequest bind = BindRequest::automatic;  // --bind, --no-bind
  int machine_runs = 3;                        // --machine-runs
  std::string json_path;  // empty: none
  std::string csv_path;   // empty: none
  double timeout_seconds = 600.0;
  bool measure_machine = true;
  // The history the run is appended to (--history; the command line's
  // default is results/history.sqlite); none: not appended (--no-history).
  std::optional<std::string> history_path;
  // The regression gate: compare with this results file, or with the newest
  // comparable run of the history ("last"), after the run.
  std::optional<std::string> baseline;
  double max_slowdown_percent = 10.0;
};

// Exit status 0; 1 when a program failed or is missing, or an output could
// not be written; with a baseline, 2 when it is not comparable with this run,
// 3 when the gate failed (a program slower than in it beyond
// max_slowdown_percent with the U test saying the change is real, or lost or
// failing in this run) and 4 when the gate is inconclusive; 128 + N when
// signal N stopped the run.
int run_command(const RunOptions &options, std::ostream &out, std::ostream &diagnostics);

struct VerifyOptions {
  LayoutOptions layout;
  std::vector<std::string> programs;
  std::vector<std::string> variants;  // as parsed; empty: optimised
  std::vector<TeamSetting> teams;     // as parsed; empty: the default team
  double timeout_seconds = 600.0;
  // A saved dump of programs[0] to check instead of running the program; "-": standard input.
  std::optional<std::string> dump_path;
};

int verify_command(const VerifyOptions &options, std::ostream &out, std::ostream &diagnostics);

// The limits measured once in a child process (sorvantel-probe machine); as
// JSON (the results file's "machine") or as a table.
int machine_command(bool json, std::ostream &out, std::ostream &diagnostics);
void print_machine_limits(const MachineLimits &limits, std::ostream &out);
// What the all-core figures are when fewer processors than online may be
// used: "the all-core figures are those of 4 threads", or "... cannot be
// measured" with one.
std::string all_core_figures_note(const MachineLimits &limits);

// Fleet runs on a SLURM cluster, through the SLURM layer (slurm.h): `submit`
// writes one batch script per partition for a job of N distinct nodes (held
// exclusively), whose srun runs one task, `sorvantel run`, on each, and
// hands it to sbatch; `collect` gathers the tasks' results files, adds them
// to the history and reports the machines side by side.

// The command line as parsed; the programs, variants and teams are passed on
// to run, and checked as run checks them.
struct SubmitOptions {
  LayoutOptions layout;
  std::vector<std::string> selection;   // empty: every built program
  std::vector<std::string> partitions;  // comma lists allowed
  int nodes_per_partition = 1;
  std::vector<std::string> variants;  // as parsed
  std::vector<TeamSetting> teams;     // as parsed
  std::optional<int> repetitions;
  std::string results_directory = "results";
  std::optional<std::string> time_limit;  // SLURM's --time
  bool dry_run = false;
};

// Exit status: 0 submitted (or printed, with --dry-run); 1 when SLURM's
// commands are missing or fail, a partition is unknown or too small, or a
// file cannot be written; 2 for a usage error.
int submit_command(const SubmitOptions &options, std::ostream &out, std::ostream &diagnostics);

struct CollectOptions {
  std::string results_directory;
  std::vector<std::string> jobs;  // comma lists allowed; empty: every job submitted to the directory
  bool wait = false;
  std::string report_path;   // empty: <directory>/fleet-<jobs>.html
  std::string history_path;  // empty: no history
};

// Exit status: 0 when every task of the jobs left a complete results file;
// 1 when a task failed, is missing or the report cannot be written; 2 for a
// usage error.
int collect_command(const CollectOptions &options, std::ostream &out, std::ostream &diagnostics);

// `sorvantel compare A.json B.json`
struct CompareOptions {
  std::string baseline_path;
  std::string candidate_path;
  // Refuse runs that are not comparable (exit status 2) instead of warning.
  bool strict = false;
  // Also write the comparison as JSON to this file.
  std::optional<std::string> json_path;
  // Where baseline_path "last" (the newest comparable run) is looked up.
  std::string history_path = "results/history.sqlite";
};

// Prints the comparison of the two files to `out`. Returns 0; 1 when a file
// cannot be read or is not a valid results file, or the JSON cannot be
// written (the message, on `diagnostics`, names the file); 2 with --strict
// when the runs are not comparable.
int compare_command(const CompareOptions &options, std::ostream &out, std::ostream &diagnostics);

// `sorvantel report A.json [B.json ...] -o report.html`
// Reads the files and writes the page to `html_path`. Returns 0, or 1 when a
// file cannot be read or is not a valid results file, or the page cannot be
// written (the message on `diagnostics` names the file). With a baseline
// (a results file, or "last": the newest run of the history at history_path
// comparable with the first file), that run comes first, as the baseline of
// every comparison. Throws UsageError when the page is one of the inputs
// or cannot be a file of its own (output_file.h).
int report_command(const std::vector<std::string> &result_paths, const std::string &html_path,
                   std::ostream &diagnostics, const std::optional<std::string> &baseline = std::nullopt,
                   const std::string &history_path = "results/history.sqlite");

// `sorvantel history`
// Per program, variant and team: one line per stored run that measured it,
// newest last, with date, commit, host, median and spread, and the change
// against the previous comparable run (ratio, U-test p-value, * when the
// change is real). Returns 0; 1 when the history cannot be read or nothing
// in it matches.
int history_command(const HistoryOptions &options, std::ostream &out, std::ostream &diagnostics);

}  // namespace sorvantel

#endif
