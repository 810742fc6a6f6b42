/*
 * Turns one submit request into one SLURM batch job per partition, with this same executable as
 * the program to run. The options are checked first and gathered in a BatchScriptRequest; the
 * loops over partitions then change its partition field and leave the rest alone. A dry run prints
 * the scripts and returns before any SLURM command is looked for. A real submission checks every
 * partition against sinfo, creates the results directory, then writes a script, calls sbatch and
 * writes a manifest for each partition, in that order, because the manifest needs the job id that
 * sbatch prints.
 */
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include <nlohmann/json.hpp>

#include "child_measurements.h"
#include "command_options.h"
#include "fleet.h"
#include "output_file.h"
#include "system_info.h"

namespace sorvantel {

namespace {

// lexically_normal works on the text alone, so the directory need not exist and symbolic links are
// not followed: "/work/build/../results" becomes "/work/results". When absolute reports an error,
// the path comes back as it was given.
std::string absolute_directory(const std::string &path) {
  std::error_code error;
  auto absolute = std::filesystem::absolute(path, error);
  return (error ? std::filesystem::path(path) : absolute.lexically_normal()).string();
}

}  // namespace

// Wrong options leave as UsageError. Failures met later, in the SLURM commands or in writing
// files, are printed on diagnostics and give 1.
int submit_command(const SubmitOptions &options, std::ostream &out, std::ostream &diagnostics) {
  if (options.nodes_per_partition < 1) throw UsageError("--nodes-per-partition: expected a positive whole number");
  std::vector<std::string> partitions = distinct_words(options.partitions);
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
  // The parsed teams are not kept: the job receives the text as typed and parses it again.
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
  // These loops copy the options, not the parsed lists. Teams "4" and "8" become --threads 4
  // --threads 8.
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

  // Returning here lets a dry run work on a machine that has no sbatch or sinfo, and leaves no
  // directory or script behind.
  if (options.dry_run) {
    for (const std::string &partition : partitions) {
      request.partition = partition;
      // No job id exists yet, so the literal text "<job>" stands in the printed path. shell_quoted
      // matters here, as < and > would otherwise be redirections.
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
  std::string problem;
  // partition_nodes reports a failure through problem, so that must be tested before the list is
  // used.
  std::vector<std::pair<std::string, long>> known = partition_nodes(sinfo, problem);
  if (!problem.empty()) {
    diagnostics << "sorvantel submit: sinfo failed: " << problem << "\n";
    return 1;
  }
  std::vector<std::string> known_partitions;
  std::map<std::string, long> node_counts;
  // The vector keeps sinfo's order for the error message; the map answers the node count by name.
  for (const auto &[name, nodes] : known) {
    known_partitions.push_back(name);
    node_counts[name] = nodes;
  }
  // All partitions are checked before the first job is submitted, so a misspelt second name does
  // not leave a job queued for the first.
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
  // A failure ends the loop at once. Jobs already submitted for earlier partitions stay submitted,
  // with their manifests written.
  for (const std::string &partition : partitions) {
    request.partition = partition;
    // The job id is known only after sbatch has read the script, so the file starts under a name
    // made of partition and process id, which keeps two submits running at once on one host apart.
    std::string script_path =
        request.results_directory + "/sorvantel-" + partition + "-" + std::to_string(getpid()) + ".sbatch";
    try {
      write_output_file(script_path, batch_script(request), diagnostics);
    } catch (const std::runtime_error &problem) {
      diagnostics << "sorvantel submit: the batch script: " << problem.what() << "\n";
      return 1;
    }
    SlurmOutput submitted = run_slurm(sbatch, sbatch_arguments(request.results_directory, script_path));
    if (!submitted.ok) {
      diagnostics << "sorvantel submit: sbatch refused the job for partition " << partition << ": "
                  << submitted.problem << "\n";
      return 1;
    }
    // --parsable prints "jobid" or "jobid;cluster".
    std::string job = submitted.text.substr(0, submitted.text.find_first_of(";\n"));
    // From "4711;main\n" the job is "4711", and the script written for it is renamed to
    // 4711.sbatch.
    std::string kept_script = request.results_directory + "/" + job + ".sbatch";
    std::error_code rename_error;
    // A failed rename is tolerated: script_path then keeps the first name, so the manifest names
    // the file that exists.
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
    // The job is already queued at this point, so the message gives its id along with the failure.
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

}  // namespace sorvantel
