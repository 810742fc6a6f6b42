/*
 * Turns a parsed submit command line into one SLURM batch job per partition, or, on a dry run,
 * into the printed batch scripts. submit_command checks the selection against the build and fills
 * a single BatchScriptRequest; submit_jobs receives a copy and changes only its partition from job
 * to job. Each job leaves a script and a manifest in the results directory, both named after the
 * job id where the rename succeeds. Failures inside submit_jobs are reported here as status 1,
 * while usage errors travel on to the caller as exceptions.
 */
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "command_options.h"
#include "commands.h"
#include "output_file.h"
#include "process.h"
#include "slurm.h"
#include "system_info.h"

namespace sorvantel {

namespace {

// Makes the path independent of the working directory and removes "." and ".." by text alone, so
// the directory need not exist yet: in /home/u, "a/../results" becomes "/home/u/results". Symbolic
// links are not resolved. If the absolute path cannot be formed, the path comes back as it was
// given.
std::string absolute_directory(const std::string &path) {
  std::error_code error;
  auto absolute = std::filesystem::absolute(path, error);
  return (error ? std::filesystem::path(path) : absolute.lexically_normal()).string();
}

// Every partition is checked against sinfo before anything is submitted;
// then one job per partition. Throws std::runtime_error naming what failed.
void submit_jobs(BatchScriptRequest request, const std::vector<std::string> &partitions, std::ostream &out,
                 std::ostream &diagnostics) {
  std::string sbatch = required_command("sbatch", "submit"), sinfo = required_command("sinfo", "submit");
  std::vector<std::pair<std::string, long>> known = partition_nodes(sinfo);
  for (const std::string &partition : partitions) {
    auto found = std::find_if(known.begin(), known.end(), [&](const auto &entry) { return entry.first == partition; });
    if (found == known.end()) {
      std::string list;
      for (const auto &entry : known) list += (list.empty() ? "" : ", ") + entry.first;
      throw std::runtime_error("unknown partition \"" + partition +
                               "\" (sinfo lists: " + (list.empty() ? "none" : list) + ")");
    }
    // A job of more nodes than the partition has would wait for ever.
    if (found->second < request.tasks)
      throw std::runtime_error("partition " + partition + " has " + std::to_string(found->second) + " node" +
                               (found->second == 1 ? "" : "s") + ": " + std::to_string(request.tasks) +
                               " distinct nodes (--nodes-per-partition) cannot be had there");
  }

  // Comes after the loop above, so that a mistyped partition leaves no empty directory behind, and
  // before the scripts, which are written into it.
  create_missing_directories(request.results_directory, diagnostics);
  out << "The build (" << request.bin_directory << ") and the results directory (" << request.results_directory
      << ") must be on a file system every node shares.\n";
  // A refusal ends the loop: with three partitions and the second refused, the first job stays
  // submitted with its manifest, and the third is not tried.
  for (const std::string &partition : partitions) {
    request.partition = partition;
    // The job id is known only once sbatch has answered, so the script starts under the partition
    // and this process's id, which keeps two submits running at once on one host apart.
    std::string script_path =
        request.results_directory + "/sorvantel-" + partition + "-" + std::to_string(getpid()) + ".sbatch";
    write_output_file(script_path, batch_script(request), diagnostics);
    SlurmOutput submitted = run_slurm(sbatch, sbatch_arguments(request.results_directory, script_path));
    if (!submitted.problem.empty())
      throw std::runtime_error("sbatch refused the job for partition " + partition + ": " + submitted.problem);
    // --parsable prints "jobid" or "jobid;cluster".
    std::string job = submitted.text.substr(0, submitted.text.find_first_of(";\n"));
    // sbatch has taken its own copy of the script by now, so renaming the file does not disturb
    // the queued job.
    std::string kept_script = request.results_directory + "/" + job + ".sbatch";
    std::error_code rename_error;
    std::filesystem::rename(script_path, kept_script, rename_error);
    // A failed rename is not fatal: script_path keeps the first name, and the manifest then points
    // to the file that exists.
    if (!rename_error) script_path = kept_script;
    // The manifest tells collect how many tasks the job has and what they ran.
    nlohmann::ordered_json manifest{{"job", job},
                                    {"partition", partition},
                                    {"tasks", request.tasks},
                                    {"script", script_path},
                                    {"submitted", iso_utc_now()},
                                    {"run_arguments", request.run_arguments}};
    try {
      write_output_file(request.results_directory + "/" + job + ".submission.json", manifest.dump(2) + "\n",
                        diagnostics);
    } catch (const std::runtime_error &problem) {
      throw std::runtime_error("job " + job + " is submitted, but collect will not find it: " + problem.what());
    }
    out << "job " << job << " on partition " << partition << ": " << request.tasks << " task"
        << (request.tasks == 1 ? "" : "s") << "; results will appear as " << request.results_directory << "/" << job
        << "-<task>-<host>.json\n";
  }
}

}  // namespace

// Returns 0 once every job is submitted or the dry run is printed, and 1 when submit_jobs throws a
// runtime_error.
int submit_command(const SubmitOptions &options, std::ostream &out, std::ostream &diagnostics) {
  // The programs, variants and teams are checked here, as run would check
  // them, so that every task starts with a command line run accepts.
  BuildLayout layout = locate_existing_build(options.layout.bin_directory, options.layout.expected_directory);
  // Only whether the selection is empty matters here; the words themselves are passed on, and each
  // task selects from them again.
  if (select_programs(options.selection, layout, options.variants.empty() ? parse_variant_list({}) : options.variants)
          .empty())
    throw UsageError("no program is built in the chosen variants");

  BatchScriptRequest request;
  request.runner = runner_executable();
  if (request.runner.empty()) throw std::runtime_error("cannot find this runner's own executable (/proc/self/exe)");
  request.bin_directory = absolute_directory(layout.bin_directory().string());
  request.results_directory = absolute_directory(options.results_directory);
  // Tested on the absolute path, so a backslash in the working directory's own name is caught too.
  if (request.results_directory.find('\\') != std::string::npos)
    throw UsageError("--results " + request.results_directory +
                     ": a backslash in the path turns SLURM's file name patterns off (%j, %t), so the tasks' logs "
                     "could not be named: choose a directory without one");
  request.tasks = options.nodes_per_partition;
  request.time_limit = options.time_limit;
  // The program words come first and the options are appended behind them, as in: PROGRAM
  // --variant optimised,reference --repetitions 5.
  request.run_arguments = options.selection;
  // Each list as one comma list of what was parsed.
  auto pass_on = [&](const std::string &option, const std::vector<std::string> &items) {
    // An empty list adds no option at all, which leaves the choice to the default of the task's
    // own run.
    std::string list;
    for (const std::string &item : items) list += (list.empty() ? "" : ",") + item;
    if (!list.empty()) request.run_arguments.insert(request.run_arguments.end(), {option, list});
  };
  pass_on("--variant", options.variants);
  std::vector<std::string> teams;
  for (const TeamSetting &team : options.teams) teams.push_back(team.label());
  pass_on("--threads", teams);
  if (options.repetitions) pass_on("--repetitions", {std::to_string(*options.repetitions)});
  std::vector<std::string> partitions = distinct_words(options.partitions);

  // This branch looks up neither sbatch nor sinfo, so it works on a machine without SLURM, and it
  // does not check that the partitions exist.
  if (options.dry_run) {
    // A missing results directory is created, as every output's directory
    // is, when the job is submitted.
    std::error_code error;
    // The error code overload does not throw: a path that cannot be examined counts as missing and
    // only gives the note. The note goes to diagnostics, so standard output holds nothing but the
    // scripts.
    if (!std::filesystem::is_directory(request.results_directory, error))
      diagnostics << "note: the results directory " << request.results_directory
                  << " does not exist: submit creates it (on a file system every node shares)\n";
    for (const std::string &partition : partitions) {
      request.partition = partition;
      // The sbatch command line follows the script as a shell comment. Its path shows <job>, as
      // only a real submission yields an id.
      out << batch_script(request) << "# submitted as:";
      for (const std::string &argument :
           sbatch_arguments(request.results_directory, request.results_directory + "/<job>.sbatch"))
        out << " " << shell_quoted(argument);
      out << "\n";
    }
    return 0;
  }
  try {
    submit_jobs(request, partitions, out, diagnostics);
  } catch (const std::runtime_error &problem) {
    diagnostics << "sorvantel submit: " << problem.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace sorvantel
