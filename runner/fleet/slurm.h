// The SLURM layer: SLURM's client commands (sbatch, sinfo, squeue, sacct)
// launched through the runner's process layer with exact argument vectors
// (no shell line is ever built from the user's text), what they answer, and
// the batch script of a fleet job, which quotes every value it carries.
#ifndef SORVANTEL_RUNNER_SLURM_H
#define SORVANTEL_RUNNER_SLURM_H

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sorvantel {

// A SLURM command's output, or the reason it failed (empty when it did not).
struct SlurmOutput {
  std::string text;
  std::string problem;
};

// path: the command's executable; argv: its whole argument vector.
SlurmOutput run_slurm(const std::string &path, std::vector<std::string> argv);

// The first executable called `name` in the directories of PATH.
std::optional<std::string> find_on_path(const std::string &name);

// find_on_path, or std::runtime_error saying that `needed_by` needs it.
std::string required_command(const std::string &name, const std::string &needed_by);

// The text in single quotes for a POSIX shell, quotes inside escaped.
std::string shell_quoted(const std::string &text);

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

// A directory as the start of a log path given to sbatch or srun, which
// expand %j, %t, %u, ... in it: each % doubled, so that it stands for
// itself. (A backslash in such a path turns every pattern off, %j too:
// submit refuses a results directory that holds one.)
std::string slurm_file_pattern_text(const std::string &directory);

// sbatch's argument vector for a script: the batch step's log path is given
// here, exactly, rather than in the script.
std::vector<std::string> sbatch_arguments(const std::string &results_directory, const std::string &script_path);

// Every partition sinfo lists with its number of nodes, in sinfo's order.
// Throws std::runtime_error when sinfo fails.
std::vector<std::pair<std::string, long>> partition_nodes(const std::string &sinfo);

// Whether SLURM still holds the job (queued or running): squeue lists it.
// Throws std::runtime_error when squeue fails.
bool job_in_queue(const std::string &squeue, const std::string &job);

// Per task, what SLURM's accounting says (state and node), where it keeps
// any; the job's own state, which its tasks share, under -1.
std::map<int, std::pair<std::string, std::string>> accounted_states(const std::string &job);

}  // namespace sorvantel

#endif
