/*
 * Gathers the files that the tasks of submitted jobs left in a results directory, adds their runs
 * to the history and writes one report over all tasks. The submission manifests say which jobs
 * there are and how many tasks each has; every task is then looked up by the job and task number
 * in its file names, so a task that left nothing still gets an outcome. Output paths and the
 * history are checked before the optional wait, so that a long wait does not end in a refusal that
 * was already certain. Runs that can be read are kept even when their task failed, and the exit
 * status tells whether all tasks were complete.
 */
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>

#include "command_options.h"
#include "commands.h"
#include "history.h"
#include "input_file.h"
#include "output_file.h"
#include "process.h"
#include "report.h"
#include "slurm.h"
#include "text_format.h"

namespace sorvantel {

namespace {

// One submitted job as its manifest states it. Its tasks are numbered from 0 to tasks - 1, and
// those numbers appear in the names of their files.
struct Submission {
  std::string job;
  int tasks = 0;
};

// The files a task left: <job>-<task>-<host>.json and .status.
std::optional<std::pair<std::string, std::string>> task_file(const std::string &directory, const std::string &job,
                                                             int task, const std::string &extension) {
  // The dash after the task number keeps task 1 from matching the files of task 10. With job 12,
  // task 3 and ".json", "12-3-node7.json" gives the host "node7".
  std::string prefix = job + "-" + std::to_string(task) + "-";
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator(directory, error)) {
    std::string name = entry.path().filename().string();
    // The strict size comparison demands at least one character of host between prefix and
    // extension, and keeps both compares within the name.
    if (name.size() > prefix.size() + extension.size() && name.compare(0, prefix.size(), prefix) == 0 &&
        name.compare(name.size() - extension.size(), extension.size(), extension) == 0)
      return std::make_pair(entry.path().string(),
                            name.substr(prefix.size(), name.size() - prefix.size() - extension.size()));
  }
  return std::nullopt;
}

// The submissions of the jobs named, or of every job submitted to the directory.
std::vector<Submission> read_submissions(const CollectOptions &options) {
  std::error_code error;
  std::vector<std::string> jobs = distinct_words(options.jobs);
  if (jobs.empty()) {
    // regex_match must cover the whole name, so only digits followed by the suffix count:
    // "12.submission.json" gives job "12", while a task's "12-0-node7.json" is passed over.
    static const std::regex manifest("([0-9]+)\\.submission\\.json");
    for (const auto &entry : std::filesystem::directory_iterator(options.results_directory, error)) {
      std::smatch name;
      // The match holds iterators into this string, so it has to be a named variable that outlives
      // the use of name[1].
      std::string file = entry.path().filename().string();
      if (std::regex_match(file, name, manifest)) jobs.push_back(name[1]);
    }
    // Directory order is unspecified; sorting gives the default report name and the report the
    // same job order each time. The order is that of text, so "100" comes before "99".
    std::sort(jobs.begin(), jobs.end());
    if (jobs.empty())
      throw std::runtime_error("no job was submitted to " + options.results_directory + " (no <job>.submission.json)");
  }
  std::vector<Submission> submissions;
  for (const std::string &job : jobs) {
    std::string path = options.results_directory + "/" + job + ".submission.json";
    if (!std::filesystem::exists(path, error))
      throw std::runtime_error("job " + job + ": no " + path + " (was it submitted here?)");
    nlohmann::json manifest;
    try {
      // With exceptions turned off, malformed JSON yields a discarded value, which is not an
      // object and so fails the shape check below with the job and path in its message.
      manifest = nlohmann::json::parse(read_input_file(path, manifest_file_limit, "a submission's manifest"), nullptr,
                                       false);
    } catch (const InputFileError &error) {
      throw std::runtime_error("job " + job + ": " + error.what());
    }
    if (!manifest.is_object() || !manifest.contains("job") || !manifest["job"].is_string() ||
        !manifest.contains("tasks") || !manifest["tasks"].is_number_integer())
      throw std::runtime_error("job " + job + ": " + path + ": not a submission written by sorvantel submit");
    submissions.push_back({manifest["job"].get<std::string>(), manifest["tasks"].get<int>()});
  }
  return submissions;
}

// Until no task of the jobs is queued or running, with progress on one line
// rewritten on a terminal; the signal that stopped the wait, 0 when none did.
int wait_for_tasks(const std::vector<Submission> &submissions, std::ostream &out) {
  // Looked up once before the loop; each round then asks about every job again.
  std::string squeue = required_command("squeue", "--wait");
  bool live = isatty(STDOUT_FILENO) != 0;
  std::string last_line;
  for (;;) {
    int waiting = 0;
    // A job in the queue waits with all its tasks (srun starts them together).
    try {
      for (const auto &submission : submissions)
        if (job_in_queue(squeue, submission.job)) waiting += submission.tasks;
    } catch (const std::runtime_error &) {
      // A failure of squeue counts as real only when no stop was requested.
      if (!stop_requested()) throw;
      break;  // squeue was killed by the signal that stops the wait: not its failure
    }
    // The stop is tested before the progress line is printed, so an interrupted wait does not
    // sleep for another round.
    if (waiting == 0 || stop_requested()) break;
    std::string line =
        "waiting for " + std::to_string(waiting) + " task" + (waiting == 1 ? "" : "s") + " still queued or running";
    // On a terminal the line is overwritten in place and its old tail erased. Elsewhere, as in a
    // log file, a line is written only when the count has changed, not once a second.
    if (live)
      out << "\r" << line << "\x1b[K" << std::flush;
    else if (line != last_line)
      out << line << "\n" << std::flush;
    last_line = line;
    usleep(1000000);
  }
  // Clears the progress line so that the report on the outcome starts on an empty one.
  if (live && !last_line.empty()) out << "\r\x1b[K" << std::flush;
  // A signal counts even if the queue emptied in the same round, and the caller then stops without
  // collecting.
  return stop_requested();
}

// What became of one task, from the files it left and SLURM's accounting;
// its run is added to `runs` when its results file reads.
TaskOutcome task_outcome(const std::string &directory, const std::string &job, int task,
                         const std::map<int, std::pair<std::string, std::string>> &accounted,
                         std::vector<StoredResultsFile> &runs) {
  TaskOutcome outcome;
  outcome.job = job;
  outcome.task = task;
  auto status_file = task_file(directory, job, task, ".status");
  auto results_file = task_file(directory, job, task, ".json");
  // The exit status the task wrote: digits and a newline, nothing else.
  std::optional<int> status;
  // Starts as the message for a missing file; the branches below replace it when a file exists but
  // gives no usable status.
  std::string status_problem = "no status file (" + job + "-" + std::to_string(task) + "-<host>.status)";
  if (status_file) {
    outcome.host = status_file->second;
    static const std::regex exit_status("[0-9]{1,3}\n");
    const std::string not_a_status = "the status file " + status_file->first + " does not hold an exit status";
    try {
      std::string text = read_input_file(status_file->first, status_file_limit, "a status file");
      // The newline is required, so a file cut off before it gives no status. "0\n" gives 0;
      // "256\n" matches the pattern but is over 255 and is reported as not a status.
      if (std::regex_match(text, exit_status) && std::stoi(text) <= 255)
        status = std::stoi(text);
      else
        status_problem = not_a_status;
    } catch (const InputFileTooLarge &) {
      status_problem = not_a_status + " (more than " + size_text(status_file_limit) + ")";
    } catch (const InputFileError &error) {
      status_problem = "the status file " + std::string(error.what());
    }
  }
  auto slurm = accounted.find(task);
  // A task without an accounting entry of its own falls back to the entry under -1, if there is
  // one. Each entry holds the state first and the node second.
  if (slurm == accounted.end()) slurm = accounted.find(-1);
  // The accounting names the node only when no status file did; a results file, if found, has the
  // last word below.
  if (outcome.host.empty() && slurm != accounted.end()) outcome.host = slurm->second.second;
  // Without results the task is incomplete whatever its exit status, and the state collects what
  // the accounting and the status file can tell about the reason.
  if (!results_file) {
    outcome.state = "no results file";
    if (slurm != accounted.end()) outcome.state += "; SLURM state " + slurm->second.first;
    if (status)
      outcome.state += "; exit status " + std::to_string(*status);
    else if (status_file)
      outcome.state += "; " + status_problem;
    return outcome;
  }
  outcome.results_path = results_file->first;
  outcome.host = results_file->second;
  try {
    StoredResultsFile run = read_results_file(results_file->first);
    // An empty optional does not equal 0, so a run whose status is missing or unreadable is not
    // complete, even if its results file is whole.
    outcome.complete = !run.interrupted && status == 0;
    outcome.state = outcome.complete  ? "COMPLETED"
                    : run.interrupted ? "interrupted (" + run.interrupted_by.value_or("stopped") + ")"
                    : status          ? "FAILED (exit status " + std::to_string(*status) + ")"
                                      : "FAILED: " + status_problem;
    // Done last, because the state above still reads the run. Interrupted and failed runs are
    // added too, so runs can hold more entries than there are complete tasks.
    runs.push_back(std::move(run));
  } catch (const ResultsFileError &problem) {
    // Only the outcome records this: the task stays incomplete and adds nothing to runs, and the
    // other tasks are still collected.
    outcome.state = std::string("unreadable results: ") + problem.what();
  }
  return outcome;
}

int collect(const CollectOptions &options, std::ostream &out, std::ostream &diagnostics) {
  std::error_code error;
  if (!std::filesystem::is_directory(options.results_directory, error))
    throw UsageError("the results directory " + options.results_directory + " does not exist");
  std::vector<Submission> submissions = read_submissions(options);

  // Before anything is waited for or written: the report and the history are
  // files of their own, none of them a file of a collected job, present or to
  // come (<job>.submission.json, <job>-<task>-<host>.json, ...).
  std::string report_path = options.report_path;
  if (report_path.empty()) {
    report_path = options.results_directory + "/fleet";
    // Jobs 12 and 15 give "fleet-12-15.html" in the results directory. The leading "fleet" keeps
    // the name from starting with a job number, which the check below would refuse.
    for (const auto &submission : submissions) report_path += "-" + submission.job;
    report_path += ".html";
  }
  std::vector<NamedFile> outputs = {{"-o", report_path}}, inputs;
  if (!options.history_path.empty()) outputs.push_back({"--history", options.history_path});
  // The submission whose files a name belongs to, or null. The "-" or "." after the job is part of
  // the test, so job 12 does not claim "123-0-node7.json".
  auto job_of = [&](const std::string &name) -> const Submission * {
    for (const auto &submission : submissions)
      if (name.rfind(submission.job + "-", 0) == 0 || name.rfind(submission.job + ".", 0) == 0) return &submission;
    return nullptr;
  };
  for (const auto &entry : std::filesystem::directory_iterator(options.results_directory, error))
    if (const Submission *submission = job_of(entry.path().filename().string()))
      inputs.push_back({"job " + submission->job + "'s file", entry.path().string()});
  check_output_files(inputs, outputs);
  // The check above knows only files that exist now. This one goes by name, so an output called
  // "12-0-node7.json" in the results directory is refused while task 0 of job 12 has yet to write
  // it. The same name in another directory is allowed.
  for (const NamedFile &output : outputs) {
    std::filesystem::path path(output.path);
    const Submission *submission = job_of(path.filename().string());
    // A bare file name has an empty parent path, which stands for the current directory.
    if (submission &&
        same_file(path.parent_path().empty() ? "." : path.parent_path().string(), options.results_directory))
      throw UsageError(output.role + " " + output.path + " is named as a file of job " + submission->job + " in " +
                       options.results_directory + ": an output must be a file of its own");
  }
  if (!options.history_path.empty()) {
    create_missing_directories(std::filesystem::path(options.history_path).parent_path().string(), diagnostics);
    check_history(options.history_path);  // before any wait: a history that cannot take the runs is said now
  }

  int signal = options.wait ? wait_for_tasks(submissions, out) : 0;
  // Nothing has been collected or reported at this point, so a stopped wait can simply be run
  // again.
  if (signal) return 128 + signal;

  std::vector<TaskOutcome> tasks;
  std::vector<StoredResultsFile> runs;
  for (const auto &submission : submissions) {
    // Asked once per job, after the wait, and shared by all its tasks.
    auto accounted = accounted_states(submission.job);
    for (int task = 0; task < submission.tasks; task++) {
      TaskOutcome outcome = task_outcome(options.results_directory, submission.job, task, accounted, runs);
      std::string log = options.results_directory + "/" + submission.job + "-" + std::to_string(task) + ".log";
      // Names and states come from files in a shared directory: escaped.
      if (!outcome.complete)
        diagnostics << terminal_safe("sorvantel collect: job " + submission.job + " task " + std::to_string(task) +
                                     " on " + (outcome.host.empty() ? "an unknown node" : "node " + outcome.host) +
                                     ": " + outcome.state + (std::filesystem::exists(log, error) ? "; log " + log : ""))
                    << "\n";
      // The outcome is moved away here, so the message above has to be written first.
      tasks.push_back(std::move(outcome));
    }
  }

  int added = 0, already = 0;
  // A history error is remembered instead of ending the command: the report is still written, and
  // the exit status becomes 1.
  bool history_failed = false;
  if (!options.history_path.empty() && !runs.empty()) {
    try {
      // Whether a run is there already is decided as it is added, in one
      // transaction: several collects of the same directory at once add it once.
      for (const auto &run : runs) {
        bool present = false;
        // A run that was not added counts as already there only when present says so.
        if (add_to_history_once(options.history_path, run, present))
          added++;
        else if (present)
          already++;
      }
    } catch (const HistoryError &problem) {
      diagnostics << "sorvantel collect: " << problem.what() << "\n";
      history_failed = true;
    }
  }

  // Written even when no run could be read, since the outcomes in tasks show what happened to each
  // task.
  write_output_file(report_path, render_fleet_report(runs, tasks), diagnostics);
  int complete = (int)std::count_if(tasks.begin(), tasks.end(), [](const TaskOutcome &task) { return task.complete; });
  out << complete << " of " << tasks.size() << " task" << (tasks.size() == 1 ? "" : "s") << " complete";
  if (!options.history_path.empty())
    out << "; history " << options.history_path << ": " << added << " run" << (added == 1 ? "" : "s") << " added"
        << (already ? ", " + std::to_string(already) + " already there" : "");
  out << "\nreport:  " << report_path << "\n";
  // Success needs every task complete and no history error; runs that were already in the history
  // do not count against it.
  return complete == (int)tasks.size() && !history_failed ? 0 : 1;
}

}  // namespace

// Turns a std::runtime_error from any step into one line on diagnostics and status 1. Exceptions
// of unrelated types pass on to the caller.
int collect_command(const CollectOptions &options, std::ostream &out, std::ostream &diagnostics) {
  try {
    return collect(options, out, diagnostics);
  } catch (const std::runtime_error &problem) {
    diagnostics << "sorvantel collect: " << problem.what() << "\n";
    return 1;
  }
}

}  // namespace sorvantel
