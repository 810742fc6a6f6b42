/*
 * Submits the suite's runner to SLURM as one exclusive job per partition, and later gathers what
 * the tasks left behind. submit_command checks the options, writes a batch script, hands it to
 * sbatch and records a manifest named after the job id. collect_command reads those manifests, can
 * wait for the jobs to leave the queue, and turns each task's files into an outcome for the report
 * and a run for the history. The two are linked only through the results directory: the script
 * builds the file names that task_file looks for, so both must change together.
 */
#include "fleet.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "child_measurements.h"
#include "command_options.h"
#include "history.h"
#include "output_file.h"
#include "process.h"
#include "system_info.h"

namespace sorvantel {

namespace {

// SLURM's time formats: minutes, minutes:seconds, hours:minutes:seconds,
// days-hours, days-hours:minutes, days-hours:minutes:seconds.
bool is_time_limit(const std::string &text) {
  // The whole text must match, so no line break can reach the #SBATCH --time line. The pattern
  // checks the shape and not the range: "90", "1-12" and "1:30:00" fit, "1h" does not.
  static const std::regex format("[0-9]+(-[0-9]+)?(:[0-9]+){0,2}");
  return std::regex_match(text, format);
}

// A partition name as SLURM's configuration allows it; nothing that could
// end the #SBATCH line it stands on.
bool is_partition_name(const std::string &text) {
  static const std::regex format("[A-Za-z0-9_.+-]+");
  return std::regex_match(text, format);
}

// The words of comma lists, each once, in the order first given.
std::vector<std::string> distinct_words(const std::vector<std::string> &items) {
  // The lists "a,b" and "b,c" give a, b, c. submit makes one job per word and collect reads one
  // manifest per word, so a duplicate left in would be submitted or counted twice.
  std::vector<std::string> words;
  for (const std::string &word : split_commas(items))
    if (std::find(words.begin(), words.end(), word) == words.end()) words.push_back(word);
  return words;
}

// The script carries these paths into the job, where a relative one would depend on the working
// directory. Normalising works on the text alone, so the directory need not exist yet; if no
// absolute path can be formed, the path is used as given.
std::string absolute_directory(const std::string &path) {
  std::error_code error;
  auto absolute = std::filesystem::absolute(path, error);
  return (error ? std::filesystem::path(path) : absolute.lexically_normal()).string();
}

// A SLURM command's output, or the reason it failed.
struct SlurmOutput {
  bool ok = false;
  std::string text;
  std::string problem;
};

SlurmOutput run_slurm(const std::string &path, std::vector<std::string> argv) {
  ProcessRequest request;
  request.path = path;
  request.argv = std::move(argv);
  request.timeout_seconds = 120;
  ProcessResult result = run_process(request);
  SlurmOutput output;
  output.text = result.stdout_text;
  if (!result.started) {
    output.problem = result.start_error;
  } else if (!result.succeeded()) {
    // Standard error stays part of the problem text because tasks_in_queue searches it for
    // squeue's wording; the trailing line ends are cut so that it fits into a message.
    std::string message = result.stderr_text;
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
    output.problem = result.describe_ending() + (message.empty() ? "" : ": " + message);
  } else {
    output.ok = true;
  }
  return output;
}

std::string required_command(const std::string &name) {
  auto path = find_on_path(name);
  if (!path)
    throw std::runtime_error(name + " not found on PATH: submit needs SLURM's client commands (sbatch, sinfo), "
                                    "e.g. Debian's slurm-client");
  return *path;
}

}  // namespace

// Inside single quotes a shell takes everything literally except the single quote itself. That one
// closes the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'. An empty
// text becomes '', which is still one argument.
std::string shell_quoted(const std::string &text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Returns the first match in PATH's order. A name with a slash is not looked up, and empty PATH
// entries, which a shell reads as the current directory, are skipped. The execute permission is
// tested too, so a file that cannot be run does not hide a later one that can.
std::optional<std::string> find_on_path(const std::string &name) {
  const char *path = std::getenv("PATH");
  if (!path || name.find('/') != std::string::npos) return std::nullopt;
  std::stringstream directories(path);
  for (std::string directory; std::getline(directories, directory, ':');) {
    if (directory.empty()) continue;
    std::string candidate = directory + "/" + name;
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error) && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// Builds the script as text and touches no file, so a dry run can print what a real submission
// writes. The partition and the time limit go in unquoted, on #SBATCH lines that the shell does
// not interpret: the caller must have checked them, as submit_command does. Paths and run
// arguments go through shell_quoted.
std::string batch_script(const BatchScriptRequest &request) {
  std::ostringstream script;
  const std::string results = shell_quoted(request.results_directory);
  // As many tasks as nodes, with one task per node, puts each task on a node of its own.
  // --kill-on-bad-exit=0 on the srun line keeps a failing task from ending the others.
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
  for (const std::string &argument : request.run_arguments) script << " " << shell_quoted(argument);
  // These two files are the pair collect_command looks for. The status has to be saved directly
  // after the run, before another command replaces $?. The tasks are told to write no history;
  // collect_command adds their runs later, one after another.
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
         << " --kill-on-bad-exit=0 --output=" << results << "/%j-%t.log bash -c task\n";
  return script.str();
}

// Serves both the real call and the line a dry run prints, so the two agree. submit_command relies
// on --parsable to read the job id, and the script path must come last, because sbatch hands any
// words after it to the script.
std::vector<std::string> sbatch_arguments(const std::string &results_directory, const std::string &script_path) {
  // The batch step's own log (srun's messages); each task has its own.
  return {"sbatch", "--parsable", "--output=" + results_directory + "/%j.log", script_path};
}

// Goes from checks to steps that leave something behind: options, build, SLURM's commands,
// partitions, results directory, then one job per partition. Bad options throw UsageError; a
// failure of a SLURM command or of writing a file is reported on diagnostics and returns 1.
int submit_command(const SubmitOptions &options, std::ostream &out, std::ostream &diagnostics) {
  if (options.nodes_per_partition < 1) throw UsageError("--nodes-per-partition: expected a positive whole number");
  std::vector<std::string> partitions = distinct_words(options.partitions);
  if (partitions.empty()) throw UsageError("--partition: name at least one partition");
  // Must come before batch_script, which writes the name unquoted, and before the name becomes
  // part of a file name: the pattern allows no slash, space or line break.
  for (const std::string &partition : partitions)
    if (!is_partition_name(partition)) throw UsageError("--partition: \"" + partition + "\" is not a partition name");
  if (options.time_limit && !is_time_limit(*options.time_limit))
    throw UsageError("--time: \"" + *options.time_limit +
                     "\" is not a SLURM time limit (minutes, hours:minutes:seconds, days-hours, ...)");

  // The programs, variants and teams are checked here, as run would check
  // them, so that every task starts with a command line run accepts.
  BuildLayout layout = locate_existing_build(options.layout.bin_directory, options.layout.expected_directory);
  std::vector<std::string> variants = parse_variant_list(options.variants);
  // Called for its checking alone: the result is dropped, and the tasks get the teams as they were
  // given.
  parse_team_list(options.teams);
  std::vector<const ProgramDefinition *> programs = select_programs(options.selection, layout, variants);
  if (programs.empty()) throw UsageError("no program is built in the chosen variants");

  BatchScriptRequest request;
  request.runner = runner_executable();
  if (request.runner.empty()) throw std::runtime_error("cannot find this runner's own executable (/proc/self/exe)");
  request.bin_directory = absolute_directory(layout.bin_directory().string());
  request.results_directory = absolute_directory(options.results_directory);
  request.tasks = options.nodes_per_partition;
  request.time_limit = options.time_limit;
  // Rebuilds the command line each task gives to run, with list items passed on unsplit: variants
  // "a,b" and teams "4" become --variant a,b --threads 4. An option that was not given adds
  // nothing.
  for (const std::string &name : options.selection) request.run_arguments.push_back(name);
  for (const std::string &item : options.variants) request.run_arguments.insert(request.run_arguments.end(), {"--variant", item});
  for (const std::string &item : options.teams) request.run_arguments.insert(request.run_arguments.end(), {"--threads", item});
  if (options.repetitions)
    request.run_arguments.insert(request.run_arguments.end(), {"--repetitions", std::to_string(*options.repetitions)});

  // A missing results directory is created, as every output's directory is,
  // when the job is submitted (not by a dry run).
  std::error_code error;
  if (!std::filesystem::is_directory(request.results_directory, error) && options.dry_run)
    diagnostics << "note: the results directory " << request.results_directory
                << " does not exist: submit creates it (on a file system every node shares)\n";

  // A dry run ends before SLURM's commands are looked up, so it also works on a machine without
  // them. No job id exists yet, hence the placeholder in the script's name.
  if (options.dry_run) {
    for (const std::string &partition : partitions) {
      request.partition = partition;
      std::string script_path = request.results_directory + "/<job>.sbatch";
      out << batch_script(request) << "# submitted as:";
      for (const std::string &argument : sbatch_arguments(request.results_directory, script_path))
        out << " " << shell_quoted(argument);
      out << "\n";
    }
    return 0;
  }

  std::string sbatch, sinfo;
  try {
    sbatch = required_command("sbatch");
    sinfo = required_command("sinfo");
  } catch (const std::runtime_error &missing) {
    diagnostics << "sorvantel submit: " << missing.what() << "\n";
    return 1;
  }
  // Each partition with its number of nodes ("debug 4"; a partition may
  // come on several lines, its nodes then counted on each).
  SlurmOutput known = run_slurm(sinfo, {"sinfo", "--noheader", "--format=%R %D"});
  if (!known.ok) {
    diagnostics << "sorvantel submit: sinfo failed: " << known.problem << "\n";
    return 1;
  }
  std::vector<std::string> known_partitions;
  std::map<std::string, long> node_counts;
  std::stringstream lines(known.text);
  for (std::string line; std::getline(lines, line);) {
    std::stringstream words(line);
    std::string name;
    long nodes = 0;
    if (!(words >> name)) continue;
    // The map holds the sums, the vector sinfo's order for the error message below. Lines "debug
    // 4" and "debug 2" give debug once with 6 nodes; a line whose count cannot be read adds 0 but
    // still makes the partition known.
    if (node_counts.count(name) == 0) known_partitions.push_back(name);
    node_counts[name] += words >> nodes ? nodes : 0;
  }
  // Every partition is checked before the first job goes out, so a misspelt last name does not
  // leave jobs queued for the earlier ones.
  for (const std::string &partition : partitions) {
    if (std::find(known_partitions.begin(), known_partitions.end(), partition) == known_partitions.end()) {
      std::string list;
      for (const std::string &name : known_partitions) list += (list.empty() ? "" : ", ") + name;
      diagnostics << "sorvantel submit: unknown partition \"" << partition << "\" (sinfo lists: "
                  << (list.empty() ? "none" : list) << ")\n";
      return 1;
    }
    // A job of more nodes than the partition has would wait for ever.
    if (node_counts[partition] < options.nodes_per_partition) {
      diagnostics << "sorvantel submit: partition " << partition << " has " << node_counts[partition] << " node"
                  << (node_counts[partition] == 1 ? "" : "s") << ": " << options.nodes_per_partition
                  << " distinct nodes (--nodes-per-partition) cannot be had there\n";
      return 1;
    }
  }

  try {
    create_missing_directories(request.results_directory, diagnostics);
  } catch (const std::runtime_error &problem) {
    diagnostics << "sorvantel submit: the results directory: " << problem.what() << "\n";
    return 1;
  }
  out << "The build (" << request.bin_directory << ") and the results directory (" << request.results_directory
      << ") must be on a file system every node shares.\n";
  for (const std::string &partition : partitions) {
    request.partition = partition;
    // The job id is known only after sbatch has answered. Until then the script is named after the
    // partition and this process's id, which keeps two submits running at once on one host apart.
    std::string script_path =
        request.results_directory + "/sorvantel-" + partition + "-" + std::to_string(getpid()) + ".sbatch";
    try {
      write_output_file(script_path, batch_script(request), diagnostics);
    } catch (const std::runtime_error &problem) {
      diagnostics << "sorvantel submit: the batch script: " << problem.what() << "\n";
      return 1;
    }
    SlurmOutput submitted = run_slurm(sbatch, sbatch_arguments(request.results_directory, script_path));
    // Jobs accepted for earlier partitions stay submitted and keep their manifests when a later
    // one is refused.
    if (!submitted.ok) {
      diagnostics << "sorvantel submit: sbatch refused the job for partition " << partition << ": "
                  << submitted.problem << "\n";
      return 1;
    }
    // --parsable prints "jobid" or "jobid;cluster".
    std::string job = submitted.text.substr(0, submitted.text.find_first_of(";\n"));
    // "1234;cluster" has been cut to "1234" by now. sbatch keeps its own copy of the script, so
    // the rename does not disturb the job; if it fails, script_path keeps the first name and the
    // manifest still records the file that exists.
    std::string kept_script = request.results_directory + "/" + job + ".sbatch";
    std::error_code rename_error;
    std::filesystem::rename(script_path, kept_script, rename_error);
    if (!rename_error) script_path = kept_script;
    // The manifest tells collect how many tasks the job has and what they ran.
    nlohmann::ordered_json manifest{{"job", job},
                                    {"partition", partition},
                                    {"tasks", request.tasks},
                                    {"script", script_path},
                                    {"submitted", iso_utc_now()},
                                    {"run_arguments", request.run_arguments}};
    // collect_command finds jobs by this suffix and learns the number of tasks from the content.
    // The job is already queued here and is not cancelled when the write fails, so the message
    // gives its id.
    std::string manifest_path = request.results_directory + "/" + job + ".submission.json";
    try {
      write_output_file(manifest_path, manifest.dump(2) + "\n", diagnostics);
    } catch (const std::runtime_error &problem) {
      diagnostics << "sorvantel submit: job " << job << " is submitted, but collect will not find it: "
                  << problem.what() << "\n";
      return 1;
    }
    out << "job " << job << " on partition " << partition << ": " << request.tasks << " task"
        << (request.tasks == 1 ? "" : "s") << "; results will appear as " << request.results_directory << "/" << job
        << "-<task>-<host>.json\n";
  }
  return 0;
}

namespace {

struct Submission {
  std::string job;
  std::string partition;
  int tasks = 0;
};

// With exceptions turned off, parsing a missing, empty or broken file gives a discarded value, so
// all three end in the message below. Only job and tasks are required. A missing partition becomes
// an empty text; one that is not a string makes the JSON library throw, which the caller catches
// as std::exception.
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
  // The id goes into file names and SLURM arguments, and digits alone rule out slashes, spaces and
  // a leading dash. The empty text needs its own test, because all_of is true for it.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The tasks of a job that SLURM still holds (queued or running).
std::optional<int> tasks_in_queue(const std::string &squeue, const std::string &job, std::string &problem) {
  // The caller must tell three answers apart: a count, 0 for a job that has ended, and no value,
  // with problem set, when squeue failed for another reason. Reading such a failure as 0 would end
  // the wait while tasks may still be running. --array gives each array element its own line, so
  // counting lines counts tasks.
  SlurmOutput queued = run_slurm(squeue, {"squeue", "--noheader", "--array", "--jobs=" + job, "--format=%i %T"});
  if (!queued.ok) {
    // squeue refuses a job it no longer knows: it has ended.
    if (queued.problem.find("Invalid job id") != std::string::npos) return 0;
    problem = queued.problem;
    return std::nullopt;
  }
  int count = 0;
  std::stringstream lines(queued.text);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) count++;
  return count;
}

// Per task, what SLURM's accounting says (state and node), where it keeps any.
std::map<int, std::pair<std::string, std::string>> accounted_states(const std::string &job) {
  // Accounting only adds detail to the outcomes, so a missing sacct or a failed call gives an
  // empty map and no error. The caller tries the task's own number first and then -1, the state of
  // the whole job.
  std::map<int, std::pair<std::string, std::string>> states;
  auto sacct = find_on_path("sacct");
  if (!sacct) return states;
  SlurmOutput accounted =
      run_slurm(*sacct, {"sacct", "--noheader", "--parsable2", "--jobs=" + job, "--format=JobID,State,NodeList"});
  if (!accounted.ok) return states;
  std::stringstream lines(accounted.text);
  for (std::string line; std::getline(lines, line);) {
    // "12|FAILED|node[1-3]": the job, whose state every task shares (-1);
    // "12_1|FAILED|node3": a task of an older job array. Steps
    // ("12.batch", "12.0") are left out.
    std::stringstream fields(line);
    std::string id, state, node;
    std::getline(fields, id, '|');
    std::getline(fields, state, '|');
    std::getline(fields, node, '|');
    if (id.find('.') != std::string::npos) continue;
    if (id == job) {
      // The job's node field can be a range such as node[1-3], which does not tell one task's
      // node, so it is left empty.
      states[-1] = {state, ""};
      continue;
    }
    auto underscore = id.find('_');
    if (underscore == std::string::npos) continue;
    // stoi throws when no number follows the underscore, as in 12_[4-7], SLURM's form for pending
    // elements; such a line is passed over.
    try {
      states[std::stoi(id.substr(underscore + 1))] = {state, node};
    } catch (const std::exception &) {
    }
  }
  return states;
}

// The files a task left: <job>-<task>-<host>.json and .status.
std::optional<std::pair<std::string, std::string>> task_file(const std::string &directory, const std::string &job,
                                                             int task, const std::string &extension) {
  // The dash after the task number keeps task 1 from matching task 10's files: 12-1- is no prefix
  // of 12-10-node3.json. The size test demands at least one character between prefix and
  // extension, and that part is the host: 12-0-node3.json gives node3. If the directory cannot be
  // opened, the loop sees no entries and the result is empty.
  std::string prefix = job + "-" + std::to_string(task) + "-";
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator(directory, error)) {
    std::string name = entry.path().filename().string();
    if (name.size() > prefix.size() + extension.size() && name.compare(0, prefix.size(), prefix) == 0 &&
        name.compare(name.size() - extension.size(), extension.size(), extension) == 0)
      return std::make_pair(entry.path().string(),
                            name.substr(prefix.size(), name.size() - prefix.size() - extension.size()));
  }
  return std::nullopt;
}

std::string default_report_path(const std::string &directory, const std::vector<Submission> &submissions) {
  // Jobs 12 and 13 give fleet-12-13.html. The leading word keeps the name from starting with a job
  // id, which collect_command refuses for an output in the results directory.
  std::string jobs;
  for (const auto &submission : submissions) jobs += (jobs.empty() ? "" : "-") + submission.job;
  return directory + "/fleet-" + jobs + ".html";
}

}  // namespace

// Finds the jobs, checks the output paths, waits if asked, builds one outcome per task, adds the
// runs to the history and writes the report, in that order. Returns 0 only when every task is
// complete and the history raised no error, 1 otherwise, and 128 plus the signal's number when a
// signal stopped the wait.
int collect_command(const CollectOptions &options, std::ostream &out, std::ostream &diagnostics) {
  std::error_code error;
  if (!std::filesystem::is_directory(options.results_directory, error))
    throw UsageError("the results directory " + options.results_directory + " does not exist");
  std::vector<Submission> submissions;
  std::vector<std::string> jobs = distinct_words(options.jobs);
  if (jobs.empty()) {
    // Without --job, each manifest in the directory names a job. Sorting makes the order
    // independent of the directory listing; it goes by text, so 10 comes before 9.
    for (const auto &entry : std::filesystem::directory_iterator(options.results_directory, error)) {
      std::string name = entry.path().filename().string();
      const std::string suffix = ".submission.json";
      if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        jobs.push_back(name.substr(0, name.size() - suffix.size()));
    }
    std::sort(jobs.begin(), jobs.end());
    if (jobs.empty()) {
      diagnostics << "sorvantel collect: no job was submitted to " << options.results_directory
                  << " (no <job>.submission.json)\n";
      return 1;
    }
  }
  for (const std::string &job : jobs) {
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
  // Finds the job a file name belongs to by its prefix. The dash or dot is part of the comparison,
  // so job 12 does not claim 123-0-node3.json.
  auto job_of = [&](const std::string &name) -> const Submission * {
    for (const auto &submission : submissions)
      if (name.rfind(submission.job + "-", 0) == 0 || name.rfind(submission.job + ".", 0) == 0) return &submission;
    return nullptr;
  };
  for (const auto &entry : std::filesystem::directory_iterator(options.results_directory, error))
    if (const Submission *submission = job_of(entry.path().filename().string()))
      inputs.push_back({"job " + submission->job + "'s file", entry.path().string()});
  check_output_files(inputs, outputs);
  // The inputs above are files already there; this loop covers names a task may still create. An
  // output path without a directory lies in the current one, so its empty parent is compared as
  // ".".
  for (const NamedFile &output : outputs) {
    std::filesystem::path path(output.path);
    const Submission *submission = job_of(path.filename().string());
    if (submission && same_file(path.parent_path().empty() ? "." : path.parent_path().string(), options.results_directory))
      throw UsageError(output.role + " " + output.path + " is named as a file of job " + submission->job + " in " +
                       options.results_directory + ": an output must be a file of its own");
  }
  if (!options.history_path.empty())
    create_missing_directories(std::filesystem::path(options.history_path).parent_path().string(), diagnostics);

  if (options.wait) {
    auto squeue = find_on_path("squeue");
    if (!squeue) {
      diagnostics << "sorvantel collect: squeue not found on PATH: --wait needs SLURM's client commands\n";
      return 1;
    }
    // On a terminal one line is rewritten in place, and \x1b[K erases what a longer earlier line
    // left behind. Elsewhere a line is printed only when its text changes, so a log does not grow
    // by a line every second.
    bool live = options.live_progress.value_or(isatty(STDOUT_FILENO) != 0);
    std::string last_line;
    for (;;) {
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
      // Tested before the sleep, so that a finished queue ends the wait at once. After a signal
      // the check below the loop returns, and nothing is collected.
      if (waiting == 0 || stop_requested()) break;
      std::string line = "waiting for " + std::to_string(waiting) + " task" + (waiting == 1 ? "" : "s") +
                         " still queued or running";
      if (live)
        out << "\r" << line << "\x1b[K" << std::flush;
      else if (line != last_line)
        out << line << "\n" << std::flush;
      last_line = line;
      usleep(1000000);
    }
    if (live && !last_line.empty()) out << "\r\x1b[K" << std::flush;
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
        // Fits what the script's echo writes: "0" or "137" with its line end passes, while an
        // empty file, a missing line end or 256 does not. Without a valid status a task is not
        // complete, even if its results can be read.
        static const std::regex exit_status("[0-9]{1,3}\n");
        if (std::regex_match(text, exit_status) && std::stoi(text) <= 255)
          status = std::stoi(text);
        else
          status_problem = "the status file " + status_file->first + " does not hold an exit status";
      } else {
        status_problem = "no status file (" + submission.job + "-" + std::to_string(task) + "-<host>.status)";
      }
      auto slurm = accounted.find(task);
      if (slurm == accounted.end()) slurm = accounted.find(-1);
      if (outcome.host.empty() && slurm != accounted.end()) outcome.host = slurm->second.second;
      if (results_file) {
        outcome.results_path = results_file->first;
        outcome.host = results_file->second;
        try {
          StoredResultsFile run = read_results_file(results_file->first);
          // An empty optional is unequal to 0, so a missing or malformed status file counts
          // against success. Interruption is tested before the status, so an interrupted run is
          // named as such whatever its exit status.
          bool succeeded = !run.interrupted && status == 0;
          outcome.complete = succeeded;
          outcome.state = succeeded ? "COMPLETED"
                          : run.interrupted ? "interrupted (" + run.interrupted_by.value_or("stopped") + ")"
                          : status          ? "FAILED (exit status " + std::to_string(*status) + ")"
                                            : "FAILED: " + status_problem;
          // Interrupted and failed runs are kept too: their results go to the report and the
          // history, although the task does not count as complete.
          runs.push_back(std::move(run));
        } catch (const ResultsFileError &problem) {
          outcome.state = std::string("unreadable results: ") + problem.what();
        }
      } else {
        outcome.state = "no results file";
        if (slurm != accounted.end()) outcome.state += "; SLURM state " + slurm->second.first;
        if (status) outcome.state += "; exit status " + std::to_string(*status);
        else if (status_file) outcome.state += "; " + status_problem;
      }
      if (!outcome.complete) {
        std::string log = options.results_directory + "/" + submission.job + "-" + std::to_string(task) + ".log";
        diagnostics << "sorvantel collect: job " << submission.job << " task " << task << " on "
                    << (outcome.host.empty() ? "an unknown node" : "node " + outcome.host) << ": " << outcome.state
                    << (std::filesystem::exists(log, error) ? "; log " + log : "") << "\n";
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
        // Host, date and commit together identify a run, so collecting a job a second time finds
        // its runs in the history and counts them as already there.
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
      // The report is still written after this; the flag only turns the exit status into 1. Runs
      // the loop had not reached are not added.
      diagnostics << "sorvantel collect: " << problem.what() << "\n";
      history_failed = true;
    }
  }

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
