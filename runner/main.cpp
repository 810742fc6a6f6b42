// sorvantel: lists, runs and verifies the suite's programs, measures the
// machine's limits, and compares and reports results files. The command line
// is wired here; the commands live in the sorvantel_runner library.
#include <CLI/CLI.hpp>
#include <iostream>

#include "commands.h"
#include "compare.h"
#include "report.h"

namespace {

// Every occurrence of a list option takes one word (itself possibly a comma
// list), so that words after it stay program names.
CLI::Option *add_list_option(CLI::App &command, const std::string &name, std::vector<std::string> &target,
                             const std::string &description) {
  return command.add_option(name, target, description)->expected(1)->allow_extra_args(false)->take_all();
}

}  // namespace

int main(int argc, char **argv) {
  CLI::App app{"Sorvantel: runs the suite's benchmark programs, checks their dumps, measures the machine"};
  app.require_subcommand(1);
  sorvantel::LayoutOptions layout;
  app.add_option("--bin", layout.bin_directory, "directory of the built programs (default: this executable's)");
  app.add_option("--expected", layout.expected_directory,
                 "directory of the expected dumps (default: the source tree's tests/expected)");

  CLI::App *list = app.add_subcommand("list", "the program table: sizes, footprint, work, what is built");
  list->fallthrough();

  sorvantel::RunOptions run;
  bool skip_machine = false;
  CLI::App *run_command = app.add_subcommand("run", "times programs (default: every built program)");
  run_command->fallthrough();
  run_command->add_option("programs", run.selection, "programs or subsystems");
  add_list_option(*run_command, "--variant", run.variants, "optimised, unoptimised, reference, reference-large (default optimised)");
  add_list_option(*run_command, "--threads", run.teams, "team sizes, e.g. 1,2,4 or default (default: default)");
  run_command->add_option("--repetitions", run.repetitions, "timed runs of each program (default 5)")
      ->check(CLI::PositiveNumber);
  run_command->add_option("--warmup", run.warmup, "untimed runs before them (default 1)")
      ->check(CLI::NonNegativeNumber);
  run_command->add_flag("--bind", run.bind, "OMP_PROC_BIND=close, OMP_PLACES=cores");
  run_command->add_option("--output", run.json_path, "results file (JSON)");
  run_command->add_option("--csv", run.csv_path, "summary (CSV, one row per result)");
  run_command->add_option("--timeout", run.timeout_seconds, "seconds after which a program is killed (default 600)")
      ->check(CLI::PositiveNumber);
  run_command->add_flag("--no-machine", skip_machine, "do not measure the machine's limits");

  sorvantel::VerifyOptions verify;
  CLI::App *verify_command = app.add_subcommand("verify", "checks dumps against tests/expected");
  verify_command->fallthrough();
  verify_command->add_option("programs", verify.programs, "programs or subsystems (default: every built program)");
  add_list_option(*verify_command, "--variant", verify.variants, "optimised, unoptimised, reference, reference-large (default optimised)");
  add_list_option(*verify_command, "--threads", verify.teams, "team sizes, e.g. 1,3,16 or default (default: default)");
  verify_command->add_option("--timeout", verify.timeout_seconds, "seconds after which a program is killed (default 600)")
      ->check(CLI::PositiveNumber);

  CLI::App *machine = app.add_subcommand("machine", "measures peak GFLOP/s and stream bandwidth");

  std::string baseline_path, candidate_path;
  CLI::App *compare = app.add_subcommand("compare", "per program and team, the ratio of B's median to A's");
  compare->add_option("A", baseline_path, "baseline results file (JSON)")->required();
  compare->add_option("B", candidate_path, "candidate results file (JSON)")->required();

  std::vector<std::string> report_inputs;
  std::string report_path = "report.html";
  CLI::App *report = app.add_subcommand("report", "one self-contained HTML file of charts from results files");
  report->add_option("results", report_inputs, "results files (JSON); several are compared with the first")
      ->required();
  report->add_option("-o,--output", report_path, "the HTML file to write (default report.html)");

  CLI11_PARSE(app, argc, argv);

  try {
    if (list->parsed()) return sorvantel::list_command(layout, std::cout);
    if (machine->parsed()) return sorvantel::machine_command(std::cout);
    if (compare->parsed()) return sorvantel::compare_command(baseline_path, candidate_path, std::cout);
    if (report->parsed()) return sorvantel::report_command(report_inputs, report_path, std::cerr);
    if (run_command->parsed()) {
      run.layout = layout;
      run.measure_machine = !skip_machine;
      return sorvantel::run_command(run, std::cout, std::cerr);
    }
    if (verify_command->parsed()) {
      verify.layout = layout;
      return sorvantel::verify_command(verify, std::cout, std::cerr);
    }
  } catch (const std::exception &error) {
    std::cout.flush();
    std::cerr << "sorvantel: " << error.what() << '\n';
    return 2;
  }
  return 2;
}
