/*
 * Gathers what the tasks of submitted SLURM jobs left in a shared results directory and turns it
 * into a history update, an HTML fleet report and an exit status. Each job's submission manifest
 * says how many tasks to look for, and file names tie the status and results files to a task and
 * its host. Jobs and output paths are settled first, then the queue is optionally waited on, and
 * only then are task files read, so that a bad option is refused before any waiting. The outcomes
 * and the readable runs gathered per task feed the history first and the report last.
 */
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include <nlohmann/json.hpp>

#include "command_options.h"
#include "fleet.h"
#include "history.h"
#include "output_file.h"
#include "process.h"
#include "text_format.h"

namespace sorvantel {

namespace {

// What a job's manifest says of it. Task numbers run from 0 to tasks - 1, and that count, not the
// files found, decides how many outcomes are reported.
struct Submission {
  std::string job;
  std::string partition;
  int tasks = 0;
};

// Parses without exceptions, so a file that cannot be opened or is not JSON comes back as
// discarded and gets the same error as one lacking a string job or an integer task count. A
// missing partition becomes empty; one of another type makes the library throw, which the caller's
// std::exception handler also takes.
Submission read_submission(const std::string &path) {
  std::ifstream file(path);
  nlohmann::json manifest = nlohmann::json::parse(file, nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object() || !manifest.contains("job") || !manifest["job"].is_string() ||
      !manifest.contains("tasks") || !manifest["tasks"].is_number_integer())
    throw std::runtime_error(path + ": not a submission written by sorvantel submit");
  return {manifest["job"].get<std::string>(), manifest.value("partition", std::string()), manifest["tasks"].get<int>()};
}

// Job ids are digits (an array's id): anything else cannot be one of ours.
bool is_job_id(const std::string &text) {
  // The empty test is needed because all_of is true of an empty range. The id goes into file
  // paths, so a separator must not get through.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The files a task left: <job>-<task>-<host>.json and .status.
std::optional<std::pair<std::string, std::string>> task_file(const std::string &directory, const std::string &job,
                                                             int task, const std::string &extension) {
  // The closing dash keeps task 1 from matching task 10: "77-1-" is no prefix of
  // "77-10-nodeA.json".
  std::string prefix = job + "-" + std::to_string(task) + "-";
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator(directory, error)) {
    std::string name = entry.path().filename().string();
    // Strictly longer than prefix and extension together, so the two cannot overlap and the host
    // cut out below is never empty.
    if (name.size() > prefix.size() + extension.size() && name.compare(0, prefix.size(), prefix) == 0 &&
        name.compare(name.size() - extension.size(), extension.size(), extension) == 0)
      return std::make_pair(entry.path().string(),
                            name.substr(prefix.size(), name.size() - prefix.size() - extension.size()));
  }
  return std::nullopt;
}

// Jobs 12 and 15 give fleet-12-15.html. The leading "fleet-" also keeps the name from starting
// with a job id, which the output check would refuse.
std::string default_report_path(const std::string &directory, const std::vector<Submission> &submissions) {
  std::string jobs;
  for (const auto &submission : submissions) jobs += (jobs.empty() ? "" : "-") + submission.job;
  return directory + "/fleet-" + jobs + ".html";
}

}  // namespace

// Returns 0 when every task is complete and the history took its runs, 1 on a failure or an
// incomplete task, and 128 plus the signal when stopped while waiting. Options that cannot be used
// throw UsageError instead.
int collect_command(const CollectOptions &options, std::ostream &out, std::ostream &diagnostics) {
  std::error_code error;
  if (!std::filesystem::is_directory(options.results_directory, error))
    throw UsageError("the results directory " + options.results_directory + " does not exist");
  std::vector<Submission> submissions;
  std::vector<std::string> jobs = distinct_words(options.jobs);
  if (jobs.empty()) {
    for (const auto &entry : std::filesystem::directory_iterator(options.results_directory, error)) {
      std::string name = entry.path().filename().string();
      const std::string suffix = ".submission.json";
      if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        jobs.push_back(name.substr(0, name.size() - suffix.size()));
    }
    // Directory order is unspecified; sorting fixes the order of the tasks and of the ids in the
    // default report name. It compares text, so "10" comes before "9".
    std::sort(jobs.begin(), jobs.end());
    if (jobs.empty()) {
      diagnostics << "sorvantel collect: no job was submitted to " << options.results_directory
                  << " (no <job>.submission.json)\n";
      return 1;
    }
  }
  for (const std::string &job : jobs) {
    // Ids taken from file names pass through this check too, so a stray x.submission.json ends the
    // command here.
    if (!is_job_id(job)) throw UsageError("--job: \"" + job + "\" is not a job id");
    std::string path = options.results_directory + "/" + job + ".submission.json";
    try {
      submissions.push_back(read_submission(path));
    } catch (const std::exception &problem) {
      diagnostics << "sorvantel collect: job " << job << ": " << (std::filesystem::exists(path, error) ? problem.what()
                                                                   : "no " + path + " (was it submitted here?)")
                  << "\n";
      return 1;
    }
  }

  // Before anything is waited for or written: the report and the history are
  // files of their own, none of them a file of a collected job, present or to
  // come (<job>.submission.json, <job>-<task>-<host>.json, ...).
  std::string report_path =
      options.report_path.empty() ? default_report_path(options.results_directory, submissions) : options.report_path;
  std::vector<NamedFile> outputs = {{"-o", report_path}}, inputs;
  if (!options.history_path.empty()) outputs.push_back({"--history", options.history_path});
  // The job whose files a name would belong to, or null. The id must be followed by "-" or ".", so
  // job 12 does not claim 123-0-nodeA.json.
  auto job_of = [&](const std::string &name) -> const Submission * {
    for (const auto &submission : submissions)
      if (name.rfind(submission.job + "-", 0) == 0 || name.rfind(submission.job + ".", 0) == 0) return &submission;
    return nullptr;
  };
  for (const auto &entry : std::filesystem::directory_iterator(options.results_directory, error))
    if (const Submission *submission = job_of(entry.path().filename().string()))
      inputs.push_back({"job " + submission->job + "'s file", entry.path().string()});
  check_output_files(inputs, outputs);
  // The inputs above are only the files already there. This pass goes by name, and so also refuses
  // an output that a task still running could write later. A path without a directory part is
  // taken as the current directory.
  for (const NamedFile &output : outputs) {
    std::filesystem::path path(output.path);
    const Submission *submission = job_of(path.filename().string());
    if (submission && same_file(path.parent_path().empty() ? "." : path.parent_path().string(), options.results_directory))
      throw UsageError(output.role + " " + output.path + " is named as a file of job " + submission->job + " in " +
                       options.results_directory + ": an output must be a file of its own");
  }
  // Done only after the path checks, so a refused command leaves no new directory behind.
  if (!options.history_path.empty())
    create_missing_directories(std::filesystem::path(options.history_path).parent_path().string(), diagnostics);

  if (options.wait) {
    auto squeue = find_on_path("squeue");
    if (!squeue) {
      diagnostics << "sorvantel collect: squeue not found on PATH: --wait needs SLURM's client commands\n";
      return 1;
    }
    bool live = options.live_progress.value_or(isatty(STDOUT_FILENO) != 0);
    std::string last_line;
    for (;;) {
      // Recounted from zero at each poll. With jobs of 4 and 8 tasks, one queue entry left for the
      // first makes this 4, whatever its number of entries.
      int waiting = 0;
      for (const auto &submission : submissions) {
        std::string problem;
        std::optional<int> count = tasks_in_queue(*squeue, submission.job, problem);
        if (!count) {
          diagnostics << "sorvantel collect: squeue failed: " << problem << "\n";
          return 1;
        }
        // A job in the queue waits with all its tasks (srun starts them together).
        if (*count > 0) waiting += submission.tasks;
      }
      if (waiting == 0 || stop_requested()) break;
      std::string line = "waiting for " + std::to_string(waiting) + " task" + (waiting == 1 ? "" : "s") +
                         " still queued or running";
      // On a terminal the line is redrawn in place, and the escape erases what a longer earlier
      // line would leave. Otherwise a line is printed only when the count changes, so a log does
      // not grow with every poll.
      if (live)
        out << "\r" << line << "\x1b[K" << std::flush;
      else if (line != last_line)
        out << line << "\n" << std::flush;
      last_line = line;
      usleep(1000000);
    }
    if (live && !last_line.empty()) out << "\r\x1b[K" << std::flush;
    // Stopped while waiting: nothing is collected, and the status follows the shell's convention,
    // 130 for SIGINT (2).
    if (int signal = stop_requested()) return 128 + signal;
  }

  std::vector<TaskOutcome> tasks;
  std::vector<StoredResultsFile> runs;
  for (const auto &submission : submissions) {
    auto accounted = accounted_states(submission.job);
    for (int task = 0; task < submission.tasks; task++) {
      TaskOutcome outcome;
      outcome.job = submission.job;
      outcome.task = task;
      auto status_file = task_file(options.results_directory, submission.job, task, ".status");
      auto results_file = task_file(options.results_directory, submission.job, task, ".json");
      // The exit status the task wrote: digits and a newline, nothing else.
      std::optional<int> status;
      std::string status_problem;
      if (status_file) {
        outcome.host = status_file->second;
        std::ifstream file(status_file->first, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The whole text must match, so "0" without its newline is refused, as is "256" by the
        // range test. Three digits at most also keep stoi from overflowing.
        static const std::regex exit_status("[0-9]{1,3}\n");
        if (std::regex_match(text, exit_status) && std::stoi(text) <= 255)
          status = std::stoi(text);
        else
          status_problem = "the status file " + status_file->first + " does not hold an exit status";
      } else {
        status_problem = "no status file (" + submission.job + "-" + std::to_string(task) + "-<host>.status)";
      }
      auto slurm = accounted.find(task);
      // Accounting without an entry for this task falls back to the one under -1. Its host is used
      // only when the status file gave none; a results file's host overrides both.
      if (slurm == accounted.end()) slurm = accounted.find(-1);
      if (outcome.host.empty() && slurm != accounted.end()) outcome.host = slurm->second.second;
      if (results_file) {
        outcome.results_path = results_file->first;
        outcome.host = results_file->second;
        try {
          StoredResultsFile run = read_results_file(results_file->first);
          // An empty optional does not equal 0, so a task without a valid status file is not
          // complete even when its results can be read.
          bool succeeded = !run.interrupted && status == 0;
          outcome.complete = succeeded;
          outcome.state = succeeded ? "COMPLETED"
                          : run.interrupted ? "interrupted (" + run.interrupted_by.value_or("stopped") + ")"
                          : status          ? "FAILED (exit status " + std::to_string(*status) + ")"
                                            : "FAILED: " + status_problem;
          // Incomplete runs are kept as well, so partial results reach the history and the report.
          // The move comes last because the state text above still reads the run.
          runs.push_back(std::move(run));
        } catch (const ResultsFileError &problem) {
          outcome.state = std::string("unreadable results: ") + problem.what();
        }
      } else {
        // No results file means the task is never marked complete, even with exit status 0; the
        // state gathers what SLURM and the status file say instead.
        outcome.state = "no results file";
        if (slurm != accounted.end()) outcome.state += "; SLURM state " + slurm->second.first;
        if (status) outcome.state += "; exit status " + std::to_string(*status);
        else if (status_file) outcome.state += "; " + status_problem;
      }
      if (!outcome.complete) {
        std::string log = options.results_directory + "/" + submission.job + "-" + std::to_string(task) + ".log";
        // Names and states come from files in a shared directory: escaped.
        diagnostics << terminal_safe("sorvantel collect: job " + submission.job + " task " + std::to_string(task) +
                                     " on " + (outcome.host.empty() ? "an unknown node" : "node " + outcome.host) +
                                     ": " + outcome.state +
                                     (std::filesystem::exists(log, error) ? "; log " + log : ""))
                    << "\n";
      }
      tasks.push_back(std::move(outcome));
    }
  }

  int added = 0, already = 0;
  bool history_failed = false;
  if (!options.history_path.empty() && !runs.empty()) {
    try {
      std::vector<StoredResultsFile> stored;
      if (std::filesystem::exists(options.history_path, error)) stored = read_history(options.history_path);
      for (const auto &run : runs) {
        // Same host, date and commit means the same run, so collecting a job again adds nothing:
        // with 2 of 3 runs stored, 1 is added and 2 are counted as already there.
        bool present = std::any_of(stored.begin(), stored.end(), [&](const StoredResultsFile &old) {
          return old.host == run.host && old.date == run.date && old.git_commit == run.git_commit;
        });
        if (present) {
          already++;
          continue;
        }
        if (append_to_history(options.history_path, run)) added++;  // not a run without results
      }
    } catch (const HistoryError &problem) {
      diagnostics << "sorvantel collect: " << problem.what() << "\n";
      // Remembered rather than returned, so the report is still written; the exit status becomes 1
      // at the end.
      history_failed = true;
    }
  }

  // Runs appended above stay in the history when this fails, and collecting again finds them
  // there.
  try {
    write_output_file(report_path, render_fleet_report(runs, tasks), diagnostics);
  } catch (const std::runtime_error &problem) {
    diagnostics << "sorvantel collect: the report: " << problem.what() << "\n";
    return 1;
  }
  int complete = (int)std::count_if(tasks.begin(), tasks.end(), [](const TaskOutcome &task) { return task.complete; });
  out << complete << " of " << tasks.size() << " task" << (tasks.size() == 1 ? "" : "s") << " complete";
  if (!options.history_path.empty())
    out << "; history " << options.history_path << ": " << added << " run" << (added == 1 ? "" : "s") << " added"
        << (already ? ", " + std::to_string(already) + " already there" : "");
  out << "\nreport:  " << report_path << "\n";
  return complete == (int)tasks.size() && !history_failed ? 0 : 1;
}

}  // namespace sorvantel
