/*
 * Finds SLURM's client commands on PATH, runs them, and turns their text output into values the
 * fleet commands can use; it also writes the batch script and sbatch's arguments. The commands
 * launched here pass through run_slurm, which reports a failure as text in its result. The callers
 * decide what that means: the partition and queue queries throw, while the accounting query gives
 * back an empty map.
 */
#include "slurm.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>

#include "process.h"

namespace sorvantel {

SlurmOutput run_slurm(const std::string &path, std::vector<std::string> argv) {
  ProcessRequest request;
  request.path = path;
  request.argv = std::move(argv);
  request.timeout_seconds = 120;
  ProcessResult result = run_process(request);
  if (result.succeeded()) return {result.stdout_text, ""};
  // Standard error is stripped of its trailing line ends so that it can follow the description of
  // the ending on one line. Whatever the command had printed before failing is still returned as
  // text.
  std::string message = result.stderr_text;
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  return {result.stdout_text, result.describe_ending() + (message.empty() ? "" : ": " + message)};
}

std::string required_command(const std::string &name, const std::string &needed_by) {
  auto path = find_on_path(name);
  if (!path)
    throw std::runtime_error(name + " not found on PATH: " + needed_by +
                             " needs SLURM's client commands, e.g. Debian's slurm-client");
  return *path;
}

std::string shell_quoted(const std::string &text) {
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::optional<std::string> find_on_path(const std::string &name) {
  const char *path = std::getenv("PATH");
  // A name with a slash would address a path below each directory instead of being searched for,
  // so it counts as not found.
  if (!path || name.find('/') != std::string::npos) return std::nullopt;
  std::stringstream directories(path);
  for (std::string directory; std::getline(directories, directory, ':');) {
    // Shells read an empty PATH entry as the current directory; here it is passed over.
    if (directory.empty()) continue;
    std::string candidate = directory + "/" + name;
    std::error_code error;
    // A directory can pass the X_OK test too, hence the check for a regular file. With the error
    // code given, an unreadable entry yields false instead of an exception.
    if (std::filesystem::is_regular_file(candidate, error) && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

std::string slurm_file_pattern_text(const std::string &directory) {
  std::string text;
  // "/data/50%/run" becomes "/data/50%%/run".
  for (char c : directory) text += c == '%' ? std::string("%%") : std::string(1, c);
  return text;
}

std::string batch_script(const BatchScriptRequest &request) {
  std::ostringstream script;
  const std::string results = shell_quoted(request.results_directory);
  // Words with $ are left for the shell on the task's node to expand, while the paths are fixed
  // now. In stem, the single-quoted directory and the double-quoted file name touch, so the shell
  // joins them into one word. The task is an exported bash function, which is why srun starts it
  // through bash -c; --kill-on-bad-exit=0 lets the other tasks go on when one fails.
  script << "#!/bin/bash\n"
         << "# Written by sorvantel submit: one job of " << request.tasks << " distinct node"
         << (request.tasks == 1 ? "" : "s") << ", held exclusively,\n"
         << "# srun running one task on each: the suite's runner.\n"
         << "#SBATCH --job-name=sorvantel\n"
         << "#SBATCH --partition=" << request.partition << "\n"
         << "#SBATCH --nodes=" << request.tasks << "\n"
         << "#SBATCH --ntasks=" << request.tasks << "\n"
         << "#SBATCH --ntasks-per-node=1\n"
         << "#SBATCH --exclusive\n";
  if (request.time_limit) script << "#SBATCH --time=" << *request.time_limit << "\n";
  // One task, on its node; SLURM_PROCID numbers the tasks from 0. srun
  // passes the environment on, the exported function with it.
  script << "task() {\n"
         << "  host=$(hostname -s)\n"
         << "  stem=" << results << "/\"${SLURM_JOB_ID}-${SLURM_PROCID}-${host}\"\n"
         << "  " << shell_quoted(request.runner) << " --bin " << shell_quoted(request.bin_directory) << " run";
  // Quoted one by one, so an argument holding spaces stays a single word.
  for (const std::string &argument : request.run_arguments) script << " " << shell_quoted(argument);
  script << " --no-history --output \"$stem.json\"\n"
         << "  status=$?\n"
         << "  echo \"$status\" > \"$stem.status\"\n"
         << "  return \"$status\"\n"
         << "}\n"
         << "export -f task\n"
         // The batch step's log path (--output) is given on sbatch's command
         // line, where it needs no quoting: see sbatch_arguments. Each task
         // has its own log, %j the job id and %t the task.
         << "srun --nodes=" << request.tasks << " --ntasks=" << request.tasks << " --ntasks-per-node=1"
         << " --kill-on-bad-exit=0 --output=" << shell_quoted(slurm_file_pattern_text(request.results_directory))
         << "/%j-%t.log bash -c task\n";
  return script.str();
}

std::vector<std::string> sbatch_arguments(const std::string &results_directory, const std::string &script_path) {
  // The batch step's own log (srun's messages); each task has its own.
  return {"sbatch", "--parsable", "--output=" + slurm_file_pattern_text(results_directory) + "/%j.log", script_path};
}

std::vector<std::pair<std::string, long>> partition_nodes(const std::string &sinfo) {
  // "debug 4"; a partition may come on several lines, its nodes then
  // counted on each.
  SlurmOutput listed = run_slurm(sinfo, {"sinfo", "--noheader", "--format=%R %D"});
  if (!listed.problem.empty()) throw std::runtime_error("sinfo failed: " + listed.problem);
  std::vector<std::pair<std::string, long>> partitions;
  std::stringstream lines(listed.text);
  for (std::string name, line; std::getline(lines, line);) {
    std::stringstream words(line);
    long nodes = 0;
    if (!(words >> name)) continue;
    words >> nodes;  // a failed read leaves 0
    auto known =
        std::find_if(partitions.begin(), partitions.end(), [&](const auto &entry) { return entry.first == name; });
    // "debug 4" followed by "debug 2" ends as debug with 6 nodes, at the place where debug first
    // appeared.
    if (known == partitions.end())
      partitions.emplace_back(name, nodes);
    else
      known->second += nodes;
  }
  return partitions;
}

bool job_in_queue(const std::string &squeue, const std::string &job) {
  SlurmOutput queued = run_slurm(squeue, {"squeue", "--noheader", "--array", "--jobs=" + job, "--format=%i %T"});
  // squeue refuses a job it no longer knows: it has ended.
  if (queued.problem.find("Invalid job id") != std::string::npos) return false;
  if (!queued.problem.empty()) throw std::runtime_error("squeue failed: " + queued.problem);
  // With the header turned off, anything besides line ends is a listed job.
  return queued.text.find_first_not_of('\n') != std::string::npos;
}

std::map<int, std::pair<std::string, std::string>> accounted_states(const std::string &job) {
  std::map<int, std::pair<std::string, std::string>> states;
  auto sacct = find_on_path("sacct");
  // Accounting is optional on a cluster: without sacct, or when it fails, the caller gets an empty
  // map.
  if (!sacct) return states;
  SlurmOutput accounted =
      run_slurm(*sacct, {"sacct", "--noheader", "--parsable2", "--jobs=" + job, "--format=JobID,State,NodeList"});
  if (!accounted.problem.empty()) return states;
  // "12|FAILED|node[1-3]": the job, whose state every task shares (-1);
  // "12_1|FAILED|node3": a task of an older job array. Steps ("12.batch",
  // "12.0") are left out.
  static const std::regex row("([0-9]+)(_([0-9]{1,9}))?\\|([^|]*)\\|([^|]*)");
  std::stringstream lines(accounted.text);
  for (std::string line; std::getline(lines, line);) {
    std::smatch field;
    // A task number matches with at most nine digits, so the largest, 999999999, still fits the
    // int that std::stoi returns.
    if (!std::regex_match(line, field, row) || field[1] != job) continue;
    if (field[3].matched)
      states[std::stoi(field[3])] = {field[4], field[5]};
    else
      states[-1] = {field[4], ""};
  }
  return states;
}

}  // namespace sorvantel
