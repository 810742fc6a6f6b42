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

#include "command_options.h"
#include "process.h"
#include "system_info.h"

namespace sorvantel {

namespace {

// SLURM's time formats: minutes, minutes:seconds, hours:minutes:seconds,
// days-hours, days-hours:minutes, days-hours:minutes:seconds.
bool is_time_limit(const std::string &text) {
  static const std::regex format("[0-9]+(-[0-9]+)?(:[0-9]+){0,2}");
  return std::regex_match(text, format);
}

// A partition name as SLURM's configuration allows it; nothing that could
// end the #SBATCH line it stands on.
bool is_partition_name(const std::string &text) {
  static const std::regex format("[A-Za-z0-9_.+-]+");
  return std::regex_match(text, format);
}

std::vector<std::string> split_commas(const std::vector<std::string> &items) {
  std::vector<std::string> words;
  for (const std::string &item : items) {
    std::stringstream parts(item);
    for (std::string word; std::getline(parts, word, ',');)
      if (!word.empty() && std::find(words.begin(), words.end(), word) == words.end()) words.push_back(word);
  }
  return words;
}

std::string absolute_directory(const std::string &path) {
  std::error_code error;
  auto absolute = std::filesystem::absolute(path, error);
  return (error ? std::filesystem::path(path) : absolute.lexically_normal()).string();
}

std::string runner_executable() {
  std::error_code error;
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) throw std::runtime_error("cannot find this runner's own executable (/proc/self/exe)");
  return executable.string();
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

std::string shell_quoted(const std::string &text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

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

std::string batch_script(const BatchScriptRequest &request) {
  std::ostringstream script;
  const std::string results = shell_quoted(request.results_directory);
  script << "#!/bin/bash\n"
         << "# Written by sorvantel submit: one task of the array per node, the node held\n"
         << "# exclusively, each task running the suite's runner on it.\n"
         << "#SBATCH --job-name=sorvantel\n"
         << "#SBATCH --partition=" << request.partition << "\n"
         << "#SBATCH --array=0-" << request.tasks - 1 << "\n"
         << "#SBATCH --nodes=1\n"
         << "#SBATCH --ntasks=1\n"
         << "#SBATCH --exclusive\n";
  if (request.time_limit) script << "#SBATCH --time=" << *request.time_limit << "\n";
  // The log's path (--output) is given on sbatch's command line, where it
  // needs no quoting: see sbatch_arguments.
  script << "set -u\n"
         << "host=$(hostname -s)\n"
         << "stem=" << results << "/\"${SLURM_ARRAY_JOB_ID}-${SLURM_ARRAY_TASK_ID}-${host}\"\n"
         << shell_quoted(request.runner) << " --bin " << shell_quoted(request.bin_directory) << " run";
  for (const std::string &argument : request.run_arguments) script << " " << shell_quoted(argument);
  script << " --no-history --output \"$stem.json\"\n"
         << "status=$?\n"
         << "echo \"$status\" > \"$stem.status\"\n"
         << "exit \"$status\"\n";
  return script.str();
}

std::vector<std::string> sbatch_arguments(const std::string &results_directory, const std::string &script_path) {
  // %A is the array's job id, %a the task; the log sits beside the results.
  return {"sbatch", "--parsable", "--output=" + results_directory + "/%A-%a.log", script_path};
}

int submit_command(const SubmitOptions &options, std::ostream &out, std::ostream &diagnostics) {
  if (options.nodes_per_partition < 1) throw UsageError("--nodes-per-partition: expected a positive whole number");
  std::vector<std::string> partitions = split_commas(options.partitions);
  if (partitions.empty()) throw UsageError("--partition: name at least one partition");
  for (const std::string &partition : partitions)
    if (!is_partition_name(partition)) throw UsageError("--partition: \"" + partition + "\" is not a partition name");
  if (options.time_limit && !is_time_limit(*options.time_limit))
    throw UsageError("--time: \"" + *options.time_limit +
                     "\" is not a SLURM time limit (minutes, hours:minutes:seconds, days-hours, ...)");

  // The programs, variants and teams are checked here, as run would check
  // them, so that every task starts with a command line run accepts.
  BuildLayout layout = locate_existing_build(options.layout.bin_directory, options.layout.expected_directory);
  std::vector<std::string> variants = parse_variant_list(options.variants);
  parse_team_list(options.teams);
  std::vector<const ProgramDefinition *> programs = select_programs(options.selection, layout, variants);
  if (programs.empty()) throw UsageError("no program is built in the chosen variants");

  BatchScriptRequest request;
  request.runner = runner_executable();
  request.bin_directory = absolute_directory(layout.bin_directory().string());
  request.results_directory = absolute_directory(options.results_directory);
  request.tasks = options.nodes_per_partition;
  request.time_limit = options.time_limit;
  for (const std::string &name : options.selection) request.run_arguments.push_back(name);
  for (const std::string &item : options.variants) request.run_arguments.insert(request.run_arguments.end(), {"--variant", item});
  for (const std::string &item : options.teams) request.run_arguments.insert(request.run_arguments.end(), {"--threads", item});
  if (options.repetitions)
    request.run_arguments.insert(request.run_arguments.end(), {"--repetitions", std::to_string(*options.repetitions)});

  std::error_code error;
  if (!std::filesystem::is_directory(request.results_directory, error)) {
    diagnostics << "sorvantel submit: the results directory " << request.results_directory
                << " does not exist (create it on a file system every node shares)\n";
    return 1;
  }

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
  SlurmOutput known = run_slurm(sinfo, {"sinfo", "--noheader", "--format=%R"});
  if (!known.ok) {
    diagnostics << "sorvantel submit: sinfo failed: " << known.problem << "\n";
    return 1;
  }
  std::vector<std::string> known_partitions;
  std::stringstream lines(known.text);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) known_partitions.push_back(line);
  for (const std::string &partition : partitions) {
    if (std::find(known_partitions.begin(), known_partitions.end(), partition) == known_partitions.end()) {
      std::string list;
      for (const std::string &name : known_partitions) list += (list.empty() ? "" : ", ") + name;
      diagnostics << "sorvantel submit: unknown partition \"" << partition << "\" (sinfo lists: "
                  << (list.empty() ? "none" : list) << ")\n";
      return 1;
    }
  }

  out << "The build (" << request.bin_directory << ") and the results directory (" << request.results_directory
      << ") must be on a file system every node shares.\n";
  for (const std::string &partition : partitions) {
    request.partition = partition;
    std::string script_path =
        request.results_directory + "/sorvantel-" + partition + "-" + std::to_string(getpid()) + ".sbatch";
    {
      std::ofstream script(script_path, std::ios::binary | std::ios::trunc);
      script << batch_script(request);
      if (!script.flush()) {
        diagnostics << "sorvantel submit: cannot write the batch script " << script_path << "\n";
        return 1;
      }
    }
    SlurmOutput submitted = run_slurm(sbatch, sbatch_arguments(request.results_directory, script_path));
    if (!submitted.ok) {
      diagnostics << "sorvantel submit: sbatch refused the job for partition " << partition << ": "
                  << submitted.problem << "\n";
      return 1;
    }
    // --parsable prints "jobid" or "jobid;cluster".
    std::string job = submitted.text.substr(0, submitted.text.find_first_of(";\n"));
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
    std::string manifest_path = request.results_directory + "/" + job + ".submission.json";
    std::ofstream(manifest_path, std::ios::binary | std::ios::trunc) << manifest.dump(2) << "\n";
    out << "job " << job << " on partition " << partition << ": " << request.tasks << " task"
        << (request.tasks == 1 ? "" : "s") << "; results will appear as " << request.results_directory << "/" << job
        << "-<task>-<host>.json\n";
  }
  return 0;
}

}  // namespace sorvantel
