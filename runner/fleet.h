// Fleet runs on a SLURM cluster: `sorvantel submit` writes one batch script
// per partition for a job of N distinct nodes (held exclusively), whose srun
// runs one task, `sorvantel run`, on each, and hands it to sbatch;
// `sorvantel collect` gathers the tasks' results files, adds them to the
// history and reports the machines side by side (commands_submit.cpp,
// commands_collect.cpp). What they ask of SLURM goes through the SLURM
// layer (slurm.h).
#ifndef SORVANTEL_RUNNER_FLEET_H
#define SORVANTEL_RUNNER_FLEET_H

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "commands.h"
#include "results.h"
#include "slurm.h"

namespace sorvantel {

// The command line's words, checked by its validators; the programs,
// variants and teams are passed on to run, and checked as run checks them.
struct SubmitOptions {
  LayoutOptions layout;
  std::vector<std::string> selection;   // empty: every built program
  std::vector<std::string> partitions;  // comma lists allowed
  int nodes_per_partition = 1;
  std::vector<std::string> variants;
  std::vector<std::string> teams;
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

// What became of one task of a job.
struct TaskOutcome {
  std::string job;
  int task = 0;
  std::string host;          // from its results or status file; empty when unknown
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
