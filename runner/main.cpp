// sorvantel: lists, runs and verifies the suite's programs, measures the
// machine's limits, and compares and reports results files. The command line
// is wired here; the commands live in the sorvantel_runner library.
//
// Exit statuses: 0 success; 1 a failure (a program failed or is missing, a
// dump mismatched, a file could not be read or written); 2 a usage error (an
// unknown command or option, a bad value); 128 + N when signal N (SIGINT,
// SIGTERM) stopped the command.
#include <CLI/CLI.hpp>
#include <iostream>

#include "child_measurements.h"
#include "command_options.h"
#include "commands.h"
#include "compare.h"
#include "fleet.h"
#include "history.h"
#include "process.h"
#include "report.h"
#include "results.h"

namespace {

constexpr int usage_status = 2;

const std::vector<std::string> command_names = {"list",   "run",     "verify", "machine", "compare",
                                                "report", "history", "submit", "collect"};

std::string command_list() {
  std::string text;
  for (const auto &name : command_names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// Every occurrence of a list option takes one word (itself possibly a comma
// list), so that words after it stay program names.
CLI::Option *add_list_option(CLI::App &command, const std::string &name, std::vector<std::string> &target,
                             const std::string &description) {
  return command.add_option(name, target, description)->expected(1)->allow_extra_args(false)->take_all();
}

// "a positive number" (or a whole one), and "not a number" for a word that is none.
CLI::Validator number_check(bool whole, bool zero_allowed) {
  std::string expected = std::string(zero_allowed ? "zero or a positive " : "a positive ") + (whole ? "whole number" : "number");
  return CLI::Validator(
      [=](std::string &text) -> std::string {
        char *end = nullptr;
        errno = 0;
        double value = std::strtod(text.c_str(), &end);
        if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(value))
          return "\"" + text + "\" is not a number (expected " + expected + ")";
        if (whole && value != std::floor(value)) return text + " is not a whole number (expected " + expected + ")";
        if (value < 0 || (!zero_allowed && value == 0)) return text + " is not " + expected;
        if (whole && value > 1e6) return text + " is too large (at most 1000000)";
        return "";
      },
      whole ? "N" : "SECONDS");
}

// The first word that is not an option or an option's value: the command.
// Only the global options --bin and --expected come before it.
std::optional<std::string> command_word(int argc, char **argv) {
  for (int i = 1; i < argc; i++) {
    std::string word = argv[i];
    if (word == "--bin" || word == "--expected") {
      i++;
      continue;
    }
    if (!word.empty() && word[0] == '-') continue;
    return word;
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char **argv) {
  CLI::App app{"Sorvantel: runs the suite's benchmark programs, checks their dumps, measures the machine"};
  app.set_version_flag("--version", std::string("sorvantel ") + sorvantel::suite_version);
  app.require_subcommand(1);
  sorvantel::LayoutOptions layout;
  app.add_option("--bin", layout.bin_directory, "directory of the built programs (default: this executable's)");
  app.add_option("--expected", layout.expected_directory,
                 "directory of the expected dumps (default: the source tree's tests/expected)");

  CLI::App *list = app.add_subcommand("list", "the program table: sizes, footprint, work, what is built");
  list->fallthrough();

  sorvantel::RunOptions run;
  bool skip_machine = false, bind = false, no_bind = false;
  CLI::App *run_command = app.add_subcommand("run", "times programs (default: every built program)");
  run_command->fallthrough();
  run_command->add_option("programs", run.selection, "programs or subsystems");
  add_list_option(*run_command, "--variant", run.variants, "optimised, unoptimised, reference, reference-large (default optimised)");
  add_list_option(*run_command, "--threads", run.teams, "team sizes, e.g. 1,2,4 or default (default: default)");
  run_command->add_option("--repetitions", run.repetitions, "timed runs of each program (default 5)")
      ->check(number_check(true, false));
  run_command->add_option("--warmup", run.warmup, "untimed runs before them (default 1)")->check(number_check(true, true));
  CLI::Option *bind_flag = run_command->add_flag(
      "--bind", bind, "OMP_PROC_BIND=close, OMP_PLACES=cores, whatever the environment says (default unless it sets either)");
  run_command->add_flag("--no-bind", no_bind, "leave the threads' placement to the operating system (OMP_PROC_BIND=false)")
      ->excludes(bind_flag);
  run_command->add_option("--output", run.json_path, "results file (JSON)");
  run_command->add_option("--csv", run.csv_path, "summary (CSV, one row per result)");
  run_command->add_option("--timeout", run.timeout_seconds, "seconds after which a program is killed (default 600)")
      ->check(number_check(false, false));
  run_command->add_flag("--no-machine", skip_machine, "do not measure the machine's limits");
  run_command->add_option("--machine-runs", run.machine_runs,
                          "times the machine's limits are measured, each in a child process (default 3)")
      ->check(number_check(true, false));
  std::string run_history = sorvantel::default_history_path;
  bool no_history = false;
  CLI::Option *history_option = run_command->add_option(
      "--history", run_history, std::string("the history the run is appended to (default ") +
                                    sorvantel::default_history_path + ")");
  run_command->add_flag("--no-history", no_history, "do not append the run to the history")->excludes(history_option);
  run_command->add_option("--baseline", run.baseline,
                          "after the run, compare with this results file or with the newest comparable run of the "
                          "history (last): exit 3 on a real slowdown, 2 when not comparable");
  run_command->add_option("--max-slowdown", run.max_slowdown_percent,
                          "percent slower than the baseline that fails the gate (default 10)")
      ->check(number_check(false, true));

  sorvantel::VerifyOptions verify;
  CLI::App *verify_command = app.add_subcommand("verify", "checks dumps against tests/expected");
  verify_command->fallthrough();
  verify_command->add_option("programs", verify.programs, "programs or subsystems (default: every built program)");
  add_list_option(*verify_command, "--variant", verify.variants, "optimised, unoptimised, reference, reference-large (default optimised)");
  add_list_option(*verify_command, "--threads", verify.teams, "team sizes, e.g. 1,3,16 or default (default: default)");
  verify_command->add_option("--timeout", verify.timeout_seconds, "seconds after which a program is killed (default 600)")
      ->check(number_check(false, false));
  verify_command->add_option("--dump", verify.dump_path,
                             "a saved dump of the one program named to check instead (- for standard input)");

  bool machine_json = false;
  CLI::App *machine = app.add_subcommand("machine", "measures peak GFLOP/s and stream bandwidth");
  machine->add_flag("--json", machine_json, "print the limits as one JSON object");

  // What the runner asks of a child process of its own: the team the OpenMP
  // runtime starts under the child's environment.
  CLI::App *probe_team = app.add_subcommand("probe-team", "");
  probe_team->group("");

  sorvantel::CompareOptions compare_options;
  CLI::App *compare = app.add_subcommand("compare", "per program and team, the ratio of B's median to A's");
  std::vector<std::string> compare_files;
  std::optional<std::string> compare_baseline;
  compare->add_option("A B", compare_files, "baseline and candidate results files (JSON); only B with --baseline")
      ->required()
      ->expected(1, 2);
  compare->add_option("--baseline", compare_baseline, "A is this results file, or the newest comparable run of the history (last)");
  compare->add_option("--history", compare_options.history_path,
                      std::string("the history of --baseline last (default ") + sorvantel::default_history_path + ")");
  compare->add_flag("--strict", compare_options.strict,
                    "refuse runs that differ in machine, build, OpenMP settings or repetitions (exit status 2)");
  compare->add_option("--json", compare_options.json_path, "also write the comparison as JSON to this file");

  std::vector<std::string> report_inputs;
  std::string report_path = "report.html";
  CLI::App *report = app.add_subcommand("report", "one self-contained HTML file of charts from results files");
  report->add_option("results", report_inputs, "results files (JSON); several are compared with the first")
      ->required();
  report->add_option("-o,--output", report_path, "the HTML file to write (default report.html)");
  std::optional<std::string> report_baseline;
  std::string report_history = sorvantel::default_history_path;
  report->add_option("--baseline", report_baseline,
                     "compare with this results file, or with the newest run of the history comparable with the first "
                     "file (last), shown first");
  report->add_option("--history", report_history,
                     std::string("the history of --baseline last (default ") + sorvantel::default_history_path + ")");

  sorvantel::HistoryOptions history_options;
  std::vector<std::string> history_teams;
  CLI::App *history = app.add_subcommand("history", "per program, variant and team, the stored runs' medians, newest last");
  history->add_option("programs", history_options.selection, "programs or subsystems (default: all)");
  add_list_option(*history, "--variant", history_options.variants, "only these variants");
  add_list_option(*history, "--threads", history_teams, "only these team sizes");
  history->add_option("--history", history_options.history_path,
                      std::string("the history to read (default ") + sorvantel::default_history_path + ")");

  sorvantel::SubmitOptions submit;
  CLI::App *submit_command = app.add_subcommand("submit", "runs the suite on the nodes of a SLURM cluster (a job array)");
  submit_command->fallthrough();
  submit_command->add_option("programs", submit.selection, "programs or subsystems (default: every built program)");
  add_list_option(*submit_command, "--partition", submit.partitions, "SLURM partitions, e.g. a,b (required)")->required();
  submit_command->add_option("--nodes-per-partition", submit.nodes_per_partition, "nodes measured in each partition (default 1)")
      ->check(number_check(true, false));
  add_list_option(*submit_command, "--variant", submit.variants, "as for run");
  add_list_option(*submit_command, "--threads", submit.teams, "as for run");
  submit_command->add_option("--repetitions", submit.repetitions, "as for run")->check(number_check(true, false));
  submit_command->add_option("--results", submit.results_directory,
                             "directory the tasks write their results to, shared by every node (default results)");
  submit_command->add_option("--time", submit.time_limit, "SLURM time limit of each task, e.g. 30 or 1:30:00");
  submit_command->add_flag("--dry-run", submit.dry_run, "print the batch script and submit nothing");

  sorvantel::CollectOptions collect;
  collect.history_path = sorvantel::default_history_path;
  bool collect_no_history = false;
  CLI::App *collect_command = app.add_subcommand("collect", "gathers a SLURM job's results: history and a fleet report");
  collect_command->add_option("directory", collect.results_directory, "the results directory given to submit")
      ->required();
  add_list_option(*collect_command, "--job", collect.jobs, "job ids (default: every job submitted to the directory)");
  collect_command->add_flag("--wait", collect.wait, "wait until the jobs' tasks have ended");
  collect_command->add_option("-o,--output", collect.report_path,
                              "the fleet report (default <directory>/fleet-<jobs>.html)");
  CLI::Option *collect_history = collect_command->add_option(
      "--history", collect.history_path,
      std::string("the history the runs are added to (default ") + sorvantel::default_history_path + ")");
  collect_command->add_flag("--no-history", collect_no_history, "add nothing to the history")->excludes(collect_history);

  if (auto word = command_word(argc, argv)) {
    bool known = std::find(command_names.begin(), command_names.end(), *word) != command_names.end();
    if (!known && *word != "probe-team") {
      std::cerr << "sorvantel: unknown command \"" << *word << "\"; the commands are " << command_list()
                << " (sorvantel --help)\n";
      return usage_status;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp &help) {
    return app.exit(help);
  } catch (const CLI::CallForAllHelp &help) {
    return app.exit(help);
  } catch (const CLI::CallForVersion &version) {
    return app.exit(version);
  } catch (const CLI::RequiredError &error) {
    if (app.get_subcommands().empty()) {
      std::cerr << "sorvantel: a command is required: " << command_list() << " (sorvantel --help)\n";
      return usage_status;
    }
    std::cerr << "sorvantel: " << error.what() << '\n';
    return usage_status;
  } catch (const CLI::ParseError &error) {
    std::cerr << "sorvantel: " << error.what() << '\n';
    return usage_status;
  }

  try {
    if (probe_team->parsed()) {
      std::cout << sorvantel::openmp_default_team() << '\n';
      return 0;
    }
    if (list->parsed()) return sorvantel::list_command(layout, std::cout);
    if (machine->parsed()) return sorvantel::machine_command(machine_json, std::cout);
    if (compare->parsed()) {
      if (compare_baseline) {
        if (compare_files.size() != 1)
          throw sorvantel::UsageError("compare --baseline takes one results file (B), not " +
                                      std::to_string(compare_files.size()));
        compare_options.baseline_path = *compare_baseline;
        compare_options.candidate_path = compare_files[0];
      } else {
        if (compare_files.size() != 2)
          throw sorvantel::UsageError("compare needs two results files, A and B (or B with --baseline)");
        compare_options.baseline_path = compare_files[0];
        compare_options.candidate_path = compare_files[1];
      }
      return sorvantel::compare_command(compare_options, std::cout, std::cerr);
    }
    if (history->parsed()) {
      for (const std::string &item : history_teams)
        for (const sorvantel::TeamSetting &team : sorvantel::parse_team_list({item})) {
          if (!team.threads) throw sorvantel::UsageError("history --threads takes team sizes, not \"default\"");
          history_options.teams.push_back(*team.threads);
        }
      std::vector<std::string> variants;
      for (const std::string &item : history_options.variants)
        for (const std::string &variant : sorvantel::parse_variant_list({item})) variants.push_back(variant);
      history_options.variants = variants;
      return sorvantel::history_command(history_options, std::cout, std::cerr);
    }
    if (report->parsed()) {
      for (const auto &input : report_inputs)
        if (sorvantel::same_file(input, report_path))
          throw sorvantel::UsageError("the report " + report_path + " would overwrite its input " + input);
      return sorvantel::report_command(report_inputs, report_path, std::cerr, report_baseline, report_history);
    }
    if (run_command->parsed()) {
      run.layout = layout;
      run.measure_machine = !skip_machine;
      if (!no_history) run.history_path = run_history;
      run.bind = bind ? sorvantel::BindRequest::bind
                      : no_bind ? sorvantel::BindRequest::no_bind : sorvantel::BindRequest::automatic;
      sorvantel::install_stop_handlers();
      return sorvantel::run_command(run, std::cout, std::cerr);
    }
    if (collect_command->parsed()) {
      if (collect_no_history) collect.history_path.clear();
      sorvantel::install_stop_handlers();
      return sorvantel::collect_command(collect, std::cout, std::cerr);
    }
    if (submit_command->parsed()) {
      submit.layout = layout;
      return sorvantel::submit_command(submit, std::cout, std::cerr);
    }
    if (verify_command->parsed()) {
      verify.layout = layout;
      sorvantel::install_stop_handlers();
      return sorvantel::verify_command(verify, std::cout, std::cerr);
    }
  } catch (const std::invalid_argument &error) {
    std::cout.flush();
    std::cerr << "sorvantel: " << error.what() << '\n';
    return usage_status;
  } catch (const std::exception &error) {
    std::cout.flush();
    std::cerr << "sorvantel: " << error.what() << '\n';
    return 1;
  }
  return usage_status;
}
