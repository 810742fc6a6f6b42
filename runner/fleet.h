// Fleet runs on a SLURM cluster: `sorvantel submit` writes one batch script
// per partition for a job of N distinct nodes (held exclusively), whose srun
// runs one task, `sorvantel run`, on each, and hands it to sbatch; `sorvantel collect` gathers the
// tasks' results files, adds them to the history and reports the machines
// side by side. SLURM's commands (sbatch, sinfo, squeue, sacct) are launched
// through the runner's process library with exact argument vectors; no shell
// line is ever built from the user's text. The batch script itself quotes
// every value it carries.
#ifndef SORVANTEL_RUNNER_FLEET_H
#define SORVANTEL_RUNNER_FLEET_H

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "commands.h"
#include "results.h"

namespace sorvantel {

struct SubmitOptions {
  LayoutOptions layout;
  std::vector<std::string> selection;   // programs or subsystems; empty: every built program
  std::vector<std::string> partitions;  // raw items, comma lists allowed
  int nodes_per_partition = 1;
  std::vector<std::string> variants;  // passed on to run, checked here
  std::vector<std::string> teams;     // likewise
  std::optional<int> repetitions;
  std::string results_directory = "results";
  std::optional<std::string> time_limit;  // SLURM's --time, e.g. 30, 1:30:00, 2-00:00:00
  bool dry_run = false;
};

// What one batch script runs.
struct BatchScriptRequest {
  std::string runner;             // absolute path of this sorvantel
  std::string bin_directory;      // absolute path of the programs
  std::string results_directory;  // absolute path
  std::string partition;
  int tasks = 1;
  std::optional<std::string> time_limit;
  std::vector<std::string> run_arguments;  // after "run", checked words
};

// The batch script of one job: request.tasks distinct nodes, one task on
// each. Every task writes <results>/<job>-<task>-<host>.json, its log
// <job>-<task>.log and its exit status <job>-<task>-<host>.status beside it.
std::string batch_script(const BatchScriptRequest &request);

// sbatch's argument vector for a script: the batch step's log path is given
// here, exactly, rather than in the script.
std::vector<std::string> sbatch_arguments(const std::string &results_directory, const std::string &script_path);

// The text in single quotes for a POSIX shell, quotes inside escaped.
std::string shell_quoted(const std::string &text);

// The first executable called `name` in the directories of PATH.
std::optional<std::string> find_on_path(const std::string &name);

// Exit status: 0 submitted (or printed, with --dry-run); 1 when SLURM's
// commands are missing, a partition is unknown, a directory is missing or
// sbatch refuses the job; 2 for a usage error.
int submit_command(const SubmitOptions &options, std::ostream &out, std::ostream &diagnostics);

struct CollectOptions {
  std::string results_directory;
  std::vector<std::string> jobs;  // raw items; empty: every job submitted to the directory
  bool wait = false;
  std::string report_path;  // empty: <directory>/fleet-<jobs>.html
  std::string history_path;  // empty: no history
  std::optional<bool> live_progress;  // one rewritten line: when standard output is a terminal
};

// What became of one task of a job.
struct TaskOutcome {
  std::string job;
  int task = 0;
  std::string host;         // from its results or status file; empty when unknown
  std::string results_path;  // empty: none
  std::string state;         // "COMPLETED", "FAILED (exit status 1)", "CANCELLED", "no results file", ...
  bool complete = false;     // a results file of a run that was not interrupted, exit status 0
};

// The fleet's page: per host the machine and its limits, per program,
// variant and team the time and rate on every host, the scaling per host, the
// consistency of the builds between hosts, and the tasks that failed.
std::string render_fleet_report(const std::vector<StoredResultsFile> &runs, const std::vector<TaskOutcome> &tasks);

// Exit status: 0 when every task of the jobs left a complete results file;
// 1 when a task failed, is missing or the report cannot be written; 2 for a
// usage error.
int collect_command(const CollectOptions &options, std::ostream &out, std::ostream &diagnostics);

}  // namespace sorvantel

#endif
